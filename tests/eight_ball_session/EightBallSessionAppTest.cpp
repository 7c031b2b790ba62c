// Eight-ball across processes: a host and a client lumora on 127.0.0.1 play the shipped session scene with
// the shipped plans, and both show the server's calls, the same ones in the same order.
#include "ChildProcess.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using SessionTesting::ChildProcess;
using SessionTesting::FreeLoopbackUdpPort;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string Source = LUMORA_SOURCE_DIR;

// The referee's calls in a log, in order ("shot 3, Player 2: legal, ...").
std::vector<std::string> Calls(const std::string& log) {
    static const std::regex call(R"(EightBall: (shot \d+, Player \d( \(break\))?: [^\n]*))");
    std::vector<std::string> calls;
    for (std::sregex_iterator it(log.begin(), log.end(), call), end; it != end; ++it)
        calls.push_back((*it)[1]);
    return calls;
}

// Reads until the log holds `calls` calls or the game is over.
bool WaitForCalls(ChildProcess& peer, size_t calls, ChildProcess::Clock::time_point deadline) {
    while (Calls(peer.output).size() < calls && peer.output.find("EightBall: game over") == std::string::npos)
        if (!peer.WaitFor("EightBall: ", deadline))
            return false;
    return true;
}

std::vector<std::string> Peer(const std::string& role, int port, const std::string& plan,
                              const std::string& prefs) {
    std::vector<std::string> args{LUMORA_APP_PATH, "--scene",
                                  Source + "/assets/scenes/eight_ball_session.json"};
    for (const std::string& a : role == "host" ? std::vector<std::string>{"--host"}
                                               : std::vector<std::string>{"--client", "127.0.0.1"})
        args.push_back(a);
    for (const std::string& a :
         {std::string("--port"), std::to_string(port), std::string("--steady"), std::string("--time-scale"),
          std::string("4"), std::string("--seconds"), std::string("600"), std::string("--scenario"),
          Source + "/assets/scenarios/" + plan, std::string("--prefs"), prefs})
        args.push_back(a);
    return args;
}

TEST(EightBallSessionApp, AHostAndAClientPlayAShortGameAndAgreeOnEveryCall) {
    constexpr size_t ShortGame = 6;
    Testing::TempDir dir("lumora-eight-ball-session");
    const int port = FreeLoopbackUdpPort();
    // Generous: a sanitizer build on two loaded cores plays the same shots many times slower.
    const auto deadline = ChildProcess::Clock::now() + std::chrono::minutes(4);

    ChildProcess host(Peer("host", port, "eight_ball_session_host.json", (dir / "host.json").string()));
    ASSERT_TRUE(host.WaitFor("Player launched successfully as Host", deadline)) << host.output;
    ChildProcess client(
        Peer("client", port, "eight_ball_session_client.json", (dir / "client.json").string()));
    ASSERT_TRUE(client.WaitFor("EightBall: a session game", deadline)) << client.output;

    ASSERT_TRUE(WaitForCalls(host, ShortGame, deadline)) << host.output;
    ASSERT_TRUE(WaitForCalls(client, ShortGame, deadline)) << client.output;
    host.Terminate();
    client.Terminate();
    EXPECT_EQ(client.Finish(deadline), 0) << client.output;
    EXPECT_EQ(host.Finish(deadline), 0) << host.output;

    const std::vector<std::string> hostCalls = Calls(host.output), clientCalls = Calls(client.output);
    ASSERT_GE(std::min(hostCalls.size(), clientCalls.size()), 2u) << host.output << client.output;
    const size_t both = std::min(hostCalls.size(), clientCalls.size());
    EXPECT_EQ(std::vector(hostCalls.begin(), hostCalls.begin() + static_cast<long>(both)),
              std::vector(clientCalls.begin(), clientCalls.begin() + static_cast<long>(both)));
    EXPECT_THAT(hostCalls.front(), HasSubstr("shot 1, Player 1 (break)"));

    EXPECT_THAT(host.output, HasSubstr("this peer is Player 1"));
    EXPECT_THAT(client.output, HasSubstr("this peer is Player 2"));
    // Each peer struck its own shots and watched the other player's.
    for (const std::string& call : hostCalls) {
        const std::string shot = call.substr(0, call.find(','));
        const ChildProcess& watcher = call.find(", Player 2") != std::string::npos ? host : client;
        EXPECT_THAT(watcher.output, HasSubstr("watching " + shot + ":")) << call;
    }
    for (const ChildProcess* peer : {&host, &client}) {
        EXPECT_THAT(peer->output, Not(HasSubstr("error: "))) << peer->output;
        EXPECT_THAT(peer->output, Not(HasSubstr("refused"))) << peer->output;
    }
}

} // namespace
