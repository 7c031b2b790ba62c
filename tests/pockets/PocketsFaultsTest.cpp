// Faults as a user meets them during a game: the broker dying, the game stalling, a second game with the
// same client id, devices dropping out, a flood from the broker. Each runs over a private broker with the
// six simulated pockets and ends with every physical ring showing what the game shows. Slow (label faults,
// out of the default run): scripts/test -L faults.
#include "PocketsInPlay.h"

#include "support/MqttProbe.h"
#include "support/TcpProxy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace PocketsTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class PocketsFaultsTest : public PocketsInPlay {
protected:
    void StartGame() {
        ASSERT_TRUE(simulator.WaitAllOnline(5s));
        LoadPocketsScene(runtime);
        ASSERT_TRUE(PumpUntilAllAgree());
    }
    std::string LinkLines() {
        std::string lines;
        for (const auto& line : log.Messages())
            if (line.rfind("Lost ", 0) == 0 || line.rfind("Could not connect", 0) == 0 ||
                line == "Connected" || line.rfind("Stopped ", 0) == 0 || line.rfind("Retrying", 0) == 0)
                lines += line + "\n";
        return lines;
    }
    static long long Ms(Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }
};

} // namespace

// Twenty kills at random 0.5 to 5 s intervals while balls are potted: after each return the link is back
// at its first retry, every pocket pairs again and every ring shows the game's state; what the game sends
// while connected arrives.
TEST_F(PocketsFaultsTest, BrokerKilledTwentyTimesDuringAGame) {
    StartGame();
    Nubix::MQTTHandler& link = LinkOf(runtime);
    std::uniform_int_distribution<int> upMs(500, 5000);
    std::vector<long long> backMs, repairedMs;
    for (int restart = 1; restart <= 20; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        const auto interval = std::chrono::milliseconds(upMs(random));
        const auto killAt = Clock::now() + interval;
        // Sent while connected: a ball right away, and its commands reach the devices.
        PotARandomBall(runtime);
        ASSERT_TRUE(PumpUntilAllAgree(10s)) << "a ball potted while connected reaches its pocket";
        // Then play on (balls in flight) until the kill.
        Play(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(killAt - Clock::now(), Clock::duration{})));

        const std::size_t connections = log.Count("Connected");
        broker.Stop();
        broker.Start();
        const auto back = Clock::now();
        ASSERT_TRUE(
            PumpUntil([&] { return log.Count("Connected") > connections && link.IsConnected(); }, 20s))
            << LinkLines();
        backMs.push_back(Ms(Clock::now() - back));
        EXPECT_EQ(link.NextRetryDelay(), Nubix::MQTTHandler::FirstRetryDelay);
        ASSERT_FALSE(link.HasGivenUp());
        ASSERT_TRUE(PumpUntilAllAgree()) << "every pocket paired again and showing the game's state";
        repairedMs.push_back(Ms(Clock::now() - back));
    }
    std::sort(backMs.begin(), backMs.end());
    std::sort(repairedMs.begin(), repairedMs.end());
    std::printf("%d balls potted; link back after a restart: median %lld ms, max %lld ms; six pockets "
                "showing the game's state: median %lld ms, max %lld ms\n",
                pots, backMs[backMs.size() / 2], backMs.back(), repairedMs[repairedMs.size() / 2],
                repairedMs.back());
    RecordProperty("link_back_max_ms", static_cast<int>(backMs.back()));
    // The link tries again within a second of the broker's return, however many restarts came before (a
    // later attempt would have logged a longer delay).
    for (const auto& warning : log.Messages(Engine::LogLevel::Warning)) {
        const auto at = warning.find("Retrying in ");
        if (at != std::string::npos) {
            EXPECT_LE(std::stod(warning.substr(at + 12)), 1.0) << warning;
        }
    }
    EXPECT_TRUE(log.Messages(Engine::LogLevel::Error).empty())
        << ::testing::PrintToString(log.Messages(Engine::LogLevel::Error));
}

// The game's traffic stops for longer than the keep-alive in the middle of animations (a stalled process,
// a Wi-Fi drop); balls are potted meanwhile. The broker gives the link up and resets every device; when the
// traffic flows again, every ring is brought back to what the game shows.
TEST_F(PocketsFaultsTest, GameStalledPastTheKeepAliveDuringAnimations) {
    Testing::TcpProxy proxy(broker.Port());
    linkPort = proxy.Port();
    StartGame();
    for (int stall = 1; stall <= 3; ++stall) {
        SCOPED_TRACE("stall " + std::to_string(stall));
        events.Clear();
        PotARandomBall(runtime);
        PotARandomBall(runtime);
        proxy.Pause();
        Play(1500ms);
        // Until the broker has published the will and every device has reset.
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const Place& place : Places)
                    if (events.Of("reset", place.id).empty())
                        return false;
                return true;
            },
            20s));
        Play(500ms);
        proxy.Resume();
        ASSERT_TRUE(PumpUntilAllAgree());
        EXPECT_TRUE(LinkOf(runtime).IsConnected());
    }
}

// A second game starts with the same client id (a copy left running, a second laptop): the newer game
// keeps the link; the first gives up, after a few wills, with an error that names the id, and the newer
// ends with every pocket paired and showing its state.
TEST_F(PocketsFaultsTest, ASecondGameWithTheSameClientId) {
    StartGame();
    Engine::Runtime other(std::make_unique<Engine::ManualClock>());
    other.assets().AddLoadHook([this](Engine::Asset& asset, const Engine::TypeInfo&) {
        if (auto* settings = dynamic_cast<Nubix::Settings*>(&asset)) {
            settings->host = "127.0.0.1";
            settings->port = broker.Port();
        }
    });
    Testing::MqttProbe wills(broker.Port(), "will-watcher");
    wills.Subscribe(Nubix::MQTTHandler::WillTopic);
    wills.Subscribe("marker/#");
    Nubix::MQTTHandler& first = LinkOf(runtime);
    ASSERT_TRUE(first.ClaimConfirmed());
    LoadPocketsScene(other);
    events.Clear();
    Nubix::MQTTHandler& second = LinkOf(other);
    auto both = [&](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return PumpUntil(
            [&] {
                other.Step(0.02);
                return done();
            },
            timeout);
    };
    ASSERT_TRUE(both([&] { return first.HasGivenUp() || second.HasGivenUp(); }, 30s)) << LinkLines();
    EXPECT_TRUE(first.HasGivenUp()) << "the newer game keeps the link";
    EXPECT_FALSE(second.HasGivenUp());
    std::string difference;
    ASSERT_TRUE(both([&] { return (difference = AllAgree(other)).empty(); }, 20s)) << difference;

    const auto errors = log.Messages(Engine::LogLevel::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("Another client with the id Kestro_Client"), std::string::npos) << errors[0];
    // The marker follows every will the broker published so far.
    wills.Publish("marker/end", "");
    ASSERT_TRUE(wills.WaitForTopic("marker/end", 10s));
    const std::size_t willCount = wills.Count(Nubix::MQTTHandler::WillTopic);
    std::size_t resets = 0;
    for (const Place& place : Places)
        resets = std::max(resets, events.Of("reset", place.id).size());
    std::printf("the fight cost %zu wills and reset each device at most %zu times\n", willCount, resets);
    // The takeover, the first game's connect that reads the newer claim, and the newer game taking the
    // connection back.
    EXPECT_LE(willCount, 3u);
    other.CloseScene();
}

// Devices lose their connection while their pockets animate (a scored ball's pulse or stripes, the end
// pulse) and come back at different moments: before the animation's reset, after it, or at once. Each is
// brought back to what the game shows, and the others are left alone.
TEST_F(PocketsFaultsTest, DevicesDropAndRejoinMidAnimation) {
    StartGame();
    struct Case {
        const char* ball;       // potted into every pocket first
        double awayGameSeconds; // game time while the devices are away
    };
    for (const Case& c :
         {Case{"Ball03", 0.5}, Case{"Ball11", 2.0}, Case{"Ball08", 7.0}, Case{"Ball12", 0.0}}) {
        SCOPED_TRACE(std::string(c.ball) + " away for " + std::to_string(c.awayGameSeconds) + " s");
        for (const Place& place : Places)
            runtime.scene()
                .Find(std::string("Table/Pockets/") + place.location)
                ->GetComponent<PocketDetector>()
                ->SimulateBallEntry(c.ball);
        Frame();
        // Every other device drops: SW, NW, E.
        std::vector<const Place*> dropped;
        for (std::size_t i = 0; i < Places.size(); i += 2)
            dropped.push_back(&Places[i]);
        for (const Place* place : dropped)
            ASSERT_EQ(simulator.Find(place->id)->Drop(), "");
        ASSERT_TRUE(PumpUntil([&] {
            for (const Place* place : dropped)
                if (PocketAt(runtime, *place)->GetComponent<Nubix::Device>()->linked)
                    return false;
            return true;
        })) << "the game sees each dropped device go";
        RunFor(c.awayGameSeconds);
        for (const Place* place : dropped)
            ASSERT_EQ(simulator.Find(place->id)->Rejoin(), "");
        ASSERT_TRUE(PumpUntilAllAgree());
    }
}

// Someone on the broker publishes announcements and messages of devices the game does not know, as fast as
// four clients can. The game keeps its frame rate (against a run without the flood in the same test) and
// its link: a ball potted during the flood reaches its pocket.
TEST_F(PocketsFaultsTest, AFloodOfUnknownDevicesLeavesTheFrameRateAndTheLink) {
    StartGame();
    // Frames paced at 60 a second, as the game runs them, for a fixed stretch of real time; a frame that
    // comes late does not move the later deadlines, so a slow frame costs frames.
    auto framesIn = [&](std::chrono::milliseconds stretch) {
        const auto start = Clock::now();
        const auto end = start + stretch;
        long frames = 0;
        for (auto next = start; Clock::now() < end; next += std::chrono::microseconds(16667)) {
            Frame(1.0 / 60.0);
            ++frames;
            std::this_thread::sleep_until(next + std::chrono::microseconds(16667));
        }
        return frames;
    };
    // Frames as fast as they go: what is left of the main thread.
    auto unpacedIn = [&](std::chrono::milliseconds stretch) {
        const auto end = Clock::now() + stretch;
        long frames = 0;
        while (Clock::now() < end) {
            Frame();
            ++frames;
        }
        return frames;
    };
    const long quietUnpaced = unpacedIn(1s);
    const long quiet = framesIn(2s);

    // Four clients publishing flat out, each message from another unknown device.
    std::atomic<bool> stop{false};
    std::atomic<long> published{0};
    std::vector<std::thread> flooders;
    for (int f = 0; f < 4; ++f)
        flooders.emplace_back([&, f] {
            Testing::MqttProbe probe(broker.Port(), "flooder-" + std::to_string(f));
            for (long n = 0; !stop; ++n) {
                const std::string id = fmt::format("GHOST-{0}-{1}", f, n % 5000);
                probe.Publish(n % 2 ? "nubix/connected/" + id + "/led_ring/ghost"
                                    : "nubix/device_message/" + id + "/event/tap",
                              "x", 0);
                ++published;
            }
        });
    // Let the flood build up first.
    while (published < 1000)
        Frame();
    const long published0 = published;
    const long flooded = framesIn(2s);
    const long during = published - published0;
    const long floodedUnpaced = unpacedIn(1s);
    PotARandomBall(runtime);
    const bool agreed = PumpUntilAllAgree(10s);
    const bool connected = LinkOf(runtime).IsConnected();
    stop = true;
    for (auto& flooder : flooders)
        flooder.join();

    const double ratio = static_cast<double>(flooded) / static_cast<double>(quiet);
    const double spare = static_cast<double>(floodedUnpaced) / static_cast<double>(quietUnpaced);
    std::printf("frames in 2 s at 60 per second: %ld quiet, %ld during a flood of %ld messages (%.0f per "
                "second): ratio %.2f; frames as fast as they go: ratio %.2f\n",
                quiet, flooded, during, during / 2.0, ratio, spare);
    RecordProperty("frame_rate_ratio", fmt::format("{:.2f}", ratio));
    EXPECT_TRUE(agreed) << "a ball potted during the flood reaches its pocket";
    EXPECT_TRUE(connected);
    EXPECT_GE(ratio, 0.9) << "the flood cost the game its frame rate";
}
