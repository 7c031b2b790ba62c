#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace Testing {

struct ProbeMessage {
    std::string topic;
    std::string payload; // raw bytes; may hold '\0'
};

// A test-side MQTT client on 127.0.0.1 that records everything it receives, in arrival order.
// Subscriptions are renewed after the client reconnects (e.g. after MosquittoBroker::Stop/Start).
class MqttProbe {
public:
    // With a user name, it logs in (as a venue broker asks); a refused login throws.
    explicit MqttProbe(int port, std::string clientId = {}, const std::string& user = {},
                       const std::string& password = {});
    ~MqttProbe();
    MqttProbe(const MqttProbe&) = delete;
    MqttProbe& operator=(const MqttProbe&) = delete;

    // Waits for the SUBACK; throws if it does not come within 5 s.
    void Subscribe(const std::string& filter = "#");
    // Waits until the message has left the client (QoS 0) or is acknowledged (QoS 1/2).
    void Publish(const std::string& topic, const std::string& payload, int qos = 1, bool retain = false);
    void Publish(const std::string& topic, const std::vector<std::uint8_t>& payload, int qos = 1,
                 bool retain = false);

    std::vector<ProbeMessage> Messages() const;
    bool WaitFor(const std::function<bool(const std::vector<ProbeMessage>&)>& predicate,
                 std::chrono::milliseconds timeout);
    bool WaitForTopic(const std::string& topic, std::chrono::milliseconds timeout);
    std::size_t Count(const std::string& topic) const;
    void Clear();
    // Returns once everything the broker queued for this probe before the call has arrived: publishes a
    // marker to itself and waits for it. The broker delivers to one subscriber in the order it handled
    // the messages, within one QoS level, so the marker goes at `qos`: that of the messages it vouches
    // for. Only what the broker has already handled is covered; a message still on its way from another
    // client is not (see MosquittoBroker::WaitClientGone). The marker is not recorded.
    bool Sync(std::chrono::milliseconds timeout, int qos = 0);

    bool Connected() const;
    // Waits until connected with every subscription renewed (after a broker restart).
    bool WaitConnected(std::chrono::milliseconds timeout);
    const std::string& ClientId() const { return _clientId; }

private:
    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnDisconnect(mosquitto* client, void* self, int rc);
    static void OnSubscribe(mosquitto* client, void* self, int mid, int count, const int* granted);
    static void OnPublish(mosquitto* client, void* self, int mid);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    void PublishBytes(const std::string& topic, const void* data, int size, int qos, bool retain);
    bool WaitMid(std::set<int>& done, int mid, std::chrono::milliseconds timeout);

    std::string _clientId;
    mosquitto* _client = nullptr;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<ProbeMessage> _messages;
    std::vector<std::string> _filters;
    std::set<int> _subacked;
    std::set<int> _published;
    std::set<int> _renewing;
    std::string _syncTopic;
    int _syncsSent = 0;
    int _syncsSeen = 0;
    bool _connected = false;
    int _connectResult = -1;
};

} // namespace Testing
