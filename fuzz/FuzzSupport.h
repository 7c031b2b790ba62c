#pragma once

// What every fuzz target shares: a private scratch folder, input written as a file the loaders read, and a
// quiet log.

#include "engine/core/support/Log.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace Fuzz {

// A scratch folder for this process, removed at exit.
inline const std::filesystem::path& Scratch() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "lumora-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("lumora fuzz: cannot create a scratch folder");
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Scratch(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline void WriteFile(const std::filesystem::path& file, std::string_view contents) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        std::fprintf(stderr, "lumora fuzz: cannot write %s\n", file.c_str());
        std::abort();
    }
}

// An assets folder in the scratch folder: the shipped assets (linked, never written) beside fuzz/, where a
// target writes its input, so that the input can name the shipped assets and they can name it.
inline std::filesystem::path AssetRoot() {
    return Scratch() / "assets";
}

inline void MakeAssetRoot() {
    const std::filesystem::path root = AssetRoot();
    std::filesystem::create_directories(root / "fuzz");
    for (const auto& entry : std::filesystem::directory_iterator(LUMORA_FUZZ_ASSETS_DIR))
        if (entry.is_directory())
            std::filesystem::create_directory_symlink(entry.path(), root / entry.path().filename());
}

// Log lines still go through the whole log (escaping, cutting, folding) and reach this sink, not the console.
class DiscardSink : public Engine::LogSink {
public:
    void Write(const Engine::LogEntry& entry) override { bytes += entry.message.size(); }
    std::size_t bytes = 0;
};

inline void QuietLog() {
    static DiscardSink sink;
    Engine::Log::SetConsoleEnabled(false);
    Engine::Log::AddSink(&sink);
}

// An exception that is not one of the documented errors is a finding: report it and abort, so that
// libFuzzer keeps the input.
[[noreturn]] inline void Unexpected(const char* target, const std::exception& e) {
    std::fprintf(stderr, "%s: unexpected exception: %s\n", target, e.what());
    std::abort();
}

inline std::string_view AsText(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace Fuzz
