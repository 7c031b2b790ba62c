/*
 * Starts a virtual X server at most once per process and points DISPLAY at it, falling back to a
 * DISPLAY that was already set. The forked child reports its display number through a pipe, and
 * its pid goes into g_server only once a number has been read. From then on the exit handler stops
 * the server and reaps it.
 */
#include "XvfbDisplay.h"

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace ViewerTest {

namespace {

pid_t g_server = 0;

void StopServer() {
    if (g_server > 0) {
        kill(g_server, SIGTERM);
        waitpid(g_server, nullptr, 0);
        g_server = 0;
    }
}

// Starts Xvfb with -displayfd and reads the display number it chose; empty when it could not start.
std::string StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // a test that crashes takes its server with it
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "+extension", "GLX", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held this end open, a server that died early would not show as end of file,
    // and the loop would wait out its ten seconds.
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1)
            break; // Xvfb ended without a display
        if (c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return {};
    }
    g_server = pid;
    std::atexit(StopServer);
    return ":" + number;
}

} // namespace

bool EnsureDisplay(std::string& why) {
    KeepGraphicsLibrariesLoaded();
    // The initializer runs once, so a failed start is remembered as an empty string and not tried
    // again.
    static std::string display = [] {
        std::string started = StartXvfb();
        if (!started.empty())
            setenv("DISPLAY", started.c_str(), 1);
        return started;
    }();
    if (!display.empty())
        return true;
    const char* existing = std::getenv("DISPLAY");
    if (existing && *existing)
        return true;
    why = "no Xvfb (install the xvfb package, scripts/setup does) and no DISPLAY";
    return false;
}

} // namespace ViewerTest
