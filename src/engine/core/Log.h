#pragma once

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

const char* ToString(LogLevel level);
// Parses "info", "warning", "error" (any case); returns false on anything else.
bool ParseLogLevel(std::string_view text, LogLevel& level);

struct LogEntry {
    LogLevel level;
    std::string message;
};

// A destination for log entries. Sinks are called under the log's mutex, from whichever thread logs
// (the main thread, the broker link's threads, the MQTT client's threads), so they need no locking of their
// own.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogEntry& entry) = 0;
};

// The engine log: info, warning, error. Thread-safe. Messages use "{0}" style placeholders.
class Log {
public:
    static void Info(std::string_view message) { Write(LogLevel::Info, std::string(message)); }
    static void Warning(std::string_view message) { Write(LogLevel::Warning, std::string(message)); }
    static void Error(std::string_view message) { Write(LogLevel::Error, std::string(message)); }

    template <class A, class... R> static void Info(std::string_view format, A&& a, R&&... rest) {
        Write(LogLevel::Info,
              fmt::format(fmt::runtime(format), std::forward<A>(a), std::forward<R>(rest)...));
    }
    template <class A, class... R> static void Warning(std::string_view format, A&& a, R&&... rest) {
        Write(LogLevel::Warning,
              fmt::format(fmt::runtime(format), std::forward<A>(a), std::forward<R>(rest)...));
    }
    template <class A, class... R> static void Error(std::string_view format, A&& a, R&&... rest) {
        Write(LogLevel::Error,
              fmt::format(fmt::runtime(format), std::forward<A>(a), std::forward<R>(rest)...));
    }

    static void Write(LogLevel level, std::string message);

    // Entries below this level reach no sink. Default: Info.
    static void SetMinimumLevel(LogLevel level);
    static LogLevel MinimumLevel();

    // The console sink writes to stderr, coloured when stderr is a terminal. It is on by default.
    static void SetConsoleEnabled(bool enabled);

    static void AddSink(LogSink* sink);
    static void RemoveSink(LogSink* sink);
};

// Records every entry while it lives; tests read Entries() or search with Contains().
// Also silences the console while it lives unless `echo` is true.
class LogCapture : public LogSink {
public:
    explicit LogCapture(bool echo = false);
    ~LogCapture() override;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Write(const LogEntry& entry) override;

    std::vector<LogEntry> Entries() const;
    // Messages only, optionally of one level.
    std::vector<std::string> Messages() const;
    std::vector<std::string> Messages(LogLevel level) const;
    bool Contains(std::string_view message) const;
    bool Contains(LogLevel level, std::string_view message) const;
    size_t Count(std::string_view message) const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::vector<LogEntry> _entries;
    bool _echo;
    bool _consoleWas;
};

} // namespace Engine
