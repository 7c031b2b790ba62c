// The session between two network namespaces whose link loses and delays packets (NamespaceLink): first
// a host and a client peer in this process, their sockets made in one namespace each and both run on this
// thread as in the other session tests; then the shipped game, a host and a client `lumora` process in
// the two namespaces, judged by what they print. Needs root and the tools NamespaceLink names; skipped
// where the link cannot be made.
#include "ChildProcess.h"
#include "InNamespace.h"
#include "NamespaceLink.h"
#include "SessionFixture.h"
#include "support/TempDir.h"

#include "shared_session/ChangeOwnershipRequester.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace SessionTesting;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

const NamespaceLink::Faults Faults{.lossPercent = 5, .delayMs = 50, .jitterMs = 10};

// The wire is really there: a round trip takes at least the shortest delay one way. Not both ways: the
// delay tool now and then lets a datagram through early (round trips of 55-63 ms seen under load).
void ExpectDelayed(const NamespaceLink& ns) {
    const double ms = ns.RoundTripMs();
    EXPECT_GE(ms, Faults.delayMs - Faults.jitterMs)
        << "round trip between the namespaces: " << ms << " ms";
}

class NamespaceFaultTests : public SessionFixture {};

TEST_F(NamespaceFaultTests, ClientJoinsTakesTheTableAndResetsItOverALossyDelayedLink) {
    NamespaceLink ns(Faults);
    if (!ns.problem().empty())
        GTEST_SKIP() << "no faulty link between network namespaces here: " << ns.problem();
    SCOPED_TRACE(ns.Describe());
    ExpectDelayed(ns);

    auto host = NewPeer();
    host->transport->SetConnectionData(NamespaceLink::HostAddress, 0, NamespaceLink::HostAddress);
    {
        InNamespace in(ns.hostNamespace());
        ASSERT_TRUE(in.entered);
        ASSERT_TRUE(host->launcher->LaunchPlayerAs(Networking::StartType::Host));
    }
    auto client = NewPeer();
    client->transport->SetConnectionData(NamespaceLink::HostAddress, host->transport->boundPort(),
                                         NamespaceLink::ClientAddress);
    {
        InNamespace in(ns.clientNamespace());
        ASSERT_TRUE(in.entered);
        ASSERT_TRUE(client->launcher->LaunchPlayerAs(Networking::StartType::Client));
    }
    ASSERT_TRUE(PumpUntil([&] { return client->manager->IsConnectedClient() && client->Holder(); }, 20));
    const uint32_t clientId = client->manager->LocalClientId();

    client->Call([&] { client->Find<Networking::ChangeOwnershipRequester>()->RequestOwnership(); });
    ASSERT_TRUE(PumpUntil(
        [&] { return host->Holder()->OwnerClientId() == clientId && client->Holder()->IsOwner(); }, 20));
    EXPECT_TRUE(Logged(Engine::LogLevel::Info, "Server received RequestOwnership"));

    const uint32_t oldHolder = host->Holder()->NetworkObjectId();
    client->Call([&] { client->builder->Reset(); });
    ASSERT_TRUE(PumpUntil(
        [&] {
            return host->Holder() && host->Holder()->NetworkObjectId() != oldHolder && client->Holder() &&
                   client->Holder()->NetworkObjectId() == host->Holder()->NetworkObjectId();
        },
        20));
    EXPECT_TRUE(client->manager->IsConnectedClient());
}

std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// The game as players meet it on two machines: a host and a client `lumora` with the shipped session
// scene, the client's scenario taking the table, resetting it and taking the new one.
TEST(NamespaceLumora, AClientProcessJoinsTakesTheTableAndResetsItOverALossyDelayedLink) {
    NamespaceLink ns(Faults);
    if (!ns.problem().empty())
        GTEST_SKIP() << "no faulty link between network namespaces here: " << ns.problem();
    SCOPED_TRACE(ns.Describe());
    ExpectDelayed(ns);
    Testing::TempDir dir("lumora-namespace-app");
    std::ofstream(dir / "client.json") << R"({"steps": [
        {"at": 2.0, "object": "Session", "component": "Networking.ChangeOwnershipRequester",
         "method": "RequestOwnership"},
        {"at": 4.5, "object": "ResetButton", "component": "ResetButton", "method": "Reset"},
        {"at": 7.0, "object": "Session", "component": "Networking.ChangeOwnershipRequester",
         "method": "RequestOwnership"},
        {"at": 9.0, "quit": true}]})";
    const std::string scene = std::string(LUMORA_SOURCE_DIR) + "/assets/scenes/session.json";
    auto inside = [](const std::string& name, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"ip", "netns", "exec", name, LUMORA_APP_PATH, "--scene"});
        return arguments;
    };
    // Both end by themselves (game time); the deadline only bounds a hung run.
    const auto deadline = Clock::now() + std::chrono::seconds(45);
    ChildProcess host(
        inside(ns.hostNamespace(), {scene, "--host", "--listen", NamespaceLink::HostAddress, "--seconds",
                                    "12", "--prefs", (dir / "host.json").string()}));
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.WaitFor("Player launched successfully as Host", deadline)) << host.output;
    ChildProcess client(inside(ns.clientNamespace(), {scene, "--client", NamespaceLink::HostAddress,
                                                      "--prefs", (dir / "prefs.json").string(), "--scenario",
                                                      (dir / "client.json").string()}));
    EXPECT_EQ(client.Finish(deadline), 0) << client.output;
    EXPECT_EQ(host.Finish(deadline), 0) << host.output;

    EXPECT_THAT(client.output, HasSubstr("NetworkManager: connected as client 1"));
    EXPECT_THAT(host.output, HasSubstr(std::string("NetworkManager: client 1 connected from ") +
                                       NamespaceLink::ClientAddress));
    // The first table, then the one the reset built; the client held each in turn.
    const std::vector<std::string> tables = Matches(host.output, R"(SceneBuilder: table ([0-9]+) spawned)");
    ASSERT_EQ(tables.size(), 2u) << host.output;
    EXPECT_NE(tables[0], tables[1]);
    const std::vector<std::string> owned = Matches(client.output, R"(client 1 now owns object ([0-9]+))");
    for (const std::string& table : tables)
        EXPECT_NE(std::find(owned.begin(), owned.end(), table), owned.end())
            << "the client never held table " << table << "\n"
            << client.output;
    EXPECT_EQ(Matches(host.output, "(Server received RequestOwnership)").size(), 2u) << host.output;
    for (const std::string* output : {&host.output, &client.output})
        EXPECT_THAT(*output, Not(HasSubstr("error: "))) << *output;
}

} // namespace
