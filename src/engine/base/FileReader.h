#pragma once

#include "engine/base/JsonKeys.h"
#include "engine/base/JsonNesting.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace Engine {

// Reads a whole file that the program was told to open, refusing anything that could hang or exhaust it:
// only regular files (a FIFO would block the open, a device like /dev/zero never ends), and only up to a size
// limit that the caller names. Every loader (scenes, templates, assets, settings, scenarios, preferences, the
// simulator's device file and scripts) reads through here.
class FileReader {
public:
    enum class Status { Ok, CannotOpen, NotRegular, TooLarge, ReadFailed, TooDeep, DuplicateKey };
    struct Result {
        Status status = Status::Ok;
        std::string contents;
        // Why it failed, without the path: e.g. "is a FIFO, not a regular file; give the path of a file".
        std::string error;
        // TooDeep: the JSON pointer of the list or object that passed the nesting limit; DuplicateKey: that of
        // the key's second occurrence.
        std::string pointer;
        explicit operator bool() const { return status == Status::Ok; }
        // The fault has a place in the file (`pointer`), to be named before `error`.
        bool atPlace() const { return status == Status::TooDeep || status == Status::DuplicateKey; }
    };

    static Result Read(const std::filesystem::path& file, std::size_t maxBytes);
    // Read, then refuse JSON whose lists and objects nest deeper than `maxDepth` (JsonNesting) or that gives a
    // key twice in one object (JsonKeys), before any parser sees it. Every reader of a JSON file goes through
    // here.
    static Result ReadJson(const std::filesystem::path& file, std::size_t maxBytes,
                           std::size_t maxDepth = JsonNesting::MaxDepth);

    // "16 MiB", "1 KiB", "300 bytes": a limit as people write it.
    static std::string DescribeSize(std::size_t bytes);
};

} // namespace Engine
