/*
 * Keeps string keys and values in memory and stores them as one flat JSON object. The constructor
 * reads the file; setters change only the map, and Save writes all of it to a temporary file that
 * is then renamed over the real one. A file that could not be read leaves the map empty and sets
 * _keepAsideBeforeSave, which makes the next Save preserve the old contents before replacing them.
 * Current hands out the instance given to SetCurrent, or else a default one created on first use.
 */
#include "engine/core/files/Preferences.h"

#include "engine/base/FileReader.h"
#include "engine/core/support/Log.h"
#include "engine/base/SafeText.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace Engine {

namespace fs = std::filesystem;

namespace {
// Not owned: whoever calls SetCurrent keeps the object alive and resets this before destroying it.
Preferences* g_current = nullptr;
std::unique_ptr<Preferences> g_default;
} // namespace

Preferences::Preferences(fs::path file) : _file(std::move(file)) {
    std::error_code ec;
    // No file is the normal first start: no values and no load error.
    if (!fs::exists(_file, ec))
        return;
    auto read = FileReader::ReadJson(_file, MaxBytes);
    // Handled apart from unreadable contents: there is nothing to keep aside here, and Save
    // refuses such a path by itself.
    if (read.status == FileReader::Status::NotRegular) {
        _loadError = read.error;
        Log::Error("Preferences file {0} {1}; starting with no preferences, and they will not be saved.",
                   _file.string(), read.error);
        return;
    }
    try {
        if (read.atPlace())
            throw std::runtime_error(read.pointer + ": " + read.error);
        if (!read)
            throw std::runtime_error(read.error);
        nlohmann::json j = nlohmann::json::parse(read.contents);
        if (!j.is_object())
            throw std::runtime_error("the file is not a JSON object of key/value pairs");
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!it.value().is_string())
                throw std::runtime_error("the value of '" + it.key() + "' is not a string");
            _values[it.key()] = it.value().get<std::string>();
        }
    } catch (const std::exception& e) {
        // Entries before the bad one are already stored: with {"a": "x", "b": 3}, "a" is in the
        // map when "b" throws. Clearing avoids running on half a file.
        _values.clear();
        _loadError = e.what();
        _keepAsideBeforeSave = true;
        Log::Error("Preferences file {0} is unreadable ({1}); starting with no preferences. It is left as it "
                   "is until preferences are saved, which first keep it as {0}.bad (or the next free .badN); "
                   "fix that copy to get its contents back.",
                   _file.string(), e.what());
    }
}

// The first non-empty source wins: the argument, LUMORA_PREFS, XDG_CONFIG_HOME, HOME, and last a
// file in the working directory. Variables set to an empty string are skipped.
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

// Null goes back to the default instance, which keeps its values in the meantime.
void Preferences::SetCurrent(Preferences* preferences) {
    g_current = preferences;
}

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) const {
    auto it = _values.find(key);
    return it == _values.end() ? std::string(defaultValue) : it->second;
}

// Accepts any bytes; text that is not UTF-8 is only refused later, by Save.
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

namespace {

// A temporary file of this store left by a save that did not finish: its process is gone, or it was last
// written long before this save (its pid was since reused, or it belongs to another machine sharing the home
// folder). A save takes milliseconds, so a minute cannot catch one that is still being written.
constexpr auto StaleTempAge = std::chrono::minutes(1);

void RemoveStaleTemps(const fs::path& file) {
    std::error_code ec;
    // A bare file name has an empty parent path, which cannot be iterated.
    fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = file.filename().string() + ".tmp";
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string digits = name.substr(prefix.size());
        // Only names this store could have made are touched, such as preferences.json.tmp4312.
        // Nine digits at most keep the number within a 32-bit pid_t.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid == ::getpid())
            continue;
        // Signal 0 delivers nothing and only asks whether the process exists. Just ESRCH means
        // gone; a refusal for lack of permission means it is alive under another user. Pid 0 would
        // address the caller's own process group, so it is not asked about.
        bool gone = pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
        std::error_code timeError;
        auto written = fs::last_write_time(it->path(), timeError);
        // A file whose time cannot be read does not count as old.
        bool old = !timeError && now - written > StaleTempAge;
        if (gone || old) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

} // namespace

// Beside the file, under the first free name of <file>.bad, <file>.bad2, ... A hard link leaves the file in
// place until the save's rename replaces it, so a save killed midway loses nothing either.
bool Preferences::KeepUnreadableAside() {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link with a missing target still counts as
    // present, here and for the .bad names below.
    if (!fs::exists(fs::symlink_status(_file, ec))) {
        _keepAsideBeforeSave = false; // removed since it was read: nothing left to lose
        return true;
    }
    for (int n = 1; n <= MaxAsideCopies; ++n) {
        fs::path aside = _file;
        aside += n == 1 ? std::string(".bad") : ".bad" + std::to_string(n);
        if (fs::exists(fs::symlink_status(aside, ec)))
            continue;
        fs::create_hard_link(_file, aside, ec);
        // Another process took the name between the check and the link; try the next one.
        if (ec == std::errc::file_exists)
            continue;
        if (ec) // a file system without hard links: move it; the save puts the new file in its place next
            fs::rename(_file, aside, ec);
        // Holds the result of the rename if that was tried, otherwise of the hard link. On failure
        // the flag stays set, so the next save tries again.
        if (ec) {
            Log::Error("Cannot save preferences: the unreadable {0} could not be kept as {1} ({2}); move it "
                       "away or delete it",
                       _file.string(), aside.string(), ec.message());
            return false;
        }
        Log::Warning("Preferences: the unreadable {0} is kept as {1}; a new file takes its place",
                     _file.string(), aside.string());
        // Later saves replace a file this store wrote itself, which needs no copy.
        _keepAsideBeforeSave = false;
        return true;
    }
    Log::Error("Cannot save preferences: the unreadable {0} cannot be kept aside, as {0}.bad to .bad{1} all "
               "exist; remove the ones you no longer need",
               _file.string(), MaxAsideCopies);
    return false;
}

bool Preferences::Save() {
    nlohmann::json j = nlohmann::json::object();
    for (auto& [k, v] : _values)
        j[k] = v;
    std::string text;
    try {
        // dump throws on text that is not UTF-8. It runs before the disk is touched, so such a
        // save leaves the old file as it was.
        text = j.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        // The exception is not used to name the entry, so the map is searched for it. The key is
        // escaped for the log because it may hold the bad bytes itself.
        for (auto& [k, v] : _values) {
            if (!SafeText::IsUtf8(k) || !SafeText::IsUtf8(v)) {
                Log::Error("Cannot save preferences: the {0} '{1}' is not UTF-8 text; store text only",
                           SafeText::IsUtf8(k) ? "value of" : "key", SafeText::ForLog(k));
                return false;
            }
        }
        Log::Error("Cannot save preferences: they cannot be written as JSON");
        return false;
    }
    std::error_code ec;
    if (fs::exists(_file, ec) && !fs::is_regular_file(_file, ec)) {
        Log::Error("Cannot save preferences: {0} is not a regular file; give the path of a file",
                   _file.string());
        return false;
    }
    if (_keepAsideBeforeSave && !KeepUnreadableAside())
        return false;
    // An error here is not reported on its own; opening the temporary file then fails and is.
    if (_file.has_parent_path())
        fs::create_directories(_file.parent_path(), ec);
    // In the same folder, so the rename stays within one file system; the pid keeps two processes
    // from writing the same temporary file.
    fs::path temp = _file;
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            Log::Error("Cannot save preferences: cannot write {0}", temp.string());
            return false;
        }
        out << text;
        // Pushes out buffered bytes so that a full disk shows in the check below. The block then
        // closes the stream before the file is synced and renamed.
        out.flush();
        if (!out) {
            Log::Error("Cannot save preferences: writing {0} failed", temp.string());
            fs::remove(temp, ec);
            return false;
        }
    }
    // Reopened because ofstream gives no descriptor to sync. The data should reach the disk before
    // the rename does, or a power cut could leave an incomplete file under the real name. A
    // failure here does not stop the save.
    if (FILE* f = std::fopen(temp.c_str(), "rb")) {
        ::fsync(fileno(f));
        std::fclose(f);
    }
    // On POSIX this replaces the old file in one step, so a reader finds either the old contents
    // or the new.
    fs::rename(temp, _file, ec);
    if (ec) {
        Log::Error("Cannot save preferences to {0}: {1}", _file.string(), ec.message());
        fs::remove(temp, ec);
        return false;
    }
    // The file now holds what the map holds, so the earlier load error no longer applies.
    _loadError.reset();
    RemoveStaleTemps(_file);
    return true;
}

} // namespace Engine
