/*
 * Decodes text one UTF-8 sequence at a time, either to check that it is well formed or to build a
 * printable copy. Both public methods walk the text with the same decoder: its length result moves
 * them on, and 0 marks a byte that starts no well-formed sequence. The check stops there, while
 * the copy escapes that single byte and tries again at the next one.
 */
#include "engine/base/SafeText.h"

#include <fmt/format.h>

namespace Engine {

namespace {

bool Continuation(unsigned char b) {
    return (b & 0xc0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `i` (0 if there is none) and its code point.
std::size_t Sequence(std::string_view s, std::size_t i, char32_t& cp) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = at(i);
    std::size_t left = s.size() - i;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII. As an
    // example, 0xc3 0xa9 gives (0x03 << 6) | 0x29 = 0xe9.
    if (b >= 0xc2 && b <= 0xdf) {
        if (left < 2 || !Continuation(at(i + 1)))
            return 0;
        cp = (char32_t(b & 0x1f) << 6) | (at(i + 1) & 0x3f);
        return 2;
    }
    if (b >= 0xe0 && b <= 0xef) {
        if (left < 3 || !Continuation(at(i + 1)) || !Continuation(at(i + 2)))
            return 0;
        if ((b == 0xe0 && at(i + 1) < 0xa0) || (b == 0xed && at(i + 1) > 0x9f)) // overlong, surrogate
            return 0;
        cp = (char32_t(b & 0x0f) << 12) | (char32_t(at(i + 1) & 0x3f) << 6) | (at(i + 2) & 0x3f);
        return 3;
    }
    if (b >= 0xf0 && b <= 0xf4) {
        if (left < 4 || !Continuation(at(i + 1)) || !Continuation(at(i + 2)) || !Continuation(at(i + 3)))
            return 0;
        if ((b == 0xf0 && at(i + 1) < 0x90) || (b == 0xf4 && at(i + 1) > 0x8f)) // overlong, above U+10FFFF
            return 0;
        cp = (char32_t(b & 0x07) << 18) | (char32_t(at(i + 1) & 0x3f) << 12) |
             (char32_t(at(i + 2) & 0x3f) << 6) | (at(i + 3) & 0x3f);
        return 4;
    }
    return 0;
}

bool Unsafe(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x200e || cp == 0x200f || cp == 0x2028 ||
           cp == 0x2029 || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// Works on bytes, not code points, so U+202E comes out as \xe2\x80\xae.
void Escape(std::string& out, std::string_view bytes) {
    for (char c : bytes)
        out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
}

} // namespace

bool SafeText::IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t n = Sequence(text, i, cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string SafeText::ForLog(std::string_view text, std::size_t limit, bool escapeBackslash) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t n = Sequence(text, i, cp);
        // The limit counts bytes of the input, not of the longer escaped output. An invalid byte
        // has length 0 but still uses up one. With a limit of 4, a three-byte character at offset
        // 2 would end at 5, so the cut falls before it.
        if (i + std::max<std::size_t>(n, 1) > limit)
            break;
        if (n == 0) {
            Escape(out, text.substr(i, 1));
            ++i;
            continue;
        }
        if (Unsafe(cp) || (escapeBackslash && cp == '\\'))
            Escape(out, text.substr(i, n));
        else
            out.append(text.substr(i, n));
        i += n;
    }
    if (i < text.size())
        out += fmt::format("... ({} bytes)", text.size());
    return out;
}

} // namespace Engine
