#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace Engine {

// Reads little-endian values from a received message. Every read checks the length left; once one fails
// the reader stays failed, so a decoder reads everything and checks ok() (and AtEnd()) once.
class NetReader {
public:
    NetReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    template <class T> bool Raw(T& out) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!_ok || _size - _pos < sizeof(T))
            return _ok = false;
        std::memcpy(&out, _data + _pos, sizeof(T));
        _pos += sizeof(T);
        return true;
    }
    bool U8(uint8_t& v) { return Raw(v); }
    bool U16(uint16_t& v) { return Raw(v); }
    bool U32(uint32_t& v) { return Raw(v); }
    // Non-finite numbers are refused: a pose or value built from them would poison the scene.
    bool F32(float& v) {
        if (!Raw(v))
            return false;
        if (!std::isfinite(v))
            _nonFinite = true;
        return !_nonFinite || (_ok = false);
    }
    bool Vec3(Vector3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }
    bool Quat(Quaternion& q) { return F32(q.x) && F32(q.y) && F32(q.z) && F32(q.w); }
    bool String(std::string& out) {
        uint16_t n = 0;
        if (!U16(n) || _size - _pos < n)
            return _ok = false;
        out.assign(reinterpret_cast<const char*>(_data + _pos), n);
        _pos += n;
        return true;
    }
    // The next `n` bytes as a reader of their own.
    bool Sub(size_t n, NetReader& out) {
        if (!_ok || _size - _pos < n)
            return _ok = false;
        out = NetReader(_data + _pos, n);
        _pos += n;
        return true;
    }
    const uint8_t* rest() const { return _data + _pos; }
    size_t remaining() const { return _size - _pos; }
    bool ok() const { return _ok; }
    bool AtEnd() const { return _ok && _pos == _size; }
    // Whether it failed on a NaN or an infinity (rather than on the size).
    bool nonFinite() const { return _nonFinite; }
    void Fail() { _ok = false; }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
    bool _ok = true;
    bool _nonFinite = false;
};

} // namespace Engine
