/*
 * Loads a file into memory in steps: open it, check its kind, compare its size with the limit,
 * then read to the end. A step that fails sets a status and an error text and returns without
 * contents. The JSON variant runs the plain read first, then scans the text for depth and after
 * that for repeated keys, so a caller gets text only when each step passed.
 */
#include "engine/base/FileReader.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Engine {

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    // Read compares against this exact text so that its error does not say the same thing twice;
    // change both literals together.
    return "not a regular file";
}

// Closes the file on every way out of Read. A negative fd means that the open failed, so there is
// nothing to close.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Takes a unit only when it divides the size exactly, so nothing is rounded: 1572864 gives "1536
// KiB" and 1000 gives "1000 bytes".
std::string FileReader::DescribeSize(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return fmt::format("{} MiB", bytes >> 20);
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0)
        return fmt::format("{} KiB", bytes >> 10);
    return fmt::format("{} bytes", bytes);
}

FileReader::Result FileReader::Read(const std::filesystem::path& file, std::size_t maxBytes) {
    Result result;
    // Non-blocking, so that opening a FIFO with no writer returns at once; a regular file ignores the flag.
    Descriptor d{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (d.fd < 0) {
        result.status = Status::CannotOpen;
        result.error = std::strerror(errno);
        return result;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read below even if
    // the path is replaced meanwhile.
    if (::fstat(d.fd, &st) != 0) {
        result.status = Status::ReadFailed;
        result.error = std::strerror(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = Status::NotRegular;
        const char* kind = KindOf(st.st_mode);
        result.error = std::strcmp(kind, "not a regular file") == 0
                           ? "is not a regular file; give the path of a file"
                           : fmt::format("is {}, not a regular file; give the path of a file", kind);
        return result;
    }
    auto tooLarge = [&](std::size_t size, bool atLeast) {
        result.status = Status::TooLarge;
        result.contents.clear();
        result.error = fmt::format("is {}{} bytes, more than the {} a file of this kind may hold",
                                   atLeast ? "at least " : "", size, DescribeSize(maxBytes));
        return result;
    };
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return tooLarge(static_cast<std::size_t>(st.st_size), false);
    result.contents.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    // The file may grow while it is read: read on to the end, but never past the limit.
    while (true) {
        // A full buffer must grow before the next read, because a read into no room returns 0 and
        // would pass for the end of the file. With a limit of 10000 and 3000 bytes read it grows
        // to 7096; the cap at maxBytes + 1 leaves one byte to notice an excess.
        if (have == result.contents.size())
            result.contents.resize(std::min(maxBytes + 1, std::max<std::size_t>(have * 2, have + 4096)));
        ssize_t n = ::read(d.fd, result.contents.data() + have, result.contents.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.status = Status::ReadFailed;
            result.error = std::strerror(errno);
            result.contents.clear();
            return result;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
        if (have > maxBytes)
            return tooLarge(have, true);
    }
    result.contents.resize(have);
    return result;
}

FileReader::Result FileReader::ReadJson(const std::filesystem::path& file, std::size_t maxBytes,
                                        std::size_t maxDepth) {
    Result result = Read(file, maxBytes);
    if (!result)
        return result;
    // Depth goes first, so the key scan, which keeps a level for each open list or object, only
    // runs on text within maxDepth.
    if (auto pointer = JsonNesting::FindTooDeep(result.contents, maxDepth)) {
        result.status = Status::TooDeep;
        result.contents.clear();
        result.pointer = std::move(*pointer);
        result.error = JsonNesting::Describe(maxDepth);
    } else if (auto duplicate = JsonKeys::FindDuplicate(result.contents)) {
        result.status = Status::DuplicateKey;
        result.contents.clear();
        result.error = JsonKeys::Describe(*duplicate);
        result.pointer = std::move(duplicate->pointer);
    }
    return result;
}

} // namespace Engine
