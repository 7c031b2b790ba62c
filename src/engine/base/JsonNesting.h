#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

// How deep the lists and objects of a JSON text nest, found by a scan of the bytes before any parser or
// loader recurses into them. Every file the program reads passes through here (FileReader::ReadJson), so a
// hostile file is refused with a place in it instead of overflowing the stack of a loader.
class JsonNesting {
public:
    // Lists and objects may nest this deep in any file the program reads; the root list or object is level 1.
    // Real files nest under 20 levels; a scene's object tree takes two levels per generation.
    static constexpr std::size_t MaxDepth = 128;
    // Keys longer than this are cut in the pointer that names the place (with "..." at the cut).
    static constexpr std::size_t MaxKeyBytes = 64;

    // The JSON pointer of the first list or object that opens a level deeper than `maxDepth`, or nothing when
    // the text stays within it. Brackets inside strings do not count; text that is not valid JSON is scanned
    // as far as it goes (its syntax is the parser's business). Memory is bounded by `maxDepth`, not the text.
    static std::optional<std::string> FindTooDeep(std::string_view text, std::size_t maxDepth = MaxDepth);

    // "nests lists and objects deeper than 128 levels, the limit for a file; ..." for an error after the
    // pointer.
    static std::string Describe(std::size_t maxDepth = MaxDepth);
};

} // namespace Engine
