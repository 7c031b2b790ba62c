/*
 * Turns log calls into escaped LogEntry values for the console and the registered sinks, and folds
 * repeats from a busy call site. One LogState holds the sinks, the per-site counters and the sites
 * that owe a fold line, all under one mutex. Write first reports sites whose window has ended,
 * then either emits the new line or counts it. No timer runs, so an owed line waits for the next
 * accepted Write or for Flush. LogCapture is a sink that stores what it receives.
 */
#include "engine/core/support/Log.h"

#include "engine/base/SafeText.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <unistd.h>

namespace Engine {

namespace {

using LogClock = std::chrono::steady_clock;
constexpr auto FoldWindow = std::chrono::seconds(1);
// How much of the last folded line the fold line quotes.
constexpr std::size_t FoldQuote = 120;

// One call site at one level.
struct SiteKey {
    const char* file;
    std::uint_least32_t line;
    std::uint_least32_t column;
    int level;
    bool operator<(const SiteKey& o) const {
        // The integers are compared first, so strcmp runs only for keys that agree on line, column
        // and level. Because the column counts, two calls on one source line are folded
        // separately.
        if (std::tie(line, column, level) != std::tie(o.line, o.column, o.level))
            return std::tie(line, column, level) < std::tie(o.line, o.column, o.level);
        // file_name() of one file may come from different translation units as different pointers.
        return file != o.file && std::strcmp(file, o.file) < 0;
    }
};

struct Site {
    LogClock::time_point windowStart;
    int written = 0;
    std::size_t folded = 0;
    std::string lastFolded;
};

struct LogState {
    std::mutex mutex;
    std::vector<LogSink*> sinks;
    std::atomic<int> minimum{static_cast<int>(LogLevel::Info)};
    std::atomic<bool> console{true};
    // Guarded by mutex.
    std::map<SiteKey, Site> sites;
    // The pointers stay valid while sites grows, since std::map never moves its nodes; they would
    // dangle once sites is cleared, so ResetFolding empties both under one lock.
    std::vector<std::pair<SiteKey, Site*>> pending; // sites with folded lines not yet reported
    std::function<LogClock::time_point()> now;
};

LogState& State() {
    static LogState state;
    return state;
}

void WriteConsole(const LogEntry& entry) {
    static const bool colour = isatty(fileno(stderr)) != 0;
    const char* prefix = entry.level == LogLevel::Error     ? "error: "
                         : entry.level == LogLevel::Warning ? "warning: "
                                                            : "";
    if (colour && entry.level != LogLevel::Info) {
        const char* code = entry.level == LogLevel::Error ? "\033[31m" : "\033[33m";
        std::fprintf(stderr, "%s%s%s\033[0m\n", code, prefix, entry.message.c_str());
    } else {
        std::fprintf(stderr, "%s%s\n", prefix, entry.message.c_str());
    }
}

} // namespace

const char* ToString(LogLevel level) {
    switch (level) {
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "info";
}

bool ParseLogLevel(std::string_view text, LogLevel& level) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower == "info")
        level = LogLevel::Info;
    else if (lower == "warning" || lower == "warn")
        level = LogLevel::Warning;
    else if (lower == "error")
        level = LogLevel::Error;
    else
        return false;
    return true;
}

namespace {

// Under the state's mutex.
void Emit(LogState& state, LogLevel level, std::string_view message) {
    LogEntry entry{level, SafeText::ForLog(message, Log::MessageLimit, false)};
    if (state.console.load())
        WriteConsole(entry);
    // Sinks run with the mutex held, and it is not recursive, so a sink that logs, or adds or
    // removes sinks, from its Write would deadlock.
    for (auto* sink : state.sinks)
        sink->Write(entry);
}

void EmitFolded(LogState& state, const SiteKey& key, Site& site) {
    Emit(state, static_cast<LogLevel>(key.level),
         fmt::format("\u2026 {} similar lines in the last second: {}", site.folded,
                     SafeText::ForLog(site.lastFolded, FoldQuote, false)));
    // The site's written count and windowStart are left alone: after a Flush in mid-window it
    // still has no allowance, and further lines start a new fold count.
    site.folded = 0;
    site.lastFolded.clear();
}

// Reports the sites whose second is over (all of them with `all`).
void EmitPending(LogState& state, LogClock::time_point now, bool all) {
    auto& pending = state.pending;
    for (std::size_t i = 0; i < pending.size();) {
        auto& [key, site] = pending[i];
        if (all || now - site->windowStart >= FoldWindow) {
            EmitFolded(state, key, *site);
            // The order of pending does not matter, so the last entry fills the gap; i stays put
            // because the entry moved in has not been checked yet.
            pending[i] = pending.back();
            pending.pop_back();
        } else {
            ++i;
        }
    }
}

} // namespace

void Log::Write(LogLevel level, std::string message, std::source_location where) {
    auto& state = State();
    // Lines below the minimum leave before the lock, so they neither use up a site's allowance nor
    // trigger pending fold lines.
    if (static_cast<int>(level) < state.minimum.load())
        return;
    std::lock_guard lock(state.mutex);
    const LogClock::time_point now = state.now ? state.now() : LogClock::now();
    // Must come before the window restarts below: a site's old fold line is then written ahead of
    // its new lines, and its fold count is back at zero.
    if (!state.pending.empty())
        EmitPending(state, now, false);
    SiteKey key{where.file_name(), where.line(), where.column(), static_cast<int>(level)};
    auto [it, added] = state.sites.try_emplace(key);
    Site& site = it->second;
    if (added || now - site.windowStart >= FoldWindow) {
        site.windowStart = now;
        site.written = 0;
    }
    // With FoldAfter at 20, 50 calls from one site within a second write 20 lines and fold 30,
    // later reported as one line that counts 30 and quotes the fiftieth.
    if (site.written < FoldAfter) {
        ++site.written;
        Emit(state, level, message);
        return;
    }
    // Zero before the increment means the site is not in pending yet, so it is listed once however
    // many lines fold.
    if (site.folded++ == 0)
        state.pending.emplace_back(key, &site);
    site.lastFolded = std::move(message);
}

void Log::Flush() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    EmitPending(state, LogClock::now(), true);
}

void Log::ResetFolding() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.pending.clear();
    state.sites.clear();
}

void Log::SetClockForTesting(std::function<std::chrono::steady_clock::time_point()> now) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.now = std::move(now);
}

void Log::SetMinimumLevel(LogLevel level) {
    State().minimum = static_cast<int>(level);
}
LogLevel Log::MinimumLevel() {
    return static_cast<LogLevel>(State().minimum.load());
}
void Log::SetConsoleEnabled(bool enabled) {
    State().console = enabled;
}

void Log::AddSink(LogSink* sink) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // The list holds a bare pointer and takes no ownership: a sink has to be removed before it is
    // destroyed.
    state.sinks.push_back(sink);
}

void Log::RemoveSink(LogSink* sink) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.sinks.erase(std::remove(state.sinks.begin(), state.sinks.end(), sink), state.sinks.end());
}

// The console switch is read before it is turned off, so the destructor can restore it; nested
// captures must therefore end in reverse order.
LogCapture::LogCapture(bool echo) : _echo(echo), _consoleWas(State().console.load()) {
    if (!_echo)
        Log::SetConsoleEnabled(false);
    Log::ResetFolding();
    Log::AddSink(this);
}

LogCapture::~LogCapture() {
    // Waits for the log's mutex, so once it returns no thread is still inside this capture's
    // Write.
    Log::RemoveSink(this);
    Log::SetConsoleEnabled(_consoleWas);
}

void LogCapture::Write(const LogEntry& entry) {
    std::lock_guard lock(_mutex);
    _entries.push_back(entry);
}

std::vector<LogEntry> LogCapture::Entries() const {
    std::lock_guard lock(_mutex);
    return _entries;
}

std::vector<std::string> LogCapture::Messages() const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    for (auto& e : _entries)
        out.push_back(e.message);
    return out;
}

std::vector<std::string> LogCapture::Messages(LogLevel level) const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    for (auto& e : _entries)
        if (e.level == level)
            out.push_back(e.message);
    return out;
}

bool LogCapture::Contains(std::string_view message) const {
    // Takes no lock here, since Count locks the same non-recursive mutex.
    return Count(message) > 0;
}

bool LogCapture::Contains(LogLevel level, std::string_view message) const {
    std::lock_guard lock(_mutex);
    return std::any_of(_entries.begin(), _entries.end(),
                       [&](const LogEntry& e) { return e.level == level && e.message == message; });
}

size_t LogCapture::Count(std::string_view message) const {
    std::lock_guard lock(_mutex);
    return static_cast<size_t>(std::count_if(_entries.begin(), _entries.end(),
                                             [&](const LogEntry& e) { return e.message == message; }));
}

void LogCapture::Clear() {
    std::lock_guard lock(_mutex);
    _entries.clear();
}

} // namespace Engine
