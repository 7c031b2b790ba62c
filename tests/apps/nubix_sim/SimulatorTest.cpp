// A whole simulator of many devices on a real broker, and its report of a broker it cannot reach.
#include "EventRecorder.h"
#include "Simulator.h"

#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace NubixSim {
namespace {

using namespace std::chrono_literals;

// The ids run from D0 upwards. The third field is empty, so the announcement topic ends after
// "pocket", as in nubix/connected/D0/pocket.
std::vector<DeviceConfig> Devices(int count) {
    std::vector<DeviceConfig> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(DeviceConfig{"D" + std::to_string(i), "pocket", "", {{"led_ring", 24}}});
    }
    return devices;
}

// Counts across all devices. It takes the event list itself, so it also works inside a WaitFor
// condition.
std::size_t CountKind(const EventRecorder::Events& all, const std::string& kind) {
    std::size_t n = 0;
    for (const auto& e : all) {
        n += e.value("event", "") == kind;
    }
    return n;
}

// A port that accepts every connection and closes it at once, as a broker that turns clients away
// before CONNACK; counts the attempts.
class RefusingListener {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. The
    // thread starts last, when the socket is already listening.
    RefusingListener() {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(_fd, 64) != 0 ||
            ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { Run(); });
    }
    ~RefusingListener() {
        ::shutdown(_fd, SHUT_RDWR);
        // The shutdown wakes the blocked accept with an error, which ends Run. The descriptor is
        // closed only after the join, so the thread never calls accept on a closed or reused
        // number.
        _thread.join();
        ::close(_fd);
    }
    int Port() const { return _port; }
    // The count is the total since construction, not since the call. Returns false if it is not
    // reached in time.
    bool WaitAccepted(int count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _accepted >= count; });
    }

private:
    // Ends at the first accept that fails, which is how the destructor stops it.
    void Run() {
        while (true) {
            int client = ::accept(_fd, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            ::close(client);
            // Counted after the close, so WaitAccepted returns only when that many connections
            // have already been turned away.
            std::lock_guard lock(_mutex);
            ++_accepted;
            _changed.notify_all();
        }
    }

    int _fd = -1;
    int _port = 0;
    std::mutex _mutex;
    std::condition_variable _changed;
    // Guarded by _mutex, as the listener thread writes it while the test thread waits on it.
    int _accepted = 0;
    std::thread _thread;
};

// Beyond the 1024 descriptors of select: each device holds three.
TEST(SimulatorTest, FourHundredDevicesAllConnectAndAnnounce) {
    // 400 devices with three descriptors each make 1200, above the limit of 1024.
    constexpr int Count = 400;
    Testing::MosquittoBroker broker;
    Testing::MqttProbe probe(broker.Port());
    // Narrowed to announcements, so the number of messages can be compared directly with the
    // number of devices.
    probe.Subscribe("nubix/connected/#");
    EventRecorder events;
    Simulator simulator(Devices(Count), BrokerAddress{broker.Host(), broker.Port()}, events);
    simulator.Start();
    ASSERT_TRUE(simulator.WaitAllOnline(30s));
    EXPECT_TRUE(probe.WaitFor([](const auto& messages) { return messages.size() == Count; }, 30s));
    EXPECT_EQ(CountKind(events.All(), "connect_failed"), 0u);

    simulator.Stop();
    // Read without a wait: Stop must have recorded every device's "disconnected" before it
    // returns.
    EXPECT_EQ(events.Of("disconnected").size(), static_cast<std::size_t>(Count));
}

TEST(SimulatorTest, ABrokerThatTurnsDevicesAwayIsReportedOncePerDevice) {
    RefusingListener listener;
    EventRecorder events;
    Simulator simulator(Devices(2), BrokerAddress{"127.0.0.1", listener.Port()}, events);
    simulator.Start();
    // Three attempts per device: the first failure and two quiet retries.
    ASSERT_TRUE(listener.WaitAccepted(6, 20s));
    // Read after the retries, so a device that reported each attempt would show up as more than
    // two events.
    auto failures = events.Of("connect_failed");
    ASSERT_EQ(failures.size(), 2u);
    // Reset or lost, as the race between the close and the CONNECT falls.
    EXPECT_EQ(failures[0].value("error", "").rfind("127.0.0.1:" + std::to_string(listener.Port()) + ": ", 0), 0u);
    // A refusal is not final: the device remains in the connecting state.
    EXPECT_EQ(simulator.Devices()[0]->State(), LinkState::Connecting);
}

TEST(SimulatorTest, NoBrokerAtThePortIsReportedWithTheCause) {
    int port = 0;
    {
        // The broker is destroyed at the end of this block, which leaves its port with no
        // listener.
        Testing::MosquittoBroker gone; // a port that was free a moment ago
        port = gone.Port();
    }
    EventRecorder events;
    Simulator simulator(Devices(1), BrokerAddress{"127.0.0.1", port}, events);
    simulator.Start();
    ASSERT_TRUE(events.WaitForKind("connect_failed", "D0", 5s));
    EXPECT_EQ(events.Of("connect_failed")[0].value("error", ""),
              "127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

// Two tables on one broker, each simulator under its own root with the same device ids.
TEST(SimulatorTest, TwoRootsOnOneBrokerDoNotSeeEachOther) {
    Testing::MosquittoBroker broker;
    Testing::MqttProbe probe(broker.Port());
    // Everything on the broker is watched, so the loop below can notice a message that went out
    // under the default root.
    probe.Subscribe("#");
    auto settings = [&](const std::string& root) {
        BrokerSettings s(BrokerAddress{broker.Host(), broker.Port()});
        s.topicRoot = root;
        return s;
    };
    // One recorder per simulator: both have a device D0, so a shared one could not tell their
    // events apart.
    EventRecorder eventsA;
    EventRecorder eventsB;
    Simulator a(Devices(1), settings("venue/tableA"), eventsA);
    Simulator b(Devices(1), settings("tableB"), eventsB);
    a.Start();
    b.Start();
    ASSERT_TRUE(probe.WaitForTopic("venue/tableA/connected/D0/pocket", 5s));
    ASSERT_TRUE(probe.WaitForTopic("tableB/connected/D0/pocket", 5s));

    probe.Publish("venue/tableA/D0/action/led_ring/set_intensity", "40");
    probe.Publish("tableB/all_devices/are_you_connected", std::string(1, '\0'));
    ASSERT_TRUE(eventsA.WaitForKind("action", "D0", 5s));
    // The first "published" event is the announcement on connecting, the second the answer to the
    // question.
    ASSERT_TRUE(eventsB.WaitFor([](const auto& all) { return CountKind(all, "published") == 2; }, 5s))
        << "B's second announcement";
    // The checks that something did not arrive mean little until pending messages are in, so the
    // probe is synced first.
    ASSERT_TRUE(probe.Sync(5s));
    EXPECT_EQ(a.Devices()[0]->LastPayload("led_ring", "set_intensity"), "40");
    // No value at all, as opposed to an empty payload: this D0 never took the action.
    EXPECT_EQ(b.Devices()[0]->LastPayload("led_ring", "set_intensity"), std::nullopt);
    EXPECT_TRUE(eventsB.Of("action").empty());
    EXPECT_EQ(probe.Count("venue/tableA/connected/D0/pocket"), 1u); // B's question did not reach A
    EXPECT_EQ(probe.Count("tableB/connected/D0/pocket"), 2u);
    for (const auto& m : probe.Messages()) {
        // Searching backwards from position 0 tests only the start of the topic; npos means that
        // it does not begin with nubix/.
        EXPECT_EQ(m.topic.rfind("nubix/", 0), std::string::npos) << m.topic;
    }

    // Only A is stopped, so a disconnect message under B's root would mean that the two are not
    // separate.
    a.Stop();
    ASSERT_TRUE(probe.WaitForTopic("venue/tableA/disconnected/D0", 5s));
    EXPECT_EQ(probe.Count("tableB/disconnected/D0"), 0u);
}

} // namespace
} // namespace NubixSim
