#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace SessionTesting {

// A program run straight from its arguments (no shell), its output and errors read from one pipe with a
// deadline. Killed with SIGKILL when the test lets go of it or when the test process dies (the death
// signal survives `ip netns exec`, which execs its command in place).
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return _pid > 0; }
    // Reads until a line contains `part`: false at the end of the output or at the deadline.
    bool WaitFor(const std::string& part, Clock::time_point deadline);
    // Reads to the end of the output and reaps: the exit code, or -1 when it was killed (also by this,
    // at the deadline) or died of a signal.
    int Finish(Clock::time_point deadline);
    // Asks it to end (SIGTERM), as Ctrl-C would; Finish then reaps it.
    void Terminate();

    std::string output;

private:
    // False at the end of the output or at the deadline.
    bool ReadSome(Clock::time_point deadline);
    void Kill();

    pid_t _pid = -1;
    int _out = -1;
    size_t _scanned = 0;
};

// A UDP port on 127.0.0.1 that was free a moment ago, for a child process to listen on.
int FreeLoopbackUdpPort();

} // namespace SessionTesting
