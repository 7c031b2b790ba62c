#pragma once

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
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

// Where a log line comes from: the text passed to Log::Info/Warning/Error and the call site, which the log
// uses to fold floods (see Log). Built implicitly from any string at the call.
struct LogFormat {
    template <class S>
    requires std::is_convertible_v<const S&, std::string_view>
    LogFormat(const S& message, std::source_location site = std::source_location::current())
        : text(message), where(site) {}
    std::string_view text;
    std::source_location where;
};

// The engine log: info, warning, error. Thread-safe. Messages use "{0}" style placeholders.
//
// Every line is made safe before any sink sees it: control characters and bytes that are not UTF-8 are
// written as \xNN (SafeText::ForLog), and a message longer than MessageLimit bytes is cut with a marker.
//
// Floods are folded. Lines are similar when they come from the same call site (source file and line) at the
// same level, whatever values they carry: "Received: " + topic is one kind of line for every topic. Each call
// site may write FoldAfter lines per second; the rest of that second is counted, not written, and one line
// "… N similar lines in the last second: <the last of them>" at the same level takes their place as soon as
// the second is over (at the next line logged from anywhere, or at Flush()).
class Log {
public:
    static constexpr std::size_t MessageLimit = 2048;
    static constexpr int FoldAfter = 20;

    static void Info(LogFormat message) { Write(LogLevel::Info, std::string(message.text), message.where); }
    static void Warning(LogFormat message) {
        Write(LogLevel::Warning, std::string(message.text), message.where);
    }
    static void Error(LogFormat message) { Write(LogLevel::Error, std::string(message.text), message.where); }

    template <class A, class... R> static void Info(LogFormat format, A&& a, R&&... rest) {
        Write(LogLevel::Info,
              fmt::format(fmt::runtime(format.text), std::forward<A>(a), std::forward<R>(rest)...),
              format.where);
    }
    template <class A, class... R> static void Warning(LogFormat format, A&& a, R&&... rest) {
        Write(LogLevel::Warning,
              fmt::format(fmt::runtime(format.text), std::forward<A>(a), std::forward<R>(rest)...),
              format.where);
    }
    template <class A, class... R> static void Error(LogFormat format, A&& a, R&&... rest) {
        Write(LogLevel::Error,
              fmt::format(fmt::runtime(format.text), std::forward<A>(a), std::forward<R>(rest)...),
              format.where);
    }

    static void Write(LogLevel level, std::string message,
                      std::source_location where = std::source_location::current());

    // Writes the fold lines still pending (at exit, or before a test reads the log).
    static void Flush();
    // Forgets what was folded and every site's count, without writing; a new LogCapture starts here.
    static void ResetFolding();
    // The clock that the folding reads; tests step it by hand. Pass nothing to go back to steady_clock.
    static void SetClockForTesting(std::function<std::chrono::steady_clock::time_point()> now = {});

    // Entries below this level reach no sink. Default: Info.
    static void SetMinimumLevel(LogLevel level);
    static LogLevel MinimumLevel();

    // The console sink writes to stderr, coloured when stderr is a terminal. It is on by default.
    static void SetConsoleEnabled(bool enabled);

    static void AddSink(LogSink* sink);
    static void RemoveSink(LogSink* sink);
};

// Records every entry while it lives, as every sink sees it (escaped, folded); tests read Entries() or search
// with Contains(). Creating one restarts the folding, so each test gets every site's full allowance.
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
