#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Testing {

// A fresh directory under the system's temp folder, removed with everything in it. Named by mkdtemp, so
// test processes running side by side never share one (heap addresses repeat across processes).
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "lumora-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary directory from " + pattern);
        _path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& child) const { return _path / child; }

private:
    std::filesystem::path _path;
};

} // namespace Testing
