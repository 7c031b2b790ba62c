#pragma once

#include "engine/net/NetReader.h"
#include "engine/net/NetWriter.h"

#include <string>
#include <type_traits>

namespace Engine {

// How a networked variable's value or an RPC argument travels: numbers and enumerations as their
// little-endian bytes, bool as one byte 0 or 1, vectors and rotations as floats, text as u16 length + bytes.
// Specialise for other types.
template <class T, class Enable = void> struct NetCodec;

template <class T> struct NetCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static void Write(NetWriter& w, const T& v) { w.Raw(v); }
    static bool Read(NetReader& r, T& v) {
        if constexpr (std::is_floating_point_v<T>)
            return r.Raw(v) && (std::isfinite(v) || (r.Fail(), false));
        else
            return r.Raw(v);
    }
};

template <> struct NetCodec<bool> {
    static void Write(NetWriter& w, const bool& v) { w.U8(v ? 1 : 0); }
    static bool Read(NetReader& r, bool& v) {
        uint8_t b = 0;
        if (!r.U8(b) || b > 1)
            return r.Fail(), false;
        v = b == 1;
        return true;
    }
};

template <class E> struct NetCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    using U = std::underlying_type_t<E>;
    static void Write(NetWriter& w, const E& v) { w.Raw(static_cast<U>(v)); }
    static bool Read(NetReader& r, E& v) {
        U raw{};
        if (!r.Raw(raw))
            return false;
        v = static_cast<E>(raw);
        return true;
    }
};

template <> struct NetCodec<Vector3> {
    static void Write(NetWriter& w, const Vector3& v) { w.Vec3(v); }
    static bool Read(NetReader& r, Vector3& v) { return r.Vec3(v); }
};

template <> struct NetCodec<Quaternion> {
    static void Write(NetWriter& w, const Quaternion& v) { w.Quat(v); }
    static bool Read(NetReader& r, Quaternion& v) { return r.Quat(v); }
};

template <> struct NetCodec<std::string> {
    static void Write(NetWriter& w, const std::string& v) { w.String(v); }
    static bool Read(NetReader& r, std::string& v) { return r.String(v); }
};

} // namespace Engine
