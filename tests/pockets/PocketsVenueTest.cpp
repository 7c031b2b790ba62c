// The pockets game as a venue runs it, over real mosquitto on loopback: over TLS with logins, two tables
// on one broker, and under the shipped access rules (assets/broker/venue.acl), which keep any other
// client of the broker from taking a pocket over.
#include "PocketsFixture.h"

#include "DeviceFile.h"
#include "EventRecorder.h"
#include "Simulator.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lumora::PocketEnum;

// How one table's game and devices reach the broker.
struct TableAccess {
    int port = 0;
    std::string root = "nubix";
    std::string clientId = Nubix::MQTTHandler::ClientId;
    // The game's login (empty: none), with its password in a file.
    std::string gameUser;
    std::string gamePasswordFile;
    // The devices' login; "{id}" in it stands for each device's id.
    std::string deviceUser;
    std::string devicePassword;
    // Non-empty: TLS, trusting this CA.
    std::string caFile;
};

// One table: the real pockets scene and the six simulated pockets of assets/devices/pockets.json.
class Table {
public:
    explicit Table(const TableAccess& reach)
        : access(reach), runtime(std::make_unique<Engine::ManualClock>()),
          simulator(NubixSim::DeviceFile::Load((Engine::AssetDatabase::DefaultRoot() / "devices/pockets.json").string()),
                    DeviceSettings(reach), events) {
        runtime.assets().AddLoadHook([this](Engine::Asset& asset, const Engine::TypeInfo&) {
            if (auto* settings = dynamic_cast<Nubix::Settings*>(&asset))
                PointAtBroker(*settings);
        });
    }
    ~Table() {
        runtime.CloseScene();
        simulator.Stop();
    }

    void LoadGame() {
        Engine::SceneLoader::LoadScene(runtime, Engine::AssetDatabase::DefaultRoot() / "scenes/pockets.json");
        runtime.Step(0.02);
    }
    Nubix::MQTTHandler& Link() { return *runtime.scene().FindObjectOfType<Nubix::NubixManager>()->GetMQTTHandler(); }
    int LinkedPockets() { return CountPockets([](const Nubix::Device& d) { return d.linked; }); }
    // Linked, or paired and waiting out the moment before they count as linked.
    int PairedPockets() {
        return CountPockets([](const Nubix::Device& d) { return d.linked || d.IsLinkPending(); });
    }
    // Every pocket linked and through its connected pulse (colour, intensity, pulse) on its device.
    bool Ready() {
        if (LinkedPockets() != 6)
            return false;
        for (const char* id : {"POCKET-SW", "POCKET-W", "POCKET-NW", "POCKET-NE", "POCKET-E", "POCKET-SE"})
            if (Actions(id).size() < 3)
                return false;
        return true;
    }
    void Pot(const std::string& location, const std::string& ball) {
        runtime.scene()
            .Find("Table/Pockets/" + location)
            ->GetComponent<PocketDetector>()
            ->SimulateBallEntry(ball);
    }
    // The actions device `id` received, as "<action> <payload>".
    std::vector<std::string> Actions(const std::string& id) const {
        std::vector<std::string> out;
        const std::string prefix = access.root + "/" + id + "/action/led_ring/";
        for (const auto& event : events.Of("message", id)) {
            const std::string topic = event["topic"];
            if (topic.rfind(prefix, 0) == 0)
                out.push_back(topic.substr(prefix.size()) + " " + event["payload"].get<std::string>());
        }
        return out;
    }
    // Every topic device `id` received.
    std::vector<std::string> Topics(const std::string& id) const {
        std::vector<std::string> out;
        for (const auto& event : events.Of("message", id))
            out.push_back(event["topic"]);
        return out;
    }

    const TableAccess access;
    Engine::Runtime runtime;
    NubixSim::EventRecorder events;
    NubixSim::Simulator simulator;

private:
    int CountPockets(const std::function<bool(const Nubix::Device&)>& counts) {
        auto* controller = runtime.scene().FindObjectOfType<Lumora::IOTController>();
        int n = 0;
        for (int location = 0; controller && location < 6; ++location) {
            Lumora::Pocket* pocket = controller->GetPocket(static_cast<PocketEnum>(location));
            n += pocket && counts(*pocket->GetComponent<Nubix::Device>()) ? 1 : 0;
        }
        return n;
    }
    static NubixSim::BrokerSettings DeviceSettings(const TableAccess& reach) {
        NubixSim::BrokerSettings settings(NubixSim::BrokerAddress{"127.0.0.1", reach.port});
        settings.user = reach.deviceUser;
        settings.password = reach.devicePassword;
        settings.tls = !reach.caFile.empty();
        settings.caFile = reach.caFile;
        settings.topicRoot = reach.root;
        return settings;
    }
    void PointAtBroker(Nubix::Settings& settings) const {
        settings.host = "127.0.0.1";
        settings.port = access.port;
        settings.username = access.gameUser;
        settings.passwordFile = access.gamePasswordFile;
        settings.tls = !access.caFile.empty();
        settings.caFile = access.caFile;
        settings.topicRoot = access.root;
        settings.clientId = access.clientId;
    }
};

// What a striped ball in a pocket sends after the connected pulse: the ring lit in the ball's colour.
std::vector<std::string> StripedElevenLights() {
    std::vector<std::string> expected = {"stop_pulse 0",           "set_color_all_leds 0/0/0", "set_intensity 0",
                                         "set_color_all_leds 255/0/0", "set_intensity 50"};
    for (int led : {0, 1, 2, 6, 7, 8, 12, 13, 14, 18, 19, 20})
        expected.push_back("set_color_one_led " + std::to_string(led) + "/0/0/0");
    expected.push_back("start_rotating 2000");
    return expected;
}

class PocketsVenueTest : public ::testing::Test {
protected:
    PocketsVenueTest() { Lumora::RegisterPocketTypes(); }

    Table& AddTable(const TableAccess& access) {
        tables.push_back(std::make_unique<Table>(access));
        return *tables.back();
    }
    // Frames of 0.02 s on every table's game, each followed by a short real pause, until `done` holds.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& table : tables)
                if (table->runtime.scene().FindObjectOfType<Nubix::NubixManager>())
                    table->runtime.Step(0.02);
            if (done())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // The table's devices online, its game loaded and every pocket linked and pulsing; the events cleared.
    void StartTable(Table& table) {
        table.simulator.Start();
        ASSERT_TRUE(table.simulator.WaitAllOnline(10s)) << ::testing::PrintToString(ErrorsOf(table));
        table.LoadGame();
        ASSERT_TRUE(PumpUntil([&] { return table.Ready(); }))
            << table.LinkedPockets() << " pockets linked; " << ::testing::PrintToString(log.Messages(Engine::LogLevel::Error));
        table.events.Clear();
    }
    // A ball into `location` of `table`, until its device has lit its ring for it.
    ::testing::AssertionResult PotLights(Table& table, const std::string& location, const std::string& id) {
        table.Pot(location, "Ball11");
        const auto expected = StripedElevenLights();
        if (!PumpUntil([&] { return table.Actions(id).size() >= expected.size(); }, 10s))
            return ::testing::AssertionFailure() << id << " got " << ::testing::PrintToString(table.Actions(id));
        if (table.Actions(id) != expected)
            return ::testing::AssertionFailure() << id << " got " << ::testing::PrintToString(table.Actions(id));
        return ::testing::AssertionSuccess();
    }
    static std::vector<std::string> ErrorsOf(const Table& table) {
        std::vector<std::string> out;
        for (const auto& event : table.events.Of("connect_failed"))
            out.push_back(event.dump());
        return out;
    }

    Engine::LogCapture log;
    std::vector<std::unique_ptr<Table>> tables; // destroyed before the broker
};

// Every client logs in; the game and the devices speak TLS to the broker's TLS listener, trusting the
// test's CA. The game plays: each pocket pairs and a pot lights its ring.
TEST_F(PocketsVenueTest, OverTlsWithLoginsAPotLightsItsRing) {
    const Testing::BrokerCredentials credentials(Testing::BrokerCredentials::Users{{"lumora", "game-pw-1"}, {"table", "devices-pw-2"}});
    Testing::MosquittoBroker broker(Testing::BrokerSecurity::From(credentials, true, true));
    TableAccess access;
    access.port = broker.TlsPort();
    access.gameUser = "lumora";
    access.gamePasswordFile = credentials.WriteFile("game.pw", "game-pw-1\n").string();
    access.deviceUser = "table";
    access.devicePassword = "devices-pw-2";
    access.caFile = credentials.CaFile().string();
    Table& table = AddTable(access);
    StartTable(table);
    EXPECT_TRUE(PotLights(table, "SW", "POCKET-SW"));
    EXPECT_TRUE(log.Messages(Engine::LogLevel::Error).empty())
        << ::testing::PrintToString(log.Messages(Engine::LogLevel::Error));
}

// Two tables on one broker, each game under its own topic root and client id with its own six pockets
// of the same ids: each pairs only its own, a pot on one lights only its own pocket, and neither takes
// the other's connection.
TEST_F(PocketsVenueTest, TwoTablesOnOneBrokerEachPairAndLightOnlyTheirOwn) {
    Testing::MosquittoBroker broker;
    TableAccess first;
    first.port = broker.Port();
    first.root = "table1";
    first.clientId = "table1-game";
    TableAccess second = first;
    second.root = "table2";
    second.clientId = "table2-game";
    Table& one = AddTable(first);
    Table& two = AddTable(second);
    StartTable(one);

    // The second game, its devices not yet started: it pairs none of the first table's, not even one that
    // announces itself while the second game listens.
    Testing::MqttProbe probe(broker.Port());
    probe.Subscribe("#");
    two.LoadGame();
    ASSERT_TRUE(probe.WaitForTopic(second.root + "/all_devices/are_you_connected", 10s));
    for (auto kind : {NubixSim::CommandKind::Drop, NubixSim::CommandKind::Rejoin}) {
        NubixSim::Command command;
        command.kind = kind;
        command.device = "POCKET-SW";
        ASSERT_EQ(one.simulator.Execute(command), "");
    }
    ASSERT_TRUE(probe.WaitForTopic(first.root + "/connected/POCKET-SW/pocket/SW", 10s));
    // Handled after that announcement: the second game has had it by this marker, had it listened.
    probe.Publish(second.root + "/device_message/MARK/ping_ack", std::string(1, '\0'));
    ASSERT_TRUE(
        PumpUntil([&] { return log.Contains("Received: " + second.root + "/device_message/MARK/ping_ack"); }));
    two.runtime.Step(0.02);
    EXPECT_EQ(two.PairedPockets(), 0) << "the second game paired the first table's pockets";
    two.simulator.Start();
    ASSERT_TRUE(two.simulator.WaitAllOnline(10s));
    ASSERT_TRUE(PumpUntil([&] { return two.Ready() && one.LinkedPockets() == 6; }))
        << two.LinkedPockets() << " and " << one.LinkedPockets() << " pockets linked";

    one.events.Clear();
    two.events.Clear();
    ASSERT_TRUE(PotLights(one, "SW", "POCKET-SW"));
    ASSERT_TRUE(PotLights(two, "NE", "POCKET-NE"));
    EXPECT_THAT(one.Actions("POCKET-NE"), ::testing::IsEmpty());
    EXPECT_THAT(two.Actions("POCKET-SW"), ::testing::IsEmpty());
    for (const Table* table : {&one, &two})
        for (const auto& device : table->simulator.Devices())
            for (const auto& topic : table->Topics(device->Id()))
                EXPECT_EQ(topic.rfind(table->access.root + "/", 0), 0u) << device->Id() << " heard " << topic;
    EXPECT_THAT(log.Messages(), ::testing::Not(::testing::Contains(::testing::StartsWith("Lost connection"))));
}

// Under the shipped access rules each device logs in under its own id and the game as "lumora". The game
// plays, and another client of the broker (a guest, or a device speaking for another) can neither unlink
// the NE pocket nor announce itself in its place nor command it: the broker drops what it publishes, the
// NE pocket stays linked and its device still gets the game's commands.
TEST_F(PocketsVenueTest, UnderTheShippedAccessRulesNoOtherClientTakesAPocketOver) {
    const std::string password = "venue-pw-3";
    Testing::BrokerCredentials::Users users{{"lumora", password}, {"guest", password}};
    for (const char* id : {"POCKET-SW", "POCKET-W", "POCKET-NW", "POCKET-NE", "POCKET-E", "POCKET-SE"})
        users.emplace_back(id, password);
    const Testing::BrokerCredentials credentials(users);
    Testing::BrokerSecurity security = Testing::BrokerSecurity::From(credentials, true, false);
    security.aclFile = Engine::AssetDatabase::DefaultRoot() / "broker/venue.acl";
    Testing::MosquittoBroker broker(security);
    TableAccess access;
    access.port = broker.Port();
    access.gameUser = "lumora";
    access.gamePasswordFile = credentials.WriteFile("game.pw", password + "\n").string();
    access.deviceUser = "{id}";
    access.devicePassword = password;
    Table& table = AddTable(access);
    StartTable(table);

    for (const char* intruder : {"guest", "POCKET-E"}) {
        Testing::MqttProbe evil(broker.Port(), std::string("EVIL2-") + intruder, intruder, password);
        evil.Publish("nubix/disconnected/POCKET-NE", std::string(1, '\0'));
        evil.Publish("nubix/connected/EVIL2/pocket/NE", std::string(1, '\0'));
        evil.Publish("nubix/POCKET-NE/action/led_ring/set_color_all_leds", "1/2/3");
    }
    // Handled by the broker after the intruders' messages, so the game has had whatever of them reached it.
    NubixSim::Command ping;
    ping.kind = NubixSim::CommandKind::Ping;
    ping.device = "POCKET-SW";
    ASSERT_EQ(table.simulator.Execute(ping), "");
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("Received: nubix/device_message/POCKET-SW/ping_ack"); }));
    table.runtime.Step(0.02);
    EXPECT_FALSE(log.Contains("Received: nubix/disconnected/POCKET-NE"));
    EXPECT_FALSE(log.Contains("Received: nubix/connected/EVIL2/pocket/NE"));
    EXPECT_EQ(table.PairedPockets(), 6);
    EXPECT_EQ(table.LinkedPockets(), 6);
    // The intruders' command would come first.
    EXPECT_TRUE(PotLights(table, "NE", "POCKET-NE")) << "the real NE pocket gets the game's commands";
    EXPECT_TRUE(log.Messages(Engine::LogLevel::Error).empty())
        << ::testing::PrintToString(log.Messages(Engine::LogLevel::Error));
}

} // namespace
