// The preference store's round trip. The input is a key, a value (FuzzedDataProvider strings) and the rest is
// the file. The file is read, the key set, the store saved and read back: a save that succeeds must give back
// every value it held, and first keep a file that failed to load, as it was, beside it; one that fails must be
// for text that is not UTF-8 and leave no temporary file.
#include "FuzzSupport.h"

#include "engine/core/files/Preferences.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <fstream>
#include <iterator>
#include <map>

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "preferences: %s\n", what);
    std::abort();
}

bool IsUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void NoTemporaryFiles() {
    for (const auto& entry : std::filesystem::directory_iterator(Fuzz::Scratch()))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            Finding("a temporary file was left behind");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string key = input.ConsumeRandomLengthString(64);
    const std::string value = input.ConsumeRandomLengthString(256);
    const std::string contents = input.ConsumeRemainingBytesAsString();
    const auto file = Fuzz::Scratch() / "preferences.json";
    Fuzz::WriteFile(file, contents);

    try {
        // What the file holds, read the way the store documents: an object of strings, else nothing.
        std::map<std::string, std::string> expected;
        Engine::Preferences store(file);
        if (!store.loadError()) {
            const nlohmann::json parsed = nlohmann::json::parse(contents);
            for (auto it = parsed.begin(); it != parsed.end(); ++it)
                expected[it.key()] = it.value().get<std::string>();
            for (const auto& [k, v] : expected)
                if (store.GetString(k, "\x01"
                                       "absent") != v)
                    Finding("a value read from the file differs from the file");
        }
        store.SetString(key, value);
        expected[key] = value;
        const bool unreadable = store.loadError().has_value();
        const bool saved = store.Save();
        NoTemporaryFiles();
        const auto aside = Fuzz::Scratch() / "preferences.json.bad";
        if (saved && unreadable && ReadAll(aside) != contents)
            Finding("a file that failed to load was not kept aside, as it was, before the save");
        std::filesystem::remove(aside);
        if (!saved) {
            bool allText = IsUtf8(key) && IsUtf8(value);
            for (const auto& [k, v] : expected)
                allText = allText && IsUtf8(k) && IsUtf8(v);
            if (allText)
                Finding("a store of UTF-8 text failed to save");
            return 0;
        }
        Engine::Preferences reread(file);
        if (reread.loadError())
            Finding("a saved store could not be read back");
        for (const auto& [k, v] : expected)
            if (reread.GetString(k, "\x01"
                                    "absent") != v)
                Finding("a saved value came back different");
    } catch (const std::exception& e) {
        Fuzz::Unexpected("preferences", e);
    }
    return 0;
}
