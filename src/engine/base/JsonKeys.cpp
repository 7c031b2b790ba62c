/*
 * Finds a repeated key in one pass over JSON text, without building any values. The scan keeps a
 * stack of open lists and objects, where an object remembers the keys it has had and a list counts
 * its elements. Strings are consumed whole, so brackets and commas inside them do not touch the
 * stack. When a key turns up again in the same object, the stack is turned into a JSON pointer and
 * the scan ends.
 */
#include "engine/base/JsonKeys.h"

#include "engine/base/JsonNesting.h"
#include "engine/base/SafeText.h"

#include <fmt/format.h>

#include <unordered_set>
#include <vector>

namespace Engine {

namespace {

// One open list or object. Each object has its own key set, so the same key in a nested or
// neighbouring object is no duplicate; the set goes when the level is popped.
struct Level {
    bool object = false;
    bool expectKey = false; // in an object, the next string is a key
    std::size_t index = 0;  // in a list, the element
    std::string key;        // in an object, the latest key
    std::unordered_set<std::string> keys;
};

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

// Keys are compared as bytes, so an escaped character must become the same UTF-8 as one written
// directly: 0xE9 gives C3 A9.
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
    // Without four hex digits nothing is decoded. Only the backslash and the u are consumed, and
    // the caller goes on with the characters after them.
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

void AppendToken(std::string& pointer, const Level& level) {
    pointer += '/';
    if (!level.object) {
        pointer += std::to_string(level.index);
        return;
    }
    const bool cut = level.key.size() > JsonNesting::MaxKeyBytes;
    const std::string_view shown = std::string_view(level.key).substr(0, JsonNesting::MaxKeyBytes);
    // JSON pointers reserve both characters. Each is replaced as it is copied, so the tilde of a
    // new ~1 is not escaped again: a/b~c becomes a~1b~0c.
    for (char c : shown) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
    if (cut)
        pointer += "...";
}

} // namespace

// In {"a":[{"b":1,"b":2}]} the second b fails to insert while three levels are open, with key a,
// index 0 and key b, so the pointer is /a/0/b.
std::optional<JsonKeys::Duplicate> JsonKeys::FindDuplicate(std::string_view text) {
    std::vector<Level> levels;
    std::string string;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            Level* level = levels.empty() ? nullptr : &levels.back();
            const bool isKey = level && level->object && level->expectKey;
            string.clear();
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    i = DecodeEscape(text, i, string);
                else if (isKey)
                    string += text[i];
            }
            if (!isKey)
                continue;
            level->expectKey = false;
            // Copied before the string is moved into the set, since the error and the pointer both
            // need the key afterwards.
            level->key = string;
            if (!level->keys.insert(std::move(string)).second) {
                Duplicate duplicate;
                duplicate.key = level->key;
                for (const Level& open : levels)
                    AppendToken(duplicate.pointer, open);
                return duplicate;
            }
            string = std::string();
        } else if (c == '[' || c == '{') {
            Level level;
            level.object = c == '{';
            level.expectKey = level.object;
            levels.push_back(std::move(level));
        } else if (c == ']' || c == '}') {
            // A closing bracket with nothing open is ignored, and the two kinds are not told
            // apart; popping an empty stack would be undefined behaviour.
            if (!levels.empty())
                levels.pop_back();
        } else if (c == ',' && !levels.empty()) {
            // A comma belongs to the innermost open level: in an object it makes the next string a
            // key, in a list it moves on to the next element.
            Level& level = levels.back();
            if (level.object)
                level.expectKey = true;
            else
                ++level.index;
        }
    }
    return std::nullopt;
}

std::string JsonKeys::Describe(const Duplicate& duplicate) {
    return fmt::format("the key \"{0}\" appears twice in this object, and only one value can count; keep one "
                       "of them",
                       SafeText::ForLog(duplicate.key, JsonNesting::MaxKeyBytes));
}

} // namespace Engine
