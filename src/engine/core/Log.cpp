/*
 * Filters entries by level, then under one mutex prints them to stderr and hands them to the
 * registered sinks in the order they were added. The level and the console switch are atomics, so
 * changing them does not need that mutex. A LogCapture is itself a sink: it registers on
 * construction, stores copies under a mutex of its own, and on destruction unregisters and puts
 * the console switch back.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace Engine {

namespace {

struct LogState {
    std::mutex mutex;
    std::vector<LogSink*> sinks;
    std::atomic<int> minimum{static_cast<int>(LogLevel::Info)};
    std::atomic<bool> console{true};
};

// Built on first use, so logging during the static initialisation of another source file finds it
// ready.
LogState& State() {
    static LogState state;
    return state;
}

void WriteConsole(const LogEntry& entry) {
    // Asked once, at the first console write; redirecting stderr later does not change the choice.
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

// On failure `level` keeps its old value. "WARN" is lowered to "warn" and gives Warning, but
// spaces are not trimmed, so " info" is refused.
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

void Log::Write(LogLevel level, std::string message) {
    auto& state = State();
    // Tested before the lock, so a dropped entry never waits for it. With the minimum at Warning
    // (1), Info (0) ends here and Error (2) goes on.
    if (static_cast<int>(level) < state.minimum.load())
        return;
    LogEntry entry{level, std::move(message)};
    // Held through the console write and the sink calls, which gives all sinks the same order of
    // entries. The mutex is not recursive, so a sink must not log, or add or remove sinks, from
    // its Write.
    std::lock_guard lock(state.mutex);
    if (state.console.load())
        WriteConsole(entry);
    for (auto* sink : state.sinks)
        sink->Write(entry);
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

// The pointer is not owned: the sink must be removed before it is destroyed. A sink added twice
// receives each entry twice.
void Log::AddSink(LogSink* sink) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.sinks.push_back(sink);
}

void Log::RemoveSink(LogSink* sink) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Drops every copy of the pointer and does nothing if there is none. As Write holds the same
    // mutex, no other thread is still inside the sink once this returns.
    state.sinks.erase(std::remove(state.sinks.begin(), state.sinks.end(), sink), state.sinks.end());
}

LogCapture::LogCapture(bool echo) : _echo(echo), _consoleWas(State().console.load()) {
    if (!_echo)
        Log::SetConsoleEnabled(false);
    Log::AddSink(this);
}

LogCapture::~LogCapture() {
    // Leaving the list comes first, so no entry can arrive while the members are being destroyed.
    // Nested captures must end in reverse order, or the console is left in the wrong state.
    Log::RemoveSink(this);
    Log::SetConsoleEnabled(_consoleWas);
}

void LogCapture::Write(const LogEntry& entry) {
    // Needed although the log already serialises Write, because the reading methods do not take
    // the log's mutex.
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

// Compares whole messages: after "disk full" was logged, "disk" finds nothing. Count takes the
// lock, so this must not hold it too.
bool LogCapture::Contains(std::string_view message) const {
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
