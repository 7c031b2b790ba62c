#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace Engine {

static_assert(std::endian::native == std::endian::little, "the wire format is written in host order");

// Appends little-endian values to a message.
class NetWriter {
public:
    template <class T> void Raw(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        // resize + memcpy rather than insert: GCC 12 at -O2 warns falsely (stringop-overflow) about an
        // insert of a few bytes into an empty vector.
        size_t at = _bytes.size();
        _bytes.resize(at + sizeof(T));
        std::memcpy(_bytes.data() + at, &value, sizeof(T));
    }
    void U8(uint8_t v) { Raw(v); }
    void U16(uint16_t v) { Raw(v); }
    void U32(uint32_t v) { Raw(v); }
    void F32(float v) { Raw(v); }
    void Vec3(const Vector3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Quat(const Quaternion& q) {
        F32(q.x);
        F32(q.y);
        F32(q.z);
        F32(q.w);
    }
    // u16 length, then the bytes; longer text is cut at 65535 bytes.
    void String(std::string_view text) {
        size_t n = text.size() > 0xFFFF ? 0xFFFF : text.size();
        U16(static_cast<uint16_t>(n));
        _bytes.insert(_bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    }
    void Bytes(const std::vector<uint8_t>& bytes) { _bytes.insert(_bytes.end(), bytes.begin(), bytes.end()); }

    const std::vector<uint8_t>& bytes() const { return _bytes; }
    std::vector<uint8_t>& bytes() { return _bytes; }
    size_t size() const { return _bytes.size(); }

private:
    std::vector<uint8_t> _bytes;
};

} // namespace Engine
