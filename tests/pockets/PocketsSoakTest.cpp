// An hour of game time with the six simulated pockets on a private broker, run time-scaled: balls potted at
// random, the game's link cut and restored, the broker restarted. The resident memory at the start and at
// the end is printed as a ratio. About two minutes (labels soak and long, out of the default run):
// scripts/test -L soak. LUMORA_SOAK_GAME_SECONDS sets another length of game time.
#include "PocketsInPlay.h"

#include "support/TcpProxy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace PocketsTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// VmRSS of this process, in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

double GameSeconds() {
    const char* text = std::getenv("LUMORA_SOAK_GAME_SECONDS");
    return text && *text ? std::strtod(text, nullptr) : 3600.0;
}

class PocketsSoakTest : public PocketsInPlay {};

} // namespace

TEST_F(PocketsSoakTest, AnHourOfPlayWithLinkFlapsAndBrokerRestarts) {
    Testing::TcpProxy proxy(broker.Port());
    linkPort = proxy.Port();
    ASSERT_TRUE(simulator.WaitAllOnline(5s));
    LoadPocketsScene(runtime);
    ASSERT_TRUE(PumpUntilAllAgree());

    // Game time runs at up to 40 times real time between faults; an outage is left to real time (a link
    // needs its keep-alive and its retries), with the game still running frames.
    constexpr double FrameSeconds = 0.05;
    constexpr double Scale = 40.0;
    const double total = GameSeconds();
    std::uniform_real_distribution<double> potGap(2.0, 20.0), faultGap(240.0, 480.0);
    double nextPot = potGap(random), nextFault = faultGap(random);
    int flaps = 0, restarts = 0;
    bool flapNext = true;
    log.Clear();
    events.Clear();
    const long startKiB = ResidentKiB();
    const auto realStart = Clock::now();
    auto paced = Clock::now();
    double last = runtime.time().time;
    while (runtime.time().time < total) {
        runtime.Step(FrameSeconds);
        const double now = runtime.time().time;
        if (now >= nextPot) {
            // The test's own records of the log and of the devices' traffic would grow with the run.
            log.Clear();
            events.Clear();
            PotARandomBall(runtime);
            nextPot = now + potGap(random);
        }
        if (now >= nextFault) {
            SCOPED_TRACE(
                fmt::format("{0} at game time {1:.0f} s", flapNext ? "link flap" : "broker restart", now));
            if (flapNext) {
                proxy.Pause();
                // Past the keep-alive: the broker gives the link up and resets the devices.
                ASSERT_TRUE(PumpUntil([&] { return !LinkOf(runtime).IsConnected(); }, 20s));
                proxy.Resume();
                ++flaps;
            } else {
                broker.Stop();
                broker.Start();
                ++restarts;
            }
            ASSERT_TRUE(PumpUntilAllAgree(30s));
            flapNext = !flapNext;
            nextFault = runtime.time().time + faultGap(random);
            paced = Clock::now();
            last = runtime.time().time;
        }
        // Real time catches up with game time / Scale, so the link's threads keep pace with the game.
        paced +=
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((now - last) / Scale));
        last = now;
        std::this_thread::sleep_until(paced);
    }
    ASSERT_TRUE(PumpUntilAllAgree(30s));
    log.Clear();
    events.Clear();
    const long endKiB = ResidentKiB();
    const double ratio = static_cast<double>(endKiB) / static_cast<double>(startKiB);
    std::printf("%.0f s of game time in %.0f s: %d balls, %d link flaps, %d broker restarts; resident memory "
                "%ld KiB at the start, %ld KiB at the end: ratio %.3f\n",
                runtime.time().time, std::chrono::duration<double>(Clock::now() - realStart).count(), pots,
                flaps, restarts, startKiB, endKiB, ratio);
    RecordProperty("rss_ratio", fmt::format("{:.3f}", ratio));
    EXPECT_GE(flaps + restarts, 1);
}
