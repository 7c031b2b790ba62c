#pragma once

#include "engine/core/support/Errors.h"

#include <cstddef>
#include <vector>

namespace Nubix {

class ArrayExtension {
public:
    // A copy of `length` elements of `data` starting at `index`; empty for a length of zero or less.
    template <class T> static std::vector<T> SubArray(const std::vector<T>& data, int index, int length) {
        if (length <= 0)
            return {};
        ENGINE_ASSERT(index >= 0 &&
                          static_cast<std::size_t>(index) + static_cast<std::size_t>(length) <= data.size(),
                      "SubArray range outside the array");
        auto first = data.begin() + index;
        return std::vector<T>(first, first + length);
    }
};

} // namespace Nubix
