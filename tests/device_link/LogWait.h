/*
 * Lets a test wait for something the link logs and then pick lines out of the capture. WaitForLine
 * narrows WaitForLog to one exact message. LinesStartingWith does not wait, so call it once a wait
 * has succeeded.
 */
#pragma once

#include "engine/core/support/Log.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace LinkTest {

// Polls the captured log until a line passes `accept`; the link logs from its own threads.
template <class Predicate>
bool WaitForLog(const Engine::LogCapture& capture, Predicate accept,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Each round scans a fresh copy from the first captured line, so a line logged before the
        // call counts too.
        const auto entries = capture.Entries();
        if (std::any_of(entries.begin(), entries.end(), accept))
            return true;
        // Checked after the scan: even a zero timeout looks at the log once.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline bool WaitForLine(const Engine::LogCapture& capture, const std::string& message,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitForLog(
        capture, [&](const Engine::LogEntry& e) { return e.message == message; }, timeout);
}

inline bool StartsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares unequal, without throwing.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Messages of the capture that start with `prefix`, in order.
inline std::vector<std::string> LinesStartingWith(const Engine::LogCapture& capture,
                                                  const std::string& prefix) {
    std::vector<std::string> lines;
    for (const auto& m : capture.Messages())
        if (StartsWith(m, prefix))
            lines.push_back(m);
    return lines;
}

} // namespace LinkTest
