#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Engine {

// Text from outside (broker messages, tag ids, file contents) made safe for a log line or a terminal.
class SafeText {
public:
    // An outside value quoted in a log line is cut after this many bytes.
    static constexpr std::size_t ValueLimit = 200;

    // `text` with every byte that could act on a terminal or break the line written as \xNN: control
    // characters (C0, DEL, C1), the Unicode line separators and bidirectional controls, and bytes that are
    // not UTF-8. With `escapeBackslash`, "\" becomes \x5c as well, so the result reads back unambiguously;
    // without, already escaped text passes through unchanged. Past `limit` bytes of `text` the rest is cut
    // (never inside a character) and "... (N bytes)" tells the full size.
    // True when `text` is well-formed UTF-8.
    static bool IsUtf8(std::string_view text);

    static std::string ForLog(std::string_view text, std::size_t limit = ValueLimit,
                              bool escapeBackslash = true);
};

} // namespace Engine
