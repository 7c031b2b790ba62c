/*
 * Walks JSON text byte by byte and reports keys, openings and closings to a visitor, building no
 * values. The stack of open levels is the shared state: the scan updates it, the visitor can
 * inspect it through the scanner, and the pointer is made from it. A visitor that refuses a key or
 * an opening ends the scan with the stack left as it was, so asking for the pointer right
 * afterwards names the place.
 */
#include "engine/base/JsonScanner.h"

namespace Engine {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hex digits at text[i..i+3], or -1.
long Hex4(std::string_view text, std::size_t i) {
    // Checked up front so that the loop cannot read past the end of a text that stops inside an
    // escape.
    if (i + 4 > text.size())
        return -1;
    long value = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        const int d = HexDigit(text[k]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// Picks the shortest form for the code point, with the lead byte telling the length: 0x20AC needs
// three bytes, E2 82 AC.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the escape after the backslash at text[i] into `out`; returns the index of its last byte.
std::size_t DecodeEscape(std::string_view text, std::size_t i, std::string& out) {
    if (i + 1 >= text.size())
        return i;
    const char e = text[i + 1];
    switch (e) {
    case 'n': out += '\n'; return i + 1;
    case 't': out += '\t'; return i + 1;
    case 'r': out += '\r'; return i + 1;
    case 'b': out += '\b'; return i + 1;
    case 'f': out += '\f'; return i + 1;
    case 'u': break;
    default: out += e; return i + 1; // \" \\ \/ (anything else is the parser's error)
    }
    long cp = Hex4(text, i + 2);
    if (cp < 0)
        return i + 1;
    std::size_t last = i + 5;
    // A high surrogate followed by \u and a low one is one code point.
    if (cp >= 0xD800 && cp < 0xDC00 && last + 2 < text.size() && text[last + 1] == '\\' &&
        text[last + 2] == 'u') {
        const long low = Hex4(text, last + 3);
        if (low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            last += 6;
        }
    }
    AppendUtf8(out, static_cast<unsigned long>(cp));
    return last;
}

void AppendToken(std::string& pointer, const JsonScanner::Level& level, std::size_t maxKeyBytes) {
    pointer += '/';
    if (!level.object) {
        pointer += std::to_string(level.index);
        return;
    }
    const std::string_view shown = std::string_view(level.key).substr(0, maxKeyBytes);
    for (char c : shown) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
    // A key that ReadString already cut to the same limit ends in "..." and so is longer than the
    // limit; it is cut back and marked once, not twice.
    if (level.key.size() > maxKeyBytes)
        pointer += "...";
}

} // namespace

// Reads the string whose opening quote is at text[i], decoding it into `key` when one is given; returns the
// index of its closing quote (or the text's end).
std::size_t JsonScanner::ReadString(std::string_view text, std::size_t i, std::string* key) {
    std::string decoded;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Nothing is kept for a value. The byte after a backslash is skipped so that an escaped
        // quote does not end the string.
        if (!key)
            i += text[i] == '\\' ? 1 : 0;
        else if (decoded.size() > _keyLimit)
            i += text[i] == '\\' ? 1 : 0; // past the limit: only find the string's end
        else if (text[i] == '\\')
            i = DecodeEscape(text, i, decoded);
        else
            decoded += text[i];
    }
    if (key) {
        // The loop stores just past the limit before it stops, which tells a key of exactly the
        // limit from a longer one. With a limit of 64, a plain key of 200 bytes is decoded to 65,
        // cut to 64 and stored with "..." as 67.
        if (decoded.size() > _keyLimit) {
            decoded.resize(_keyLimit);
            decoded += "...";
        }
        *key = std::move(decoded);
    }
    return i;
}

bool JsonScanner::Scan(std::string_view text, Visitor& visitor) {
    // Starts afresh, so a scanner can be used again; a pointer wanted from an earlier scan must be
    // taken before this.
    _levels.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            Level* level = _levels.empty() ? nullptr : &_levels.back();
            const bool isKey = level && level->object && level->expectKey;
            i = ReadString(text, i, isKey ? &level->key : nullptr);
            if (isKey) {
                level->expectKey = false;
                if (!visitor.OnKey(*this))
                    return false;
            }
        } else if (c == '[' || c == '{') {
            // Asked before the new level is pushed, so the visitor sees only the enclosing levels.
            // With DepthLimit at 2, {"a":[[1]]} stops at the inner list with two levels open, and
            // the pointer is /a/0.
            if (!visitor.OnOpen(*this))
                return false;
            Level level;
            level.object = c == '{';
            level.expectKey = level.object;
            _levels.push_back(std::move(level));
        } else if (c == ']' || c == '}') {
            if (!_levels.empty()) {
                // Called before the pop, so the visitor still finds the closing level on top of
                // the stack.
                visitor.OnClose(*this);
                _levels.pop_back();
            }
        } else if (c == ',' && !_levels.empty()) {
            Level& level = _levels.back();
            if (level.object)
                level.expectKey = true;
            else
                ++level.index;
        }
    }
    return true;
}

// Goes from the outermost level inwards, one token for each. With no level open the result is
// empty, which in a JSON pointer means the whole document.
std::string JsonScanner::Pointer(std::size_t maxKeyBytes) const {
    std::string pointer;
    for (const Level& level : _levels)
        AppendToken(pointer, level, maxKeyBytes);
    return pointer;
}

} // namespace Engine
