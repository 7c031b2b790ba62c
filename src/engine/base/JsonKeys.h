#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

// A key given twice in one JSON object, found by a scan of the bytes before any parser sees the text. The
// JSON library keeps the last of two equal keys without a word, so `"width": 1.6, "width": -3` would load as
// -3; every file the program reads passes through here (FileReader::ReadJson) and such a file is refused with
// the key and its place instead.
class JsonKeys {
public:
    struct Duplicate {
        std::string key;     // decoded, as the parser would see it
        std::string pointer; // JSON pointer of the second occurrence; keys in it cut as JsonNesting cuts them
    };

    // The first key that repeats within its object, comparing keys after their escapes are decoded
    // ("w\u0069dth" is "width"). Text that is not valid JSON is scanned as far as it goes (its syntax is the
    // parser's business). Memory grows with the keys of the objects open at once, never past the text's size.
    static std::optional<Duplicate> FindDuplicate(std::string_view text);

    // "the key \"width\" appears twice in this object; keep one of them" for an error after the pointer. The
    // key is made safe for a log line.
    static std::string Describe(const Duplicate& duplicate);
};

} // namespace Engine
