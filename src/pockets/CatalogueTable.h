#pragma once

#include "engine/core/support/Errors.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Lumora {

// A fixed, read-only table indexed by an enumeration value. Unlike a plain array, a value outside the
// table is an IndexOutOfRangeError rather than a stray read: ball and pocket numbers come from object
// names and scene data, and callers deliberately do not check them first.
template <class T, class E, size_t N> class CatalogueTable {
public:
    constexpr CatalogueTable(const char* name, std::array<T, N> entries) : _name(name), _entries(entries) {}

    const T& operator[](E value) const {
        const auto index = static_cast<int64_t>(value);
        if (index < 0 || index >= static_cast<int64_t>(N))
            throw Engine::IndexOutOfRangeError(
                fmt::format("{0} has no entry {1}; valid indices are 0..{2}", _name, index, N - 1));
        return _entries[static_cast<size_t>(index)];
    }
    static constexpr size_t Length() { return N; }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

private:
    const char* _name;
    std::array<T, N> _entries;
};

} // namespace Lumora
