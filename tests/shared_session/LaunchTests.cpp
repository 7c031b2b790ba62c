/*
 * Drives the launcher and the lobby through real session starts on loopback and checks the log,
 * the manager's role, the scene and the stored preferences. The fixture supplies the peers, the
 * captured log, the preference store and the list of device addresses that the tests replace.
 * Tests set preferences and addresses before a peer's first step, because the lobby and the
 * automatic launch act on them there. A peer is passed to Forget before it is destroyed ahead of
 * the test's end.
 */
#include "SessionFixture.h"

#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

#include <fstream>
#include <sstream>

using namespace Engine;
using namespace SessionTesting;
using Networking::LobbyManager;
using Networking::StartType;

namespace {

class Launch : public SessionFixture {
protected:
    static std::string FieldText(SessionPeer& p) {
        return p.runtime.scene().Find("Lobby/ServerUrl")->GetComponent<InputField>()->text;
    }
    static std::string IpText(SessionPeer& p) {
        return p.runtime.scene().Find("Lobby/MyIp")->GetComponent<Text>()->text;
    }
    // Reads the file from disk, not the store in memory, so it shows what was really written. A
    // missing file gives an empty string.
    std::string SavedPreferences() const {
        std::ifstream in(dir / "preferences.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Shown means that the lobby, its direct children and the right ray are all active; one
    // inactive child is enough for false.
    static bool PanelShown(SessionPeer& p) {
        SceneObject* lobby = p.runtime.scene().Find("Lobby", true);
        for (SceneObject* child : lobby->children())
            if (!child->activeSelf())
                return false;
        return lobby->activeSelf() && p.runtime.scene().Find("RightRay", true)->activeSelf();
    }
    // Not the plain opposite of PanelShown: the lobby object itself must stay active while its
    // children and the ray are off. A half-hidden panel fails both checks.
    static bool PanelHidden(SessionPeer& p) {
        SceneObject* lobby = p.runtime.scene().Find("Lobby", true);
        for (SceneObject* child : lobby->children())
            if (child->activeSelf())
                return false;
        return lobby->activeSelf() && !p.runtime.scene().Find("RightRay", true)->activeSelf();
    }
};

TEST_F(Launch, LogsEachLaunchAndShutsTheRunningSessionDownFirst) {
    auto peer = NewPeer();
    ASSERT_TRUE(peer->launcher->LaunchPlayerAs(StartType::Host));
    auto infos = log.Messages(LogLevel::Info);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Launching player as 'Host'"), infos.end());
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Server URL: 127.0.0.1"), infos.end());
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Player launched successfully as Host"), infos.end());
    // The id is kept as a number because the holder it came from goes away with the first session.
    uint32_t firstHolder = peer->Holder()->NetworkObjectId();

    // Again, as a pure server: the host session ends first (its avatar and table go), a new table comes.
    ASSERT_TRUE(peer->launcher->LaunchPlayerAs(StartType::Server));
    EXPECT_TRUE(peer->manager->IsServer());
    // A host counts as a server too, so IsServer alone would not tell the second launch from the
    // first.
    EXPECT_FALSE(peer->manager->IsHost());
    peer->runtime.Step(0.02);
    EXPECT_EQ(peer->runtime.scene().FindObjectsWithTag("TableHolder").size(), 1u);
    ASSERT_TRUE(peer->Holder());
    EXPECT_NE(peer->Holder()->NetworkObjectId(), firstHolder);
    EXPECT_EQ(peer->runtime.scene().Find("Player", true), nullptr);
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());
}

TEST_F(Launch, AStartTheManagerRefusesIsLoggedAndReturnsFalse) {
    auto peer = NewPeer();
    peer->launcher->SetServerUrl("not an address");
    EXPECT_FALSE(peer->launcher->LaunchPlayerAs(StartType::Client));
    EXPECT_TRUE(Logged(LogLevel::Error, "Failed to launch player as Client"));
    EXPECT_FALSE(peer->manager->IsListening());
}

TEST_F(Launch, MissingComponentsStopTheLauncherBeforeItsFirstFrame) {
    struct Case {
        const char* what;
        bool manager;
        const char* message;
    };
    for (const Case& c : {Case{"no network manager", false, "the NetworkManager component is missing"},
                          Case{"no transport", true, "the UdpTransport component is missing"}}) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a message logged by the first cannot satisfy the check in the
        // second.
        log.Clear();
        Runtime runtime{std::make_unique<ManualClock>()};
        auto& object = runtime.scene().CreateObject("Launcher");
        if (c.manager) {
            // The manager requires a transport; take it away again.
            object.AddComponent<NetworkManager>();
            Destroy(*object.GetComponent<UdpTransport>());
            runtime.Step(0.02);
        }
        auto& launcher = object.AddComponent<Networking::PlayerLauncher>();
        // With automatic launch on, a working launcher would log \"Launching player\" in the step
        // below; the absence of that line shows that it stopped earlier.
        launcher.automaticallyLaunch = true;
        runtime.Step(0.02);
        EXPECT_TRUE(Logged(LogLevel::Error, c.message));
        EXPECT_FALSE(Logged(LogLevel::Info, "Launching player"));
    }
}

TEST_F(Launch, AutomaticLaunchHostsWhenTheConfiguredAddressIsThisDevicesOwn) {
    struct Case {
        const char* what;
        std::vector<Utils::NetworkingUtils::ResolvedAddress> device;
        bool host;
    };
    const Case cases[] = {
        {"own address, after an IPv6 one", {{false, "::1"}, {true, "127.0.0.1"}}, true},
        {"another address", {{true, "127.0.0.2"}, {true, "127.0.0.1"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addresses = c.device;
        auto peer = NewPeer();
        peer->launcher->automaticallyLaunch = true;
        // Server is what the launcher falls back to, so a host can only come from the address
        // match, and IsHost tells the two outcomes apart.
        peer->launcher->nonEditorStartType = StartType::Server;
        peer->runtime.Step(0.02);
        EXPECT_EQ(peer->launcher->hostIP(), "127.0.0.1");
        EXPECT_TRUE(peer->manager->IsServer());
        EXPECT_EQ(peer->manager->IsHost(), c.host);
        Forget(peer.get());
    }
    // The configured address is compared only when one is set; without any IPv4 the launch fails.
    addresses = {{false, "::1"}};
    auto none = NewPeer();
    none->launcher->automaticallyLaunch = true;
    none->runtime.Step(0.02);
    EXPECT_TRUE(Logged(LogLevel::Error, "No network adapters with an IPv4 address in the system!"));
    EXPECT_FALSE(none->manager->IsListening());
}

// Picks from a list of addresses as text; nothing is bound or contacted.
TEST_F(Launch, FirstIPv4AddressInResolverOrder) {
    using Utils::NetworkingUtils;
    EXPECT_EQ(NetworkingUtils::FirstIPv4({{false, "fe80::1"}, {true, "10.0.0.7"}, {true, "127.0.0.1"}}),
              "10.0.0.7");
    // A list with only IPv6 entries fails in the same way as an empty one: by an exception, not an
    // empty string.
    EXPECT_THROW(NetworkingUtils::FirstIPv4({{false, "::1"}}), EngineError);
    EXPECT_THROW(NetworkingUtils::FirstIPv4({}), EngineError);
}

TEST_F(Launch, TheLobbyTrimsTheAddressAndRemembersItOnlyAfterAClientLaunchSucceeds) {
    // Differs from the address launched later, so the checks can tell a kept value from a newly
    // stored one.
    prefs.SetString(LobbyManager::LastServerUrlPrefKey, "127.0.0.9");
    auto host = Start(StartType::Host);
    auto client = NewPeer();
    // The host's port is known only once it is bound, so the client is given it before launching.
    client->transport->SetPort(host->transport->boundPort());
    client->runtime.Step(0.02);
    EXPECT_EQ(FieldText(*client), "127.0.0.9");
    EXPECT_EQ(IpText(*client), "My IP: 127.0.0.1");
    EXPECT_TRUE(client->lobby->isUIShown());

    // A launch that fails leaves the panel and the stored address alone.
    client->runtime.scene().Find("Lobby/ServerUrl")->GetComponent<InputField>()->text = "  no such host ";
    // Called without an argument, LaunchClient takes the field's text. The transport ends up with
    // \"no such host\": the outer spaces go and the inner ones stay.
    client->Call([&] { client->lobby->LaunchClient(); });
    EXPECT_EQ(client->transport->address(), "no such host");
    EXPECT_EQ(prefs.GetString(LobbyManager::LastServerUrlPrefKey), "127.0.0.9");
    EXPECT_TRUE(PanelShown(*client));

    // Here the address comes as an argument, and tabs and newlines are trimmed as well as spaces.
    // The preference and the panel are checked before the connection is up, so both change on a
    // successful start, not on a completed join.
    client->Call([&] { client->lobby->LaunchClient(" \t127.0.0.1  \n"); });
    EXPECT_EQ(client->transport->address(), "127.0.0.1");
    EXPECT_EQ(prefs.GetString(LobbyManager::LastServerUrlPrefKey), "127.0.0.1");
    EXPECT_FALSE(client->lobby->isUIShown());
    EXPECT_TRUE(PanelHidden(*client));
    ASSERT_TRUE(PumpUntil([&] { return client->manager->IsConnectedClient(); }));

    // The store is written when the lobby goes.
    Forget(client.get());
    // The peer has to be destroyed before the file is read, since that is when the lobby writes
    // the store.
    client.reset();
    EXPECT_NE(SavedPreferences().find("\"lastServerUrl\": \"127.0.0.1\""), std::string::npos)
        << SavedPreferences();
}

TEST_F(Launch, HostingFromTheLobbyHidesThePanelAndLeavesTheStoredAddress) {
    prefs.SetString(LobbyManager::LastServerUrlPrefKey, "127.0.0.9");
    auto peer = NewPeer();
    peer->runtime.Step(0.02);
    peer->Call([&] { peer->lobby->LaunchHost(); });
    EXPECT_TRUE(peer->manager->IsHost());
    EXPECT_TRUE(PanelHidden(*peer));
    // Hosting uses no remote address, so the one remembered for joining must survive it.
    EXPECT_EQ(prefs.GetString(LobbyManager::LastServerUrlPrefKey), "127.0.0.9");
}

TEST_F(Launch, WithoutAnIPv4AddressTheLobbyStillFillsTheAddressField) {
    prefs.SetString(LobbyManager::LastServerUrlPrefKey, "127.0.0.9");
    // An empty list makes the address lookup fail. The field must be filled all the same, while
    // the IP text stays blank.
    addresses = {};
    auto peer = NewPeer();
    peer->runtime.Step(0.02);
    EXPECT_EQ(FieldText(*peer), "127.0.0.9");
    EXPECT_EQ(IpText(*peer), "");
    EXPECT_TRUE(Logged(LogLevel::Error, "No network adapters with an IPv4 address in the system!"));
    // The lobby still works and still saves what a launch stored.
    auto host = Start(StartType::Host);
    peer->transport->SetPort(host->transport->boundPort());
    peer->Call([&] { peer->lobby->LaunchClient("127.0.0.1"); });
    ASSERT_TRUE(peer->manager->IsClient());
    Forget(peer.get());
    // Destroying the peer triggers the save, which must still happen although the address lookup
    // failed at startup.
    peer.reset();
    EXPECT_NE(SavedPreferences().find("\"lastServerUrl\": \"127.0.0.1\""), std::string::npos)
        << SavedPreferences();
}

} // namespace
