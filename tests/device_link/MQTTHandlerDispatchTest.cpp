/*
 * Feeds topics to an MQTTHandler and checks which registered Device each one pairs, unlinks or
 * reaches with an event. The order of registration and the setup (id, name or type) shape the list
 * that pairing and look-up walk, and the expected trace lines show which comparisons were made and
 * where they stopped. A test usually delivers one message, calls Settle so the delayed link can
 * complete, and then reads `linked`; where several messages must be handled together, they are
 * queued with HandleMQTTMessage and drained by one Update. The captured log and the recorded
 * behaviour calls build up through a test, so steps clear them before checking only what follows.
 */
#include "device_link/Device.h"
#include "device_link/LinkTestBehaviours.h"
#include "device_link/MQTTHandler.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Nubix {
namespace {

using LinkTest::Calls;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Pairing and routing on the main thread, fed as the client's thread would feed them.
class DispatchTest : public LinkTest::LinkFixture {
protected:
    // The order of calls matters: AddDevice places the device in the list that pairing and look-up
    // search, and a device pairing by name goes to the front. The returned reference is what the
    // tests inspect after messages arrive.
    Device& Register(const std::string& objectName, const DeviceSetup& setup) {
        Device& device = MakeDevice(objectName, setup);
        link->AddDevice(device);
        return device;
    }
    // Lets pending links finish.
    void Settle() { RunFor(0.2, 0.01); }
    // The pairing's own trace of the messages delivered since the log was cleared, in order; other lines
    // (what was received, the link's own news) are not the pairing's and may come and go.
    std::vector<std::string> Lines() {
        // Compared as prefixes, so the ids, names and types that follow do not matter here. A new
        // pairing message has to be added to this list; otherwise Lines() leaves it out and a test
        // that expects no lines still passes.
        static const char* const trace[] = {"New Device detected: ",  "Found object without link!",
                                            "Device is using name! ", "Device is using type! ",
                                            "Already linked: ",       "Id connect!",
                                            "Name connect!",          "Type connect!",
                                            "Link not possible!",     "Invalid message",
                                            "Unknown device message:"};
        std::vector<std::string> lines;
        // rfind with position 0 matches only at the very start of a message, so a prefix that
        // turns up further inside a line does not count.
        for (const auto& m : log.Messages())
            for (const char* prefix : trace)
                if (m.rfind(prefix, 0) == 0) {
                    lines.push_back(m);
                    // One message gives at most one line, even if a second prefix would fit it
                    // too.
                    break;
                }
        return lines;
    }
    // Front to back, which is the order that decides between two devices fitting the same message.
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (const auto& d : link->GetDeviceList())
            names.push_back(d->name());
        return names;
    }
};

// Traced through the four calls: [Plain1], then [Named1, Plain1], then [Named1, Plain1, Plain2],
// then [Named2, Named1, Plain1, Plain2]. Name devices therefore end up in reverse order of
// registration, while the others keep theirs.
TEST_F(DispatchTest, DevicesPairingByNameStandInFront) {
    Register("Plain1", {"A1"});
    Register("Named1", DeviceSetup::ByName("north"));
    Register("Plain2", {"A2"});
    Register("Named2", DeviceSetup::ByName("south"));
    EXPECT_THAT(Order(), ElementsAre("Named2", "Named1", "Plain1", "Plain2"));
    // Registering also gives the device its handler.
    EXPECT_EQ(link->GetDeviceList()[0]->GetMQTTHandler(), link.get());
}

TEST_F(DispatchTest, PairsById) {
    Device& first = Register("First", {"X9"});
    Device& target = Register("Target", {"A1"});
    Deliver("nubix/connected/A1/pocket/south");
    // Each of the two unlinked devices gives one "Found object" line, X9 without a match and A1
    // with one. The id match settles the pairing, so no name or type comparison follows.
    EXPECT_THAT(Lines(), ElementsAre("New Device detected: A1, pocket, south", "Found object without link!",
                                     "Found object without link!", "Id connect!"));
    // Pairing only starts the link. `linked` turns true after a wait, which is why it is read
    // after Settle.
    EXPECT_TRUE(target.IsLinkPending());
    Settle();
    EXPECT_TRUE(target.linked);
    EXPECT_FALSE(first.linked);
    EXPECT_EQ(target.GetDeviceName(), "") << "pairing by id leaves the name alone";
}

TEST_F(DispatchTest, PairsByNameAfterTheIdPass) {
    Register("Other", DeviceSetup::ByName("north"));
    Device& target = Register("Target", DeviceSetup::ByName("south"));
    // Target was registered last and so stands before Other. The name comparison meets 'south'
    // first and stops there, which is why no line mentions 'north'.
    Deliver("nubix/connected/B2/pocket/south");
    EXPECT_THAT(Lines(),
                ElementsAre("New Device detected: B2, pocket, south", "Found object without link!",
                            "Found object without link!",
                            "Device is using name! Digital: 'south', Physical: 'south'", "Name connect!"));
    Settle();
    EXPECT_TRUE(target.linked);
    // Pairing by name stores the announced id, so that later messages addressed to B2 find this
    // device.
    EXPECT_EQ(target.GetDeviceId(), "B2");
}

TEST_F(DispatchTest, PairsByTypeAndTakesOverTheName) {
    Register("Plain", {"Z1"});
    Register("Named", DeviceSetup::ByName("north"));
    Device& target = Register("Typed", DeviceSetup::ByType("pocket"));
    // The list is Named, Plain, Typed. All three fail on the id, only Named is compared by name
    // ('north' against 'west'), and only then does the type comparison reach Typed.
    Deliver("nubix/connected/C3/pocket/west");
    EXPECT_THAT(Lines(),
                ElementsAre("New Device detected: C3, pocket, west", "Found object without link!",
                            "Found object without link!", "Found object without link!",
                            "Device is using name! Digital: 'north', Physical: 'west'",
                            "Device is using type! Digital: 'pocket', Physical: 'pocket'", "Type connect!"));
    // Read before Settle: the id and the name are written when the pairing is decided, not when
    // the link completes.
    EXPECT_EQ(target.GetDeviceId(), "C3");
    // From now on it also pairs by the physical device's name.
    EXPECT_EQ(target.GetDeviceName(), "west");
    EXPECT_TRUE(target.IsUsingDeviceName());
    Settle();
    EXPECT_TRUE(target.linked);
}

TEST_F(DispatchTest, NoMatchEndsWithLinkNotPossible) {
    Register("Named", DeviceSetup::ByName("north"));
    Register("Typed", DeviceSetup::ByType("pocket"));
    // Runs through all three comparisons without a match: two devices fail on the id, one on the
    // name and one on the type, and a single closing line reports the failure.
    Deliver("nubix/connected/D4/dice/east");
    EXPECT_THAT(Lines(), ElementsAre("New Device detected: D4, dice, east", "Found object without link!",
                                     "Found object without link!",
                                     "Device is using name! Digital: 'north', Physical: 'east'",
                                     "Device is using type! Digital: 'pocket', Physical: 'dice'",
                                     "Link not possible!"));
}

TEST_F(DispatchTest, AnnouncementWithOnlyAnIdHasEmptyTypeAndName) {
    // Levels missing from an announcement are read as empty strings, so a device that pairs by the
    // name '' matches an announcement without a name.
    Device& named = Register("Named", DeviceSetup::ByName(""));
    Deliver("nubix/connected/E5");
    EXPECT_THAT(Lines(), ElementsAre("New Device detected: E5, , ", "Found object without link!",
                                     "Device is using name! Digital: '', Physical: ''", "Name connect!"));
    Settle();
    EXPECT_TRUE(named.linked);

    // Levels after the name are ignored.
    log.Clear();
    Device& byId = Register("ById", {"F6"});
    Deliver("nubix/connected/F6/pocket/x/extra/levels");
    EXPECT_EQ(Lines().front(), "New Device detected: F6, pocket, x");
    Settle();
    EXPECT_TRUE(byId.linked);
}

// Both devices want 'south'. Later was put in front of Earlier when it was registered, so the
// search reaches it first and stops.
TEST_F(DispatchTest, AmongNameDevicesTheOneRegisteredLastWins) {
    Device& earlier = Register("Earlier", DeviceSetup::ByName("south"));
    Device& later = Register("Later", DeviceSetup::ByName("south"));
    Deliver("nubix/connected/G7/pocket/south");
    Settle();
    EXPECT_TRUE(later.linked);
    EXPECT_FALSE(earlier.linked);
}

// All physical devices answer an announcement request at once: several announcements arrive within one
// link's wait. A device with a pending link is not taken again.
TEST_F(DispatchTest, PendingLinksAreSkipped) {
    Device& first = Register("First", DeviceSetup::ByType("pocket"));
    Device& second = Register("Second", DeviceSetup::ByType("pocket"));
    // HandleMQTTMessage queues the message and Update handles it. With both queued first, the
    // second announcement is handled while the link started by the first is still waiting.
    link->HandleMQTTMessage("nubix/connected/P1/pocket/a", {});
    link->HandleMQTTMessage("nubix/connected/P2/pocket/b", {});
    link->Update();
    // Devices pairing by type keep their order of registration, so P1 goes to First. P2 then finds
    // First pending and moves on to Second.
    EXPECT_EQ(first.GetDeviceId(), "P1");
    EXPECT_EQ(second.GetDeviceId(), "P2");
    Settle();
    EXPECT_TRUE(first.linked);
    EXPECT_TRUE(second.linked);
    EXPECT_EQ(first.GetDeviceName(), "a");
    EXPECT_EQ(second.GetDeviceName(), "b");
}

// Devices re-announce on every request; a second scene device must not be paired to the same id.
TEST_F(DispatchTest, AnnouncementOfAnAlreadyPairedIdPairsNoOtherDevice) {
    Device& first = Register("First", DeviceSetup::ByType("pocket"));
    Device& spare = Register("Spare", DeviceSetup::ByType("pocket"));
    Deliver("nubix/connected/P1/pocket/a");
    // Run twice: first while First is still waiting for its link, then after Settle has completed
    // it. The repeated announcement must be turned away in both states.
    for (bool pending : {true, false}) {
        if (!pending)
            Settle();
        log.Clear();
        Deliver("nubix/connected/P1/pocket/a");
        // There is no "Found object without link!" line, so Spare was not even considered: the
        // known id ends the pairing before the search for a free device.
        EXPECT_THAT(Lines(), ElementsAre("New Device detected: P1, pocket, a",
                                         "Already linked: [P1, a, pocket]", "Link not possible!"));
        EXPECT_EQ(spare.GetDeviceId(), "");
    }
    EXPECT_TRUE(first.linked);
    Settle();
    EXPECT_FALSE(spare.linked);
}

TEST_F(DispatchTest, DisconnectUnlinksOnlyALinkedDevice) {
    Device& device = Register("Dev", {"A1"});
    // Pending: nothing changes, and the link still comes.
    Deliver("nubix/connected/A1");
    // A disconnect that arrives during the wait does not cancel the link; only a completed link is
    // undone.
    Deliver("nubix/disconnected/A1");
    Settle();
    EXPECT_TRUE(device.linked);

    Calls().Clear();
    Deliver("nubix/disconnected/A1");
    EXPECT_FALSE(device.linked);
    EXPECT_THAT(Calls().Calls(), ElementsAre(::testing::StartsWith("Dev.led_ring.OnDisconnect")));
    // Unknown ids and unlinked devices: nothing, no log.
    log.Clear();
    Deliver("nubix/disconnected/A1");
    Deliver("nubix/disconnected/ZZ");
    EXPECT_TRUE(Lines().empty());
    // The calls were not cleared after the first disconnect, so a count of one means that the two
    // later messages added nothing.
    EXPECT_EQ(Calls().Calls().size(), 1u);
}

TEST_F(DispatchTest, PingAckLinksAnUnlinkedDeviceAgainWithTheDelay) {
    Device& device = Register("Dev", {"A1"});
    // A ping answer from a registered but unlinked device starts the link without an announcement.
    // It goes through the same wait, so the device is pending first and linked after Settle.
    Deliver("nubix/device_message/A1/ping_ack");
    EXPECT_FALSE(device.linked);
    EXPECT_TRUE(device.IsLinkPending());
    Settle();
    EXPECT_TRUE(device.linked);
    // Linked: a ping changes nothing.
    Calls().Clear();
    Deliver("nubix/device_message/A1/ping_ack");
    Settle();
    EXPECT_TRUE(Calls().Calls().empty());
}

TEST_F(DispatchTest, DeviceMessagesRouteEventsAndValuesWithTheirPayloads) {
    Register("Dev", {"A1"});
    // The device was registered but not announced, so routing needs only a matching id, not a
    // link. The level after the event name is dropped.
    Deliver("nubix/device_message/A1/event/led_ring/tapped/ignored", "3");
    // The length is given because a plain literal would end at the zero byte. Both bytes, 0x00 and
    // 0xFF, must arrive unchanged.
    Deliver("nubix/device_message/A1/value/led_ring/color", std::string("\0\xff", 2));
    // Expected to cause neither a recorded call nor a trace line, as the two calls below are the
    // full list.
    Deliver("nubix/device_message/A1/event/imu/shake", "x");
    EXPECT_THAT(Calls().Calls(),
                ElementsAre("Dev.led_ring.OnEvent(tapped, 3)",
                            "Dev.led_ring.OnValue(color, " + std::string("\0\xff", 2) + ")"));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(DispatchTest, MalformedDeviceMessagesAreLogged) {
    struct Case {
        std::string topic;
        Engine::LogLevel level;
        std::string line;
    };
    // An event or a value needs both a component and a name after it, so fewer levels make the
    // message invalid, a warning. A kind that is not known is only information, and an empty kind
    // is reported the same way with nothing after the colon.
    const std::vector<Case> cases = {
        {"nubix/device_message/A1", Engine::LogLevel::Warning, "Invalid message"},
        {"nubix/device_message/A1/event", Engine::LogLevel::Warning, "Invalid message"},
        {"nubix/device_message/A1/event/led_ring", Engine::LogLevel::Warning, "Invalid message"},
        {"nubix/device_message/A1/value/led_ring", Engine::LogLevel::Warning, "Invalid message"},
        {"nubix/device_message/A1/status/x", Engine::LogLevel::Info, "Unknown device message:status"},
        {"nubix/device_message/A1//x", Engine::LogLevel::Info, "Unknown device message:"},
    };
    Register("Dev", {"A1"});
    for (const auto& c : cases) {
        log.Clear();
        Deliver(c.topic);
        EXPECT_THAT(Lines(), ElementsAre(c.line)) << c.topic;
        EXPECT_TRUE(log.Contains(c.level, c.line)) << c.topic;
    }
    EXPECT_TRUE(Calls().Calls().empty());
}

TEST_F(DispatchTest, MessagesForUnknownOrDestroyedDevicesAreDroppedSilently) {
    Device& device = Register("Dev", {"A1"});
    Deliver("nubix/device_message/B2/event/led_ring/tapped");
    Engine::Destroy(device.sceneObject());
    // The frame lets the destruction take effect, so that the messages below meet a device that is
    // gone.
    Frame();
    Deliver("nubix/device_message/A1/event/led_ring/tapped");
    Deliver("nubix/device_message/A1/ping_ack");
    Deliver("nubix/disconnected/A1");
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(Calls().Calls().empty());
    // A destroyed device takes part in no pairing.
    Deliver("nubix/connected/A1");
    // The missing "Found object without link!" line shows that the destroyed device is no longer
    // in the list, although its id would have matched.
    EXPECT_THAT(Lines(), ElementsAre("New Device detected: A1, , ", "Link not possible!"));
}

TEST_F(DispatchTest, LookUpByIdTakesTheFirstInTheList) {
    // Two devices share an id; the one nearer the front receives the messages.
    Register("Back", {"A1"});
    // The second argument gives the device the id A1 as well. Pairing by name puts it in front
    // although it was registered second, so it wins the look-up.
    Register("Front", DeviceSetup::ByName("n", "A1"));
    Deliver("nubix/device_message/A1/event/led_ring/e");
    EXPECT_THAT(Calls().Calls(), ElementsAre("Front.led_ring.OnEvent(e, )"));
}

// The look-up goes through an index by id: it must follow every id a device takes after registering,
// and still answer with the first device in the list.
TEST_F(DispatchTest, LookUpByIdFollowsTheIdsThatPairingAndSettingsWrite) {
    Device& back = Register("Back", {"A1"});
    Device& front = Register("Front", DeviceSetup::ByName("n"));
    Register("Typed", DeviceSetup::ByType("pocket"));
    // Returns only the calls caused by this one event, because earlier ones are cleared first. An
    // empty result means that no device answered to the id.
    const auto eventFor = [&](const std::string& id) {
        Calls().Clear();
        Deliver("nubix/device_message/" + id + "/event/led_ring/e");
        return Calls().Calls();
    };

    // Pairing by type writes the announced id.
    Deliver("nubix/connected/B2/pocket/south");
    // There is no Settle before this, so the new id has to be found as soon as the pairing has
    // written it.
    EXPECT_THAT(eventFor("B2"), ElementsAre("Typed.led_ring.OnEvent(e, )"));

    // An id set through the registry: the device in front now wins A1, and gives it back when it moves on.
    EXPECT_THAT(eventFor("A1"), ElementsAre("Back.led_ring.OnEvent(e, )"));
    // Writes the field by its name through reflection instead of through pairing, so the index has
    // to notice this kind of write too. Front precedes Back in the list and so hides it while both
    // hold A1.
    Engine::TypeRegistry::SetField(front, "deviceId", "A1");
    EXPECT_THAT(eventFor("A1"), ElementsAre("Front.led_ring.OnEvent(e, )"));
    Engine::TypeRegistry::SetField(front, "deviceId", "C3");
    EXPECT_THAT(eventFor("A1"), ElementsAre("Back.led_ring.OnEvent(e, )"));
    EXPECT_THAT(eventFor("C3"), ElementsAre("Front.led_ring.OnEvent(e, )"));

    // A device that goes away leaves its id to the next one with it.
    Engine::TypeRegistry::SetField(front, "deviceId", "A1");
    Engine::Destroy(front.sceneObject());
    Frame();
    EXPECT_THAT(eventFor("A1"), ElementsAre("Back.led_ring.OnEvent(e, )"));
    // Front held C3 before it went back to A1, so an entry left behind in the index would show up
    // here.
    EXPECT_TRUE(eventFor("C3").empty());
    EXPECT_EQ(back.GetDeviceId(), "A1");
}

// An empty id level names no device: pairing under it would leave a device that can never send.
TEST_F(DispatchTest, AnEmptyIdLevelIsAnInvalidMessageAndAnEmptyStoredIdNeverMatches) {
    // Neither device has an id yet. If an empty level were compared like any other id, it would
    // equal their stored empty id and the messages would reach them.
    Device& byName = Register("ByName", DeviceSetup::ByName("north"));
    Device& byType = Register("ByType", DeviceSetup::ByType("pocket"));
    // A trailing slash, as in "nubix/connected/", produces an id level that is present but empty.
    // The warning must carry the whole topic, unlike the shorter one for a device message with too
    // few levels.
    for (const std::string topic :
         {"nubix/connected//pocket/north", "nubix/connected/", "nubix/disconnected/",
          "nubix/device_message//ping_ack", "nubix/device_message//event/led_ring/tapped"}) {
        log.Clear();
        Deliver(topic, "1");
        EXPECT_THAT(Lines(), ElementsAre("Invalid message: " + topic)) << topic;
        EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "Invalid message: " + topic)) << topic;
    }
    Settle();
    EXPECT_FALSE(byName.linked);
    EXPECT_FALSE(byType.linked);
    EXPECT_TRUE(Calls().Calls().empty()) << "no event reached a device without an id";

    // Still free for the real devices.
    Deliver("nubix/connected/N1/ring/north");
    Deliver("nubix/connected/T1/pocket/west");
    Settle();
    EXPECT_EQ(byName.GetDeviceId(), "N1");
    EXPECT_EQ(byType.GetDeviceId(), "T1");
}

// The loss is queued between what the old connection delivered and what the next one brings.
TEST_F(DispatchTest, ALostConnectionUnlinksLinkedDevicesAndCancelsPendingLinksInQueueOrder) {
    // One device for each state the loss can meet: a completed link, a link still waiting and no
    // link at all.
    Device& linked = Register("Linked", {"A1"});
    Device& pending = Register("Pending", {"B2"});
    Device& idle = Register("Idle", {"C3"});
    Deliver("nubix/connected/A1");
    Settle();
    Deliver("nubix/connected/B2");
    ASSERT_TRUE(pending.IsLinkPending());
    Calls().Clear();
    log.Clear();

    // One Update works through these three in the order they were queued: the event still reaches
    // the linked device, the loss then unlinks it, and the announcement starts a new link.
    // Handling the loss ahead of the queue would lose that order, and handling it last would
    // cancel the new link.
    link->HandleMQTTMessage("nubix/device_message/A1/event/led_ring/before", {});
    link->HandleConnectionLost("connection closed");
    link->HandleMQTTMessage("nubix/connected/A1", {});
    link->Update();
    // linked=0 means that the flag is already cleared when the behaviour hears of the disconnect.
    EXPECT_THAT(Calls().Calls(), ElementsAre("Linked.led_ring.OnEvent(before, )",
                                             "Linked.led_ring.OnDisconnect linked=0" + LinkTest::At(linked)));
    // The brackets hold id, name and type. The last two are empty because this device was set up
    // and announced with an id alone.
    EXPECT_TRUE(
        log.Contains(Engine::LogLevel::Info, "Unlinking [A1, , ]: the connection to the broker was lost"));
    EXPECT_FALSE(linked.linked);
    EXPECT_TRUE(linked.IsLinkPending()) << "the announcement after the loss links it again";
    EXPECT_FALSE(pending.IsLinkPending());
    EXPECT_FALSE(idle.IsLinkPending());
    Settle();
    EXPECT_TRUE(linked.linked);
    EXPECT_FALSE(pending.linked) << "its cancelled link does not complete";
}

} // namespace
} // namespace Nubix
