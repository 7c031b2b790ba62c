/*
 * Checks NubixManager's registration, queries, hooks, shutdown and settings without a broker. Most
 * tests load a scene whose settings point at a port that refuses connections, then read the
 * outcome from the manager's lists and the captured log, where a refused publish leaves a warning.
 * Others replace the link through the static factory, which stays in force until it is cleared, so
 * each test that sets a hook resets it. Link state is driven directly through the devices, with
 * frames run in between.
 */
#include "device_link/NubixManager.h"
#include "device_link/LogWait.h"
#include "device_link/LoopbackPort.h"
#include "device_link/ManagerFixture.h"
#include "device_link/Settings.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/support/Errors.h"
#include "engine/core/objects/Scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Nubix {
namespace {

using LinkTest::LedRingProbe;
using LinkTest::LoopbackPort;
using ::testing::ElementsAre;
using Json = nlohmann::json;

// Each immediate request for announcements is refused and logs this line once, so counting it
// counts the requests.
constexpr const char* AnnounceWarning =
    "Not connected to the broker, message not sent: nubix/all_devices/are_you_connected";

// The manager's link points at a loopback port that refuses connections: nothing leaves the machine and
// immediate publishes show up as warnings naming their topic.
class NubixManagerTest : public LinkTest::ManagerFixture {
protected:
    // The link goes before the port it was refused by.
    ~NubixManagerTest() override { runtime.CloseScene(); }

    std::string ClosedSettings() { return WriteSettings({{"host", "127.0.0.1"}, {"port", closed.Port()}}); }

    // Keeps the order of the list, because the tests compare registration order as well as
    // content.
    std::vector<std::string> Names(const std::vector<Engine::Ref<Device>>& devices) {
        std::vector<std::string> names;
        for (const auto& d : devices)
            names.push_back(d->name());
        return names;
    }
    // A component's name() is that of its scene object, so the result tells which devices the
    // components sit on.
    template <class T> std::vector<std::string> Owners(const std::vector<Engine::Ref<T>>& components) {
        std::vector<std::string> names;
        for (const auto& c : components)
            names.push_back(c->name());
        return names;
    }
    // Runs 0.2 s of game time in steps of 0.01 before checking the state. The ASSERT ends only
    // this helper: after a failure the calling test carries on.
    void LinkNow(Device& device) {
        device.SetLinkStatus(true);
        RunFor(0.2, 0.01);
        ASSERT_TRUE(device.linked);
    }

    LoopbackPort closed{LoopbackPort::Mode::Closed};
};

TEST_F(NubixManagerTest, SceneWithoutDevicesStillCreatesTheLink) {
    NubixManager& manager = LoadManager(ClosedSettings());
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info,
                             "Creating MQTTHandler 127.0.0.1:" + std::to_string(closed.Port())));
    ASSERT_NE(manager.GetMQTTHandler(), nullptr);
    EXPECT_EQ(manager.GetMQTTHandler()->Host(), "127.0.0.1");
    EXPECT_EQ(manager.GetMQTTHandler()->Port(), closed.Port());
    // With no devices the answer is true, so true does not mean that at least one device is
    // present.
    EXPECT_TRUE(manager.AllDevicesConnected());
    EXPECT_TRUE(manager.GetConnectedDevices().empty());
    EXPECT_TRUE(manager.GetDevices().empty());
}

TEST_F(NubixManagerTest, RegistersTheSceneDevicesOnCreation) {
    NubixManager& manager =
        LoadManager(ClosedSettings(),
                    Json::array({DeviceObject("D1", {"A1", "", "pocket"}),
                                 DeviceObject("D2", DeviceSetup::ByName("north")), DeviceObject("D3", {"A3"})}));
    // The manager is the first object in the scene, yet it finds the devices listed after it and
    // keeps their scene order.
    EXPECT_THAT(Names(manager.GetDevices()), ElementsAre("D1", "D2", "D3"));
    // The link's own order puts the device that pairs by name in front.
    EXPECT_THAT(Names(manager.GetMQTTHandler()->GetDeviceList()), ElementsAre("D2", "D1", "D3"));
    for (const auto& d : manager.GetDevices())
        EXPECT_EQ(d->GetMQTTHandler(), manager.GetMQTTHandler());
    // The criteria are logged as id, name, type, with unset ones left blank: ByName("north") gives
    // "[, north, ]". The connected topic has another order: id, type, name.
    for (const std::string line : {"[A1, , pocket]", "[, north, ]", "[A3, , ]"})
        EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, line)) << line;
    EXPECT_FALSE(log.Contains(AnnounceWarning)) << "registration on creation asks for no announcements";
    EXPECT_FALSE(manager.AllDevicesConnected());
}

// How an app applies its broker options: the change is made before the link, which is made from it.
TEST_F(NubixManagerTest, SettingsOverrideChangesTheSettingsBeforeTheLinkIsMade) {
    std::string hostSeen;
    int portSeen = 0;
    // The hook is static and applies to every manager loaded until it is cleared.
    NubixManager::SetSettingsOverride([](Settings& settings) {
        settings.host = "127.0.0.2";
        settings.port = 18830;
    });
    // An offline link is enough here: the test needs only the settings handed to the factory, and
    // the changed address is never dialled.
    NubixManager::SetLinkFactory([&](const Settings& settings) {
        hostSeen = settings.host;
        portSeen = settings.port;
        return MQTTHandler::CreateOffline();
    });
    LoadManager(ClosedSettings(), Json::array());
    // Both hooks are cleared before the checks. The factory captures locals by reference and must
    // not outlive this test.
    NubixManager::SetLinkFactory({});
    NubixManager::SetSettingsOverride({});
    EXPECT_EQ(hostSeen, "127.0.0.2");
    EXPECT_EQ(portSeen, 18830);
}

TEST_F(NubixManagerTest, LinkFactoryMakesTheLinkThatArrivalsReachTheDevicesThrough) {
    // Only the address is kept and it is read after loading, so the test relies on the settings
    // object outliving the factory call.
    const Settings* seen = nullptr;
    NubixManager::SetLinkFactory([&seen](const Settings& settings) {
        seen = &settings;
        return MQTTHandler::CreateOffline();
    });
    NubixManager& manager = LoadManager(ClosedSettings(), Json::array({DeviceObject("D1", {"A1"})}));
    // Clearing the factory affects later managers only; the link already made stays in use.
    NubixManager::SetLinkFactory({});
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->port, closed.Port());
    MQTTHandler* managerLink = manager.GetMQTTHandler();
    ASSERT_NE(managerLink, nullptr);
    EXPECT_EQ(managerLink->Host(), "")
        << "the factory's offline link, not a connection to the settings' address";
    Device& device = *manager.GetDevices().at(0);
    EXPECT_EQ(device.GetMQTTHandler(), managerLink);

    // The manager pumps its link every frame: an announcement handed to it pairs the device.
    managerLink->HandleMQTTMessage("nubix/connected/A1", {});
    RunFor(0.2, 0.01);
    EXPECT_TRUE(device.linked);

    // A factory that makes no link leaves the manager without one, as a failed creation does.
    NubixManager::SetLinkFactory([](const Settings&) { return nullptr; });
    // Loaded through LoadScene rather than LoadManager, whose manager object always takes the
    // default name "GM".
    NubixManager& linkless = *LoadScene({{"objects", {ManagerObject(ClosedSettings(), "GM2")}}})
                                  .at(0)
                                  ->GetComponent<NubixManager>();
    NubixManager::SetLinkFactory({});
    EXPECT_EQ(linkless.GetMQTTHandler(), nullptr);
}

TEST_F(NubixManagerTest, AddDeviceRegistersOnceAndAsksForAnnouncements) {
    NubixManager& manager = LoadManager(ClosedSettings(), Json::array({DeviceObject("D1", {"A1"})}));
    Device& known = *manager.GetDevices().at(0);
    // The device was registered when the scene loaded, so adding it again neither asks for
    // announcements nor lists it twice.
    manager.AddDevice(known);
    EXPECT_FALSE(log.Contains(AnnounceWarning));
    EXPECT_EQ(manager.GetMQTTHandler()->GetDeviceList().size(), 1u);

    // Loaded after the manager made its registrations, so only AddDevice can bring this device in.
    Device& later = LoadDevice(DeviceObject("Later", {"B2"}));
    manager.AddDevice(later);
    EXPECT_THAT(Names(manager.GetDevices()), ElementsAre("D1", "Later"));
    EXPECT_EQ(later.GetMQTTHandler(), manager.GetMQTTHandler());
    // Published at once, in the same call (here refused, as nothing is connected).
    EXPECT_EQ(log.Count(AnnounceWarning), 1u);
    // The second add changes nothing: the warning count stays at 1 and the link still holds two
    // devices.
    manager.AddDevice(later);
    EXPECT_EQ(log.Count(AnnounceWarning), 1u);
    EXPECT_EQ(manager.GetMQTTHandler()->GetDeviceList().size(), 2u);
}

TEST_F(NubixManagerTest, QueriesFollowLinkStateInRegistrationOrder) {
    // The empty third argument leaves D3 without components, so it can be linked and still be
    // absent from a component query.
    NubixManager& manager =
        LoadManager(ClosedSettings(), Json::array({DeviceObject("D1", {"A1"}), DeviceObject("D2", {"A2"}),
                                                   DeviceObject("D3", {"A3"}, {})}));
    auto devices = manager.GetDevices();
    // D1 and D3 are linked and D2 is not, which separates the link filter from the component
    // filter in the queries below.
    LinkNow(*devices[0]);
    LinkNow(*devices[2]);

    EXPECT_THAT(Names(manager.GetConnectedDevices()), ElementsAre("D1", "D3"));
    EXPECT_FALSE(manager.AllDevicesConnected());
    // D3 carries no ring.
    EXPECT_THAT(Owners(manager.GetDevicesWithComponent<LedRingProbe>()), ElementsAre("D1"));
    // Passing false drops the link condition, so the unlinked D2 appears; D3 is still left out for
    // want of the component.
    EXPECT_THAT(Owners(manager.GetDevicesWithComponent<LedRingProbe>(false)), ElementsAre("D1", "D2"));

    // Lists are copies.
    devices.clear();
    // Clearing the local list must not empty the manager's own.
    EXPECT_EQ(manager.GetDevices().size(), 3u);

    LinkNow(*manager.GetDevices()[1]);
    EXPECT_THAT(Owners(manager.GetDevicesWithComponent<LedRingProbe>()), ElementsAre("D1", "D2"));
    EXPECT_TRUE(manager.AllDevicesConnected());
    // A destroyed device is no longer listed and no longer keeps the others from counting as connected.
    Engine::Destroy(manager.GetDevices()[1]->sceneObject());
    // Destruction takes effect at the end of a frame, so the list still holds D2 until this one
    // has run.
    Frame();
    // The list has closed up: index 0 is still D1, but index 1 is now D3.
    manager.GetDevices()[0]->SetLinkStatus(false);
    EXPECT_THAT(Names(manager.GetDevices()), ElementsAre("D1", "D3"));
    EXPECT_FALSE(manager.AllDevicesConnected());
    LinkNow(*manager.GetDevices()[0]);
    // Two linked devices remain and D2 no longer counts, so linking D1 again is enough.
    EXPECT_TRUE(manager.AllDevicesConnected());
}

TEST_F(NubixManagerTest, DestroyShutsTheLinkDownAndLogsTheRunningTime) {
    NubixManager& manager = LoadManager(ClosedSettings(), Json::array({DeviceObject("D1", {"A1"})}));
    Device& device = *manager.GetDevices().at(0);
    RunFor(1.5, 0.02);
    // Drops what was logged while loading and running, so the positions compared below come from
    // the shutdown alone.
    log.Clear();
    // Destroyed at the end of the next frame: 1.52 s of game time.
    Engine::Destroy(manager.sceneObject());
    Frame(0.02);
    // The quit message is attempted first (refused here: nothing is connected), then the link goes.
    const auto lines = log.Messages();
    // Gives the line's index, or the number of lines when it is missing.
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const auto quit =
        at("Not connected to the broker, message not sent: " + std::string(NubixManager::QuitTopic));
    const auto shutdown = at("Shutting down MQTTHandler");
    const auto ending = at("Application ending after 1.52 seconds");
    // Checking that the last line exists covers all three. A missing quit or shutdown line would
    // get the index lines.size(), which is greater than ending, and one of the two comparisons
    // below would fail.
    ASSERT_LT(ending, static_cast<long>(lines.size())) << ::testing::PrintToString(lines);
    EXPECT_LT(quit, shutdown);
    EXPECT_LT(shutdown, ending);
    EXPECT_EQ(log.Count("Application ending after 1.52 seconds"), 1u);
    // Both exit lines are already there after the one frame, without further waiting.
    EXPECT_TRUE(log.Contains("Exiting send thread"));
    EXPECT_TRUE(log.Contains("Exiting connect thread"));
    // The device outlives the manager, so its pointer must be cleared when the link goes or it
    // would dangle.
    EXPECT_EQ(device.GetMQTTHandler(), nullptr);
}

TEST_F(NubixManagerTest, MissingSettingsIsAnErrorNamingTheObjectAndTheManagerStaysUnusable) {
    // An empty path makes ManagerObject leave the settings field out altogether, rather than name
    // an asset that does not exist.
    NubixManager& manager = LoadManager("", Json::array({DeviceObject("D1", {"A1"})}));
    const auto errors = log.Messages(Engine::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("NubixManager on 'GM' has no settings asset"), std::string::npos) << errors[0];
    EXPECT_EQ(manager.GetMQTTHandler(), nullptr);
    EXPECT_FALSE(log.Contains("Starting connect thread"));

    Device& later = LoadDevice(DeviceObject("Later", {"B2"}));
    // Adding a device without a link must not throw, and the device simply gets no link either.
    manager.AddDevice(later);
    EXPECT_EQ(later.GetMQTTHandler(), nullptr);
    Frames(3);
    log.Clear();
    runtime.CloseScene();
    EXPECT_FALSE(log.Contains("Shutting down MQTTHandler"));
    // The running time is logged even when there was no link to shut down, and only once.
    EXPECT_EQ(LinkTest::LinesStartingWith(log, "Application ending after ").size(), 1u);
}

TEST_F(NubixManagerTest, SettingsAssetDefaultsAndLimits) {
    // Read only: a link is never created from the default address.
    auto defaults = runtime.assets().Load<Settings>(WriteSettings(Json::object(), "defaults"));
    // With no fields in the asset, the defaults of Settings remain.
    EXPECT_EQ(defaults->host, "192.168.4.1");
    EXPECT_EQ(defaults->port, 1883);
    // These are the nearest values outside the valid TCP port range of 1 to 65535. Each gets its
    // own file, port0.json and port65536.json, so no load can be answered from an earlier asset.
    for (int port : {0, 65536}) {
        EXPECT_THROW(
            runtime.assets().Load<Settings>(WriteSettings({{"port", port}}, "port" + std::to_string(port))),
            Engine::LoadError)
            << port;
    }
    // A value of the wrong type fails the load instead of falling back to the default host.
    EXPECT_THROW(runtime.assets().Load<Settings>(WriteSettings({{"host", 5}}, "badhost")), Engine::LoadError);
}

} // namespace
} // namespace Nubix
