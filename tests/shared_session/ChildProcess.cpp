/*
 * Runs a program as a child whose output and errors share one pipe, and hands out a free UDP port.
 * The constructor forks and keeps the read end; WaitFor and Finish both pull data through
 * ReadSome, which appends to `output`. A `_pid` of -1 means there is nothing left to signal or
 * reap, and an `_out` of -1 that the pipe is closed.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace SessionTesting {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    // Close-on-exec keeps the raw ends out of the new program; the dup2 copies below lose that
    // flag and stay open.
    if (arguments.empty() || ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    _pid = ::fork();
    if (_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come, so the child
        // leaves by itself.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (_pid < 0) {
        ::close(pipeEnds[0]);
        return;
    }
    _out = pipeEnds[0];
}

ChildProcess::~ChildProcess() {
    Kill();
    if (_out >= 0)
        ::close(_out);
}

bool ChildProcess::WaitFor(const std::string& part, Clock::time_point deadline) {
    for (;;) {
        // Whole lines only, so a part is never matched across a line break.
        size_t end = output.rfind('\n');
        if (end != std::string::npos && end + 1 > _scanned) {
            bool found = output.substr(_scanned, end + 1 - _scanned).find(part) != std::string::npos;
            // With "ab\ncd" in `output`, this becomes 3, and "cd" waits for its line break.
            _scanned = end + 1;
            if (found)
                return true;
        }
        if (!ReadSome(deadline))
            return false;
    }
}

int ChildProcess::Finish(Clock::time_point deadline) {
    // Draining first keeps the child from blocking on a full pipe while it is waited for.
    while (ReadSome(deadline)) {
    }
    if (_pid <= 0)
        return -1;
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(_pid, &status, WNOHANG);
        if (done == _pid)
            break;
        if (done < 0 || Clock::now() >= deadline) {
            Kill();
            return -1;
        }
        ::usleep(10'000);
    }
    // Once reaped, the pid may be reused, so Kill must not signal it.
    _pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::ReadSome(Clock::time_point deadline) {
    if (_out < 0)
        return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{_out, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) < 0)
        return false;
    // A quiet spell of at most a second is no end: true without new output makes the caller try
    // again.
    if (p.revents == 0)
        return Clock::now() < deadline;
    char chunk[4096];
    ssize_t n = ::read(_out, chunk, sizeof chunk);
    if (n <= 0) {
        ::close(_out);
        _out = -1;
        return false;
    }
    output.append(chunk, static_cast<size_t>(n));
    return true;
}

void ChildProcess::Terminate() {
    if (_pid > 0)
        ::kill(_pid, SIGTERM);
}

void ChildProcess::Kill() {
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
}

int FreeLoopbackUdpPort() {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 from the zeroed address lets the system choose; getsockname then tells which.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

} // namespace SessionTesting
