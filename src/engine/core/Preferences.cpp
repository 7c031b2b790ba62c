/*
 * Keeps string pairs in memory, read from a JSON file on construction and written back only by
 * Save(), so unsaved changes are lost. A file that cannot be parsed leaves an empty map and a load
 * error, which a successful save clears. Callers share one instance through Current(): the one set
 * from outside, or else a default built on first use.
 */
#include "engine/core/Preferences.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace Engine {

namespace fs = std::filesystem;

namespace {
Preferences* g_current = nullptr;
std::unique_ptr<Preferences> g_default;
} // namespace

Preferences::Preferences(fs::path file) : _file(std::move(file)) {
    std::error_code ec;
    // A file that does not exist is no error: the map is empty and no load error is set.
    if (!fs::exists(_file, ec))
        return;
    std::ifstream in(_file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    try {
        nlohmann::json j = nlohmann::json::parse(buffer.str());
        if (!j.is_object())
            throw std::runtime_error("the file is not a JSON object of key/value pairs");
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!it.value().is_string())
                throw std::runtime_error("the value of '" + it.key() + "' is not a string");
            _values[it.key()] = it.value().get<std::string>();
        }
    } catch (const std::exception& e) {
        // Pairs read before the bad one go too, so {"a": "x", "b": 1} yields nothing rather than
        // "a" alone.
        _values.clear();
        _loadError = e.what();
        Log::Error("Preferences file {0} is unreadable ({1}); starting with no preferences. It is left as it "
                   "is until "
                   "preferences are saved; fix or delete it to keep its contents.",
                   _file.string(), e.what());
    }
}

// The first non-empty source wins. The argument and LUMORA_PREFS name the file itself, the other
// two variables a directory to extend; the last resort is relative to the working directory.
fs::path Preferences::ResolvePath(const std::string& overridePath) {
    if (!overridePath.empty())
        return overridePath;
    if (const char* env = std::getenv("LUMORA_PREFS"); env && *env)
        return env;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return fs::path(xdg) / "lumora" / "preferences.json";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "lumora" / "preferences.json";
    return "lumora-preferences.json";
}

Preferences& Preferences::Current() {
    if (g_current)
        return *g_current;
    if (!g_default)
        g_default = std::make_unique<Preferences>(ResolvePath());
    return *g_default;
}

// The object is not owned and must outlive its use as current. Passing null brings the default
// back.
void Preferences::SetCurrent(Preferences* preferences) {
    g_current = preferences;
}

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) const {
    auto it = _values.find(key);
    return it == _values.end() ? std::string(defaultValue) : it->second;
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    _values[std::string(key)] = std::string(value);
}

bool Preferences::HasKey(std::string_view key) const {
    return _values.find(key) != _values.end();
}

void Preferences::DeleteKey(std::string_view key) {
    auto it = _values.find(key);
    if (it != _values.end())
        _values.erase(it);
}

// Writes a full temporary file and renames it over the target, so a failed save returns false with
// the old file still in place.
bool Preferences::Save() {
    nlohmann::json j = nlohmann::json::object();
    for (auto& [k, v] : _values)
        j[k] = v;
    std::error_code ec;
    // An error here is not reported by itself; it shows when the temporary file cannot be opened.
    if (_file.has_parent_path())
        fs::create_directories(_file.parent_path(), ec);
    // Placed beside the target because a rename cannot cross file systems. The process id keeps
    // two processes apart: process 42 writes to a name ending in ".tmp42".
    fs::path temp = _file;
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            Log::Error("Cannot save preferences: cannot write {0}", temp.string());
            return false;
        }
        out << j.dump(2) << '\n';
        out.flush();
        // Tested after the flush, as buffered data may fail only then, for example on a full disk.
        if (!out) {
            Log::Error("Cannot save preferences: writing {0} failed", temp.string());
            fs::remove(temp, ec);
            return false;
        }
    }
    // Comes after the stream has closed and before the rename; otherwise a power cut could leave
    // the new name on a file whose data never reached the disk.
    if (FILE* f = std::fopen(temp.c_str(), "rb")) {
        ::fsync(fileno(f));
        std::fclose(f);
    }
    fs::rename(temp, _file, ec);
    if (ec) {
        Log::Error("Cannot save preferences to {0}: {1}", _file.string(), ec.message());
        fs::remove(temp, ec);
        return false;
    }
    _loadError.reset();
    return true;
}

} // namespace Engine
