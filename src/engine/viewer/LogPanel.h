#pragma once

#include "engine/core/support/Log.h"
#include "engine/viewer/ViewerPanel.h"

#include <deque>
#include <mutex>
#include <string>

namespace Engine {

// The last lines of the engine log, newest at the bottom, with a level and text filter. It is a log sink
// from construction to destruction; lines arrive from any thread that logs, under the panel's own lock.
class LogPanel : public ViewerPanel, private LogSink {
public:
    static constexpr size_t MaxLines = 2000;

    LogPanel();
    ~LogPanel() override;
    LogPanel(const LogPanel&) = delete;
    LogPanel& operator=(const LogPanel&) = delete;

    const char* Title() const override { return "Log"; }
    Dock dock() const override { return Dock::Bottom; }
    void Draw(Viewer& viewer, Runtime& runtime) override;

private:
    void Write(const LogEntry& entry) override;

    std::mutex _mutex;
    std::deque<LogEntry> _lines;
    int _minimumLevel = 0;
    std::string _filter;
    bool _follow = true;
};

} // namespace Engine
