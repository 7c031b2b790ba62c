#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// The byte scan that JsonNesting and JsonKeys share: it walks a JSON text without parsing it, keeping the open
// lists and objects and where it is inside each, so either check can name a place as a JSON pointer before any
// parser or loader sees the text. Text that is not valid JSON is scanned as far as it goes (its syntax is the
// parser's business); brackets and commas inside strings do not count.
class JsonScanner {
public:
    // One open list or object: where the scan is inside it, as the next token of a pointer.
    struct Level {
        bool object = false;
        bool expectKey = false; // in an object, the next string is a key
        std::size_t index = 0;  // in a list, the element
        std::string key;        // in an object, the latest key, decoded (cut at the scanner's key limit)
    };

    class Visitor {
    public:
        virtual ~Visitor() = default;
        // A list or object is about to open at depth levels().size() + 1; false stops the scan before it opens.
        virtual bool OnOpen(const JsonScanner&) { return true; }
        // The innermost open list or object closed; its level is still in levels().
        virtual void OnClose(const JsonScanner&) {}
        // A key was read into levels().back().key; false stops the scan.
        virtual bool OnKey(const JsonScanner&) { return true; }
    };

    // Keys are decoded up to `keyLimit` bytes; a longer one keeps its first `keyLimit` bytes and ends in "...",
    // so memory stays bounded by the depth, not the text.
    explicit JsonScanner(std::size_t keyLimit) : _keyLimit(keyLimit) {}

    // Returns true when the whole text was scanned, false when a visitor stopped it.
    bool Scan(std::string_view text, Visitor& visitor);

    const std::vector<Level>& levels() const { return _levels; }

    // The pointer of the open levels; keys in it cut at `maxKeyBytes` (with "..." at the cut).
    std::string Pointer(std::size_t maxKeyBytes) const;

private:
    std::size_t ReadString(std::string_view text, std::size_t i, std::string* key);

    std::size_t _keyLimit;
    std::vector<Level> _levels;
};

} // namespace Engine
