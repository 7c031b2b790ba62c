/*
 * Takes a Device through its link states, the routing of incoming messages to components and the
 * guards on outgoing ones, using a manual clock and a link that reaches no broker. A link request
 * takes effect only after a wait in real time, so tests step frames with RunUntil() or LinkedAt()
 * before they expect a linked device. Probe components write what they receive into the shared
 * recorder behind Calls(), which the fixture clears around each test. Outgoing messages are read
 * back from the link's queue, and a refused send is recognised by its logged warning.
 */
#include "device_link/Device.h"
#include "device_link/LinkTestBehaviours.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Nubix {
namespace {

using LinkTest::Calls;
using LinkTest::LedRingProbe;
using LinkTest::ReaderProbe;
using ::testing::ElementsAre;
using Json = nlohmann::json;

// Frame length in seconds, which is also the resolution at which a test can see the link happen.
constexpr double Step = 0.01;

class DeviceTest : public LinkTest::LinkFixture {
protected:
    // Real time from the runtime's clock, which keeps running when timeScale stops game time.
    double Now() { return runtime.clock().Now(); }
    // Frames of 0.01 s until `seconds` of real time have passed since `from`.
    void RunUntil(double from, double seconds) {
        // The small slack absorbs the rounding of many added 0.01 steps; without it, a sum just
        // short of the target would cost one more frame.
        while (Now() < from + seconds - 1e-9)
            Frame(Step);
    }
    // Frames until the device is linked; the real time of that frame.
    std::optional<double> LinkedAt(Device& device, double limit = 1.0) {
        // A device that is already linked returns the current time without running a frame. The
        // limit keeps a link that never comes from looping forever and turns it into an empty
        // result.
        const double start = Now();
        while (!device.linked && Now() < start + limit)
            Frame(Step);
        if (!device.linked)
            return std::nullopt;
        return Now();
    }
};

// ---- link state ----

TEST_F(DeviceTest, LinkTakesEffectAfterTenthOfASecondOfRealTime) {
    Device& device = MakeDevice("Dev", {"A1"});
    runtime.time().timeScale = 0; // game time stands still; the wait is in real time
    Frame(Step);
    const double start = Now();
    device.SetLinkStatus(true);
    EXPECT_FALSE(device.linked);
    EXPECT_TRUE(device.IsLinkPending());
    // Stops one frame short of the 0.1 s wait, where the device must still be unlinked.
    RunUntil(start, 0.09);
    EXPECT_FALSE(device.linked);
    const auto at = LinkedAt(device);
    ASSERT_TRUE(at);
    // The lower bound proves that the wait is not cut short. The upper one allows two frames,
    // because the link can only be noticed at a frame boundary.
    EXPECT_GE(*at - start, 0.1 - 1e-9);
    EXPECT_LT(*at - start, 0.1 + 2 * Step);
    EXPECT_FALSE(device.IsLinkPending());
    runtime.time().timeScale = 1;
}

TEST_F(DeviceTest, SecondLinkRequestWhileLinkedDoesNothing) {
    Device& device = MakeDevice("Dev", {"A1"});
    device.SetLinkStatus(true);
    ASSERT_TRUE(LinkedAt(device));
    device.SetLinkStatus(true);
    EXPECT_FALSE(device.IsLinkPending());
    RunUntil(Now(), 0.3);
    // The single record is the ring probe's OnConnect from the first link; linking again would add
    // a second one.
    EXPECT_EQ(Calls().Calls().size(), 1u);
}

TEST_F(DeviceTest, SecondLinkRequestWhilePendingRestartsTheWait) {
    Device& device = MakeDevice("Dev", {"A1"});
    int connects = 0;
    device.OnConnect.AddListener([&] { ++connects; });
    device.SetLinkStatus(true);
    // Counts from the clock's zero rather than from the request, so the second request is made
    // when the clock reads about 0.05 s.
    RunUntil(0, 0.05);
    const double second = Now();
    device.SetLinkStatus(true);
    // The clock now reads about 0.14 s, past the 0.1 s at which the first request alone would have
    // linked the device.
    RunUntil(second, 0.09);
    EXPECT_FALSE(device.linked) << "the first wait would have ended here";
    const auto at = LinkedAt(device);
    ASSERT_TRUE(at);
    EXPECT_GE(*at - second, 0.1 - 1e-9);
    RunUntil(Now(), 0.3);
    // The extra 0.3 s gives the replaced wait time to fire as well, which would count a second
    // connect.
    EXPECT_EQ(connects, 1);
}

TEST_F(DeviceTest, UnlinkWhilePendingIsIgnoredAndTheLinkStillComes) {
    Device& device = MakeDevice("Dev", {"A1"});
    int disconnects = 0;
    device.OnDisconnect.AddListener([&] { ++disconnects; });
    const double start = Now();
    device.SetLinkStatus(true);
    RunUntil(start, 0.05);
    device.SetLinkStatus(false);
    EXPECT_TRUE(device.IsLinkPending());
    const auto at = LinkedAt(device);
    ASSERT_TRUE(at);
    // Measured from the original request, so the ignored unlink neither cancels the wait nor
    // starts it over.
    EXPECT_LT(*at - start, 0.1 + 2 * Step);
    EXPECT_EQ(disconnects, 0);
}

TEST_F(DeviceTest, LinkAndUnlinkNotifyOwnObjectThenHook) {
    // The component list given here replaces the default one, so the ring has to be named again
    // beside the listener.
    Json object = DeviceObject("Dev", {"A1"}, {"LinkTest.led_ring", "LinkTest.LinkListener"});
    object["children"] =
        Json::array({{{"name", "Child"}, {"components", {{{"type", "LinkTest.rfid_reader"}}}}}});
    // The child has its own reader but no device: it belongs to the parent's device.
    Device& device = LoadDevice(object);
    // The hooks record the linked flag as they see it, to show that it changes before anyone is
    // notified.
    device.OnConnect.AddListener(
        [&] { Calls().Add(std::string("hook.OnConnect linked=") + (device.linked ? "1" : "0")); });
    device.OnDisconnect.AddListener(
        [&] { Calls().Add(std::string("hook.OnDisconnect linked=") + (device.linked ? "1" : "0")); });

    device.SetLinkStatus(true);
    ASSERT_TRUE(LinkedAt(device));
    auto calls = Calls().Calls();
    // Two behaviours on the device's object plus the hook. The child's reader has an OnConnect too
    // and would make it four if the notification went down the tree.
    ASSERT_EQ(calls.size(), 3u);
    // Behaviours on the device's own object, in no particular order, both before the hook.
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 2),
                ::testing::UnorderedElementsAre(::testing::StartsWith("Dev.led_ring.OnConnect linked=1"),
                                                ::testing::StartsWith("Dev.Listener.OnConnect")));
    EXPECT_EQ(calls[2], "hook.OnConnect linked=1");

    Calls().Clear();
    // No frame runs between this call and the check, so the notifications must come from within
    // the call itself.
    device.SetLinkStatus(false);
    calls = Calls().Calls();
    ASSERT_EQ(calls.size(), 3u) << "the unlink is immediate";
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 2),
                ::testing::UnorderedElementsAre(::testing::StartsWith("Dev.led_ring.OnDisconnect linked=0"),
                                                ::testing::StartsWith("Dev.Listener.OnDisconnect")));
    EXPECT_EQ(calls[2], "hook.OnDisconnect linked=0");
}

TEST_F(DeviceTest, PendingLinkEndsWithTheDevice) {
    Device& device = MakeDevice("Dev", {"A1"});
    bool connected = false;
    device.OnConnect.AddListener([&] { connected = true; });
    device.SetLinkStatus(true);
    // The device is not touched after this line; what follows looks only at the local flag and the
    // recorder.
    Engine::Destroy(device.sceneObject());
    RunUntil(Now(), 0.3);
    EXPECT_FALSE(connected);
    EXPECT_TRUE(Calls().Calls().empty());
}

// ---- components ----

TEST_F(DeviceTest, EventsAndValuesReachTheComponentOfTheirType) {
    Json object = DeviceObject("Dev", {"A1"});
    object["children"] =
        Json::array({{{"name", "Child"}, {"components", {{{"type", "LinkTest.rfid_reader"}}}}}});
    Device& device = LoadDevice(object);

    // The device was never linked, yet it routes: incoming messages need no link state. The ring
    // sits on the device's own object and the reader on a child, so the lookup has to cover the
    // tree.
    device.EventMessage("led_ring", "tapped", Payload{'1'});
    device.ValueMessage("rfid_reader", "tag", Payload{'0', 'A'});
    // No component in this tree has the type tone_player or imu.
    device.EventMessage("tone_player", "done", Payload{});
    device.ValueMessage("imu", "x", Payload{});
    EXPECT_THAT(Calls().Calls(),
                ElementsAre("Dev.led_ring.OnEvent(tapped, 1)", "Child.rfid_reader.OnValue(tag, 0A)"));
    EXPECT_TRUE(log.Messages().empty()) << "unknown component types are dropped without a log";

    // The requirement gave the child a device of its own, which the child's component sends through;
    // the parent's device still routes its events and values to it.
    auto* reader = device.sceneObject().FindChild("Child")->GetComponent<ReaderProbe>();
    // Sending and receiving take different routes for this component: device() is the child's own
    // device, while the two messages above reached it through the parent's.
    ASSERT_NE(reader->device(), nullptr);
    EXPECT_EQ(&reader->device()->sceneObject(), device.sceneObject().FindChild("Child"));
    EXPECT_EQ(reader->componentType(), "rfid_reader");
}

TEST_F(DeviceTest, SecondComponentOfATypeIsReportedAndTheFirstStaysIndexed) {
    Json object = DeviceObject("Dev", {"A1"});
    // Extra repeats a type the device's own object already has, and Hidden brings a new type but
    // is inactive, so neither may receive events.
    object["children"] = Json::array(
        {{{"name", "Extra"}, {"components", {{{"type", "LinkTest.led_ring"}}}}},
         {{"name", "Hidden"}, {"active", false}, {"components", {{{"type", "LinkTest.rfid_reader"}}}}}});
    Device& device = LoadDevice(object);
    // The error names both objects, with the path from the root for the rejected one, so that the
    // duplicate can be found in the scene.
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error,
                             "Device on 'Dev' already has a component of type 'led_ring' (on "
                             "'Dev'); the one on 'Dev/Extra' is not indexed"));
    device.EventMessage("led_ring", "e", Payload{});
    // Components on inactive objects are not indexed.
    device.EventMessage("rfid_reader", "e", Payload{});
    // A record starting with Extra would mean that the later component had replaced the first.
    EXPECT_THAT(Calls().Calls(), ElementsAre("Dev.led_ring.OnEvent(e, )"));
}

TEST_F(DeviceTest, ComponentsAddedAfterCreationAreNotIndexed) {
    Device& device = MakeDevice("Dev", {"A1"});
    // The index is built when the object joins the scene, so a component added now exists but gets
    // no messages from the device.
    device.sceneObject().AddComponent<ReaderProbe>();
    device.ValueMessage("rfid_reader", "tag", Payload{});
    EXPECT_TRUE(Calls().Calls().empty());
}

// ---- sending ----

struct GuardCase {
    // One row sets which of three conditions hold before a send: a handler, a device id and a
    // link. Rows that break two at once show which guard is tested first.
    const char* name;
    bool handler;
    std::string id;
    bool link;
    const char* warning; // nullptr: the message is queued
};

class DeviceSendGuardTest : public DeviceTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(DeviceSendGuardTest, GuardsAreTestedInOrder) {
    const GuardCase& c = GetParam();
    Device& device = MakeDevice("Dev", {c.id});
    // Adding the device to the link is what gives it a handler. Linking works without one, so the
    // two can be varied separately.
    if (c.handler)
        link->AddDevice(device);
    if (c.link) {
        device.SetLinkStatus(true);
        ASSERT_TRUE(LinkedAt(device));
    }
    // Drops whatever setup and linking logged, so that the checks below see only the send.
    log.Clear();
    device.SendAction("led_ring", "set_color_all_leds", Payload{'1'});
    const auto queued = link->TakeQueuedMessages();
    if (c.warning == nullptr) {
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].topic, "nubix/" + c.id + "/action/led_ring/set_color_all_leds");
        EXPECT_TRUE(log.Messages().empty());
    } else {
        EXPECT_TRUE(queued.empty());
        // Compares the whole list, so a send that fails two guards must still warn exactly once,
        // about the first.
        EXPECT_EQ(log.Messages(Engine::LogLevel::Warning), std::vector<std::string>{c.warning});
    }
}

// The order shown is handler, then id, then link: with neither handler nor id the warning is about
// the handler, and with an id missing on an unlinked device it is about the id. The lambda turns
// each name into part of the test's name, so names must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(Guards, DeviceSendGuardTest,
                         ::testing::Values(GuardCase{"NoHandler", false, "A1", true, "No MQTT handler"},
                                           GuardCase{"NoHandlerBeatsNoId", false, "", false,
                                                     "No MQTT handler"},
                                           GuardCase{"NoId", true, "", true, "No device id"},
                                           GuardCase{"NoIdBeatsNotLinked", true, "", false, "No device id"},
                                           GuardCase{"NotLinked", true, "A1", false, "Not linked"},
                                           GuardCase{"Sent", true, "A1", true, nullptr}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DeviceTest, PendingDeviceDoesNotSendYet) {
    Device& device = MakeDevice("Dev", {"A1"});
    link->AddDevice(device);
    device.SetLinkStatus(true);
    // A get request passes the same link guard as an action, and a pending link does not satisfy
    // it.
    device.SendGetMessage("led_ring", "color");
    EXPECT_TRUE(link->TakeQueuedMessages().empty());
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "Not linked"));
}

TEST_F(DeviceTest, ComponentSendFormsBuildTopicAndPayload) {
    Device& device = MakeDevice("Dev", {"A1"});
    link->AddDevice(device);
    device.SetLinkStatus(true);
    ASSERT_TRUE(LinkedAt(device));
    auto* ring = device.sceneObject().GetComponent<LedRingProbe>();

    // Contains a zero byte and a byte that is not text, so the payload must travel by length and
    // unconverted.
    ring->SendAction("raw", Payload{0x00, 0xFF});
    ring->SendAction("text", std::string_view("12/34"));
    // A string literal converts to bool more readily than to string_view, so without an overload
    // that takes it as text this would send 1.
    ring->SendAction("literal", "abc");
    ring->SendAction("negative", -12);
    ring->SendAction("zero", 0);
    ring->SendAction("big", 2147483647);
    // Booleans go out as the digits 1 and 0, not as words.
    ring->SendAction("yes", true);
    ring->SendAction("no", false);
    // An action without a value still carries a payload, the digit 0, whereas the get request
    // below carries none.
    ring->SendAction("bare");
    device.SendGetMessage("led_ring", "color");

    struct Expected {
        std::string topic;
        // Empty means that no payload was given, which differs from a payload of zero bytes.
        std::optional<Payload> payload;
    };
    const auto bytes = [](const std::string& text) { return Payload(text.begin(), text.end()); };
    const std::vector<Expected> expected = {
        {"nubix/A1/action/led_ring/raw", Payload{0x00, 0xFF}},
        {"nubix/A1/action/led_ring/text", bytes("12/34")},
        {"nubix/A1/action/led_ring/literal", bytes("abc")},
        {"nubix/A1/action/led_ring/negative", bytes("-12")},
        {"nubix/A1/action/led_ring/zero", bytes("0")},
        {"nubix/A1/action/led_ring/big", bytes("2147483647")},
        {"nubix/A1/action/led_ring/yes", bytes("1")},
        {"nubix/A1/action/led_ring/no", bytes("0")},
        {"nubix/A1/action/led_ring/bare", bytes("0")},
        // No payload: the link publishes its no-payload byte.
        {"nubix/A1/get/led_ring/color", std::nullopt},
    };
    const auto queued = link->TakeQueuedMessages();
    // Must stop the test on a mismatch, since the loop below indexes the queue by the expected
    // count.
    ASSERT_EQ(queued.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(queued[i].topic, expected[i].topic);
        EXPECT_EQ(queued[i].payload, expected[i].payload) << expected[i].topic;
    }
}

// Builds its own runtime rather than using the fixture because the mode is chosen at construction;
// the types therefore have to be registered here too.
TEST(DeviceEditModeTest, ComponentsSendNothingWhileTheSceneIsEdited) {
    Engine::LogCapture capture;
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>(), Engine::Runtime::Mode::Edit);
    Nubix::RegisterDeviceLinkTypes();
    Engine::TypeRegistry::Register<LedRingProbe>();
    auto link = MQTTHandler::CreateOffline();
    Engine::SceneObject& object = runtime.scene().CreateObject("Dev");
    // Adding the probe also brings in the Device it requires, which is why the next line can
    // dereference the lookup without a check.
    auto& ring = object.AddComponent<LedRingProbe>();
    Device& device = *object.GetComponent<Device>();
    Engine::TypeRegistry::SetField(device, "deviceId", "A1");
    link->AddDevice(device);
    // Sets the flag directly to skip the wait. With handler, id and link in place, edit mode is
    // the only thing left that can hold the message back.
    device.linked = true;
    ring.SendAction("bare");
    EXPECT_TRUE(link->TakeQueuedMessages().empty());
    // The send is dropped silently, unlike the guards of a running scene, which log a warning.
    EXPECT_TRUE(capture.Messages(Engine::LogLevel::Warning).empty());
}

TEST_F(DeviceTest, DeviceOutlivingItsLinkHasNoHandler) {
    Device& device = MakeDevice("Dev", {"A1"});
    link->AddDevice(device);
    EXPECT_EQ(device.GetMQTTHandler(), link.get());
    // Destroys the link while the device still exists. The device must then report no handler
    // rather than keep a pointer to the destroyed one.
    link.reset();
    EXPECT_EQ(device.GetMQTTHandler(), nullptr);
    // Set by hand so that the missing handler is the only condition that fails.
    device.linked = true;
    device.SendAction("led_ring", "x", Payload{});
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "No MQTT handler"));
}

// ---- identity ----

TEST_F(DeviceTest, IdentityAccessorsAndText) {
    Device& device = MakeDevice("Dev", {"A1", "", "pocket"});
    // An empty name keeps its place between the commas, so the position still tells id, name and
    // type apart.
    EXPECT_EQ(device.ToString(), "[A1, , pocket]");
    EXPECT_FALSE(device.IsUsingDeviceName());
    // Setting a name also switches on pairing by name, which was off until here; the flag can be
    // cleared on its own afterwards.
    device.SetDeviceName("south");
    EXPECT_TRUE(device.IsUsingDeviceName());
    EXPECT_EQ(device.GetDeviceName(), "south");
    EXPECT_EQ(device.ToString(), "[A1, south, pocket]");
    device.SetUseDeviceName(false);
    EXPECT_FALSE(device.useDeviceName);
    // Replaces the id and requests the link in one call. The usual wait applies, so the device is
    // pending and not yet linked.
    device.LinkDevice("B7");
    EXPECT_EQ(device.GetDeviceId(), "B7");
    EXPECT_TRUE(device.IsLinkPending());
}

} // namespace
} // namespace Nubix
