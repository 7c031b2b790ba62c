#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

// The persistent preference store: string values by key in a JSON file. Main thread only.
// A missing file is an empty store; a corrupt one (or one above MaxBytes) is reported, treated as empty and
// left untouched until the first Save, which first keeps it as <file>.bad (.bad2, ... when taken; named in
// the log), so that nothing the user had is lost. Save replaces the file atomically (temporary file
// <file>.tmp<pid>, then rename) and removes the temporary files of earlier saves that were killed midway. A path that exists but is
// not a regular file (a FIFO, /dev/zero, a directory) is refused: the store starts empty and Save() fails.
class Preferences {
public:
    // A preference file is a few kilobytes of strings; anything larger is refused as not one.
    static constexpr std::size_t MaxBytes = 1u << 20;

    explicit Preferences(std::filesystem::path file);

    // --prefs PATH (given here as `overridePath`), else $LUMORA_PREFS, else
    // $XDG_CONFIG_HOME/lumora/preferences.json, else ~/.config/lumora/preferences.json.
    static std::filesystem::path ResolvePath(const std::string& overridePath = {});

    // The process-wide store that behaviours use; opened at ResolvePath() on first use unless set.
    static Preferences& Current();
    static void SetCurrent(Preferences* preferences);

    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    void SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    // The most copies of unreadable files kept beside the file; a save that would need one more fails.
    static constexpr int MaxAsideCopies = 99;

    // Writes the store; returns false (and logs why) when it cannot, e.g. for a key or value that is not
    // UTF-8 text, or an unreadable file that cannot be kept aside. A failed save leaves no temporary file.
    bool Save();

    const std::filesystem::path& file() const { return _file; }
    // Set when the file existed but could not be read as preferences.
    const std::optional<std::string>& loadError() const { return _loadError; }

private:
    bool KeepUnreadableAside();

    std::filesystem::path _file;
    std::map<std::string, std::string, std::less<>> _values;
    std::optional<std::string> _loadError;
    // The file on disk failed to load and is not kept aside yet.
    bool _keepAsideBeforeSave = false;
};

} // namespace Engine
