/*
 * Scans JSON text once, without parsing it, for the first list or object that opens beyond a depth
 * limit, and names its place as a JSON pointer. A stack of levels replaces recursion, so deep
 * input cannot exhaust the call stack. Strings move through their own loop, brackets and commas
 * drive the stack, and other characters are passed over. Malformed text is not reported.
 */
#include "engine/base/JsonNesting.h"

#include <fmt/format.h>

#include <vector>

namespace Engine {

namespace {

// One open list or object: where the scan is inside it, as the next token of a pointer.
struct Level {
    bool object = false;
    bool expectKey = false; // in an object, the next string is a key
    std::size_t index = 0;  // in a list, the element
    std::string key;        // in an object, the latest key (cut at MaxKeyBytes)
};

// A JSON pointer separates tokens with "/" and escapes with "~", so both are replaced inside keys:
// the key "a/b~" becomes "/a~1b~0".
void AppendToken(std::string& pointer, const Level& level) {
    pointer += '/';
    if (!level.object) {
        pointer += std::to_string(level.index);
        return;
    }
    for (char c : level.key) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
}

} // namespace

std::optional<std::string> JsonNesting::FindTooDeep(std::string_view text, std::size_t maxDepth) {
    std::vector<Level> levels;
    levels.reserve(maxDepth < 16 ? maxDepth : 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Values are walked like keys, so that brackets and commas inside a string are not
        // counted, but only a key is stored.
        if (c == '"') {
            Level* level = levels.empty() ? nullptr : &levels.back();
            const bool isKey = level && level->object && level->expectKey;
            if (isKey) {
                level->key.clear();
                level->expectKey = false;
            }
            bool cut = false;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                char k = text[i];
                // Taking the escaped character here keeps \" from ending the string.
                if (k == '\\' && i + 1 < text.size()) {
                    k = text[++i];
                    switch (k) {
                    case 'n':
                        k = '\n';
                        break;
                    case 't':
                        k = '\t';
                        break;
                    case 'r':
                        k = '\r';
                        break;
                    case 'b':
                        k = '\b';
                        break;
                    case 'f':
                        k = '\f';
                        break;
                    default:
                        break; // \" \\ \/ are the character itself; \uXXXX stays as written
                    }
                }
                if (!isKey)
                    continue;
                // The rest of a long key is still scanned to find its closing quote, but no longer
                // stored, which bounds the memory a level takes.
                if (level->key.size() < MaxKeyBytes)
                    level->key += k;
                else
                    cut = true;
            }
            if (cut)
                level->key += "...";
        } else if (c == '[' || c == '{') {
            // Tested before the push, so the stack never holds more than maxDepth levels. With a
            // limit of 2, {"a":[1,[2]]} stops at the inner list: the object stands at key "a", the
            // outer list at index 1, and the pointer is "/a/1". With a limit of 0 the pointer is
            // empty, which means the root.
            if (levels.size() >= maxDepth) {
                std::string pointer;
                for (const Level& level : levels)
                    AppendToken(pointer, level);
                return pointer;
            }
            Level level;
            level.object = c == '{';
            level.expectKey = level.object;
            levels.push_back(std::move(level));
        } else if (c == ']' || c == '}') {
            // The kind of bracket is not compared with the one that opened the level, and a
            // closing bracket with nothing open is ignored.
            if (!levels.empty())
                levels.pop_back();
        } else if (c == ',' && !levels.empty()) {
            // After a comma an object expects a key again, while a list moves to its next element.
            Level& level = levels.back();
            if (level.object)
                level.expectKey = true;
            else
                ++level.index;
        }
    }
    return std::nullopt;
}

std::string JsonNesting::Describe(std::size_t maxDepth) {
    return fmt::format("lists and objects nest deeper than {0} levels here, the most a file may nest; "
                       "flatten the data",
                       maxDepth);
}

} // namespace Engine
