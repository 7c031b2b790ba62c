// The session across processes: a host and a client lumora on 127.0.0.1, with the scene as shipped.
#include "ChildProcess.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using SessionTesting::ChildProcess;
using SessionTesting::FreeLoopbackUdpPort;

const std::string Source = LUMORA_SOURCE_DIR;

// A lumora process with fixed arguments (no outside input reaches the shell), its output read line by line.
class Lumora {
public:
    // The string goes through a shell, so an argument with spaces needs its own quotes.
    explicit Lumora(const std::string& arguments) {
        // Appended in place: GCC 12 sees a false out-of-bounds copy in the chained operator+.
        std::string command = LUMORA_APP_PATH;
        // Joins standard error to the pipe, so a message is found whichever stream it was written
        // to.
        command.append(" ").append(arguments).append(" 2>&1");
        _pipe = ::popen(command.c_str(), "r");
    }
    // Finish sets the pipe to null, so a process already finished is not closed twice. When a
    // failed ASSERT leaves the test early, the process is still drained and waited for here.
    ~Lumora() {
        if (_pipe)
            Finish();
    }
    // Reads until a line contains `part`; false at the end of the output.
    bool WaitFor(const std::string& part) {
        // At most 1023 characters arrive per read, and `part` has to lie within one such piece to
        // be found.
        std::array<char, 1024> line{};
        while (std::fgets(line.data(), line.size(), _pipe)) {
            output += line.data();
            if (std::string(line.data()).find(part) != std::string::npos)
                return true;
        }
        return false;
    }
    // Blocks until the process ends by itself; nothing here stops it, so each run needs arguments
    // that make it quit. Call it once: the pipe is gone afterwards.
    int Finish() {
        // Searching for text that is not expected in the output reads everything up to its end.
        // Without this a talkative process could block on a full pipe or fail writing to a closed
        // one.
        WaitFor("\x01 never");
        int status = ::pclose(_pipe);
        _pipe = nullptr;
        // -1 stands for an end other than a normal exit, so it cannot be mistaken for a real exit
        // code, which is 0 to 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output;

private:
    FILE* _pipe = nullptr;
};

// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa".
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(SessionApp, AHostAndAClientProcessShareTheTableAndTheClientResetsIt) {
    Testing::TempDir dir("lumora-session-app");
    std::ofstream(dir / "client.json") << R"({"steps": [
        {"at": 0.5, "object": "Session", "component": "Networking.ChangeOwnershipRequester",
         "method": "RequestOwnership"},
        {"at": 1.0, "object": "ResetButton", "component": "ResetButton", "method": "Reset"},
        {"at": 1.5, "quit": true}]})";
    const std::string port = std::to_string(FreeLoopbackUdpPort());
    const auto peer = [&](std::vector<std::string> role) {
        std::vector<std::string> arguments = {LUMORA_APP_PATH, "--scene", Source + "/assets/scenes/session.json",
                                              "--port", port};
        arguments.insert(arguments.end(), role.begin(), role.end());
        return arguments;
    };
    // The host runs until the client is done with it, however long a loaded machine (a sanitizer build on
    // two cores) takes to start the client: a host that ends first is a lost connection on the client's side.
    const auto deadline = ChildProcess::Clock::now() + std::chrono::minutes(3);
    ChildProcess host(peer({"--host", "--prefs", (dir / "host.json").string()}));
    ASSERT_TRUE(host.WaitFor("Player launched successfully as Host", deadline)) << host.output;
    ChildProcess client(peer({"--client", " 127.0.0.1 ", "--prefs", (dir / "prefs.json").string(), "--scenario",
                              (dir / "client.json").string()}));
    EXPECT_EQ(client.Finish(deadline), 0) << client.output;
    ASSERT_TRUE(host.WaitFor("NetworkManager: client 1 disconnected", deadline)) << host.output;
    host.Terminate();
    EXPECT_EQ(host.Finish(deadline), 0) << host.output;

    EXPECT_THAT(client.output, HasSubstr("Player launched successfully as Client"));
    EXPECT_THAT(client.output, HasSubstr("NetworkManager: connected as client 1"));
    EXPECT_THAT(host.output, HasSubstr("NetworkManager: client 1 connected from 127.0.0.1:"));
    EXPECT_THAT(host.output, HasSubstr("Server received RequestOwnership"));
    EXPECT_EQ(Count(host.output, "SceneBuilder: table "), 2) << host.output;
    EXPECT_EQ(Count(client.output + host.output, "error: "), 0) << client.output << host.output;
    EXPECT_EQ(Count(client.output + host.output, "warning: "), 0) << client.output << host.output;
    // The lobby stored the trimmed address once the client had started.
    std::ifstream prefs(dir / "prefs.json");
    std::stringstream text;
    text << prefs.rdbuf();
    EXPECT_THAT(text.str(), HasSubstr(R"("lastServerUrl": "127.0.0.1")"));
}

TEST(SessionApp, SessionOptionsThatCannotWorkSayWhy) {
    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    };
    Testing::TempDir dir("lumora-session-options");
    std::string empty = "--scene " + Source + "/assets/scenes/empty.json --frames 1 ";
    std::string session = "--scene " + Source + "/assets/scenes/session.json --frames 1 --prefs " +
                          (dir / "prefs.json").string() + " ";
    // Rows where the options contradict each other or are out of range expect exit code 2. Rows
    // that fail later, on the scene's content or in the transport, expect 1.
    for (const Case& c : {Case{empty + "--port 7000", 2, "--port needs --host, --server or --client"},
                          Case{empty + "--host", 1, "the scene has no Networking.PlayerLauncher"},
                          Case{empty + "--host --client 127.0.0.1", 2, "excludes"},
                          Case{empty + "--server --port 0", 2, "--port"},
                          Case{empty + "--listen 127.0.0.1", 2, "--listen needs --host or --server"},
                          Case{empty + "--client 127.0.0.1 --listen 127.0.0.1", 2, "excludes"},
                          // Reaches the transport in place of the scene's valid address.
                          Case{session + "--host --listen nowhere", 1,
                               "serverListenAddress 'nowhere' is not an IPv4 address"}}) {
        Lumora run(c.args);
        // The exit code is read first because Finish also collects the output that the next check
        // searches.
        EXPECT_EQ(run.Finish(), c.exitCode) << c.args << "\n" << run.output;
        EXPECT_THAT(run.output, HasSubstr(c.message)) << c.args;
    }
}

} // namespace
