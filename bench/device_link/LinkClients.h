#pragma once

// The baselines' clients of the broker link's bench: the timing subscriber, the library's bare C interface
// and a bare client publishing from a send thread of its own.
#include "LinkBench.h"
#include "engine/core/support/ClosableQueue.h"

#include <MQTTAsync.h>
#include <mosquitto.h>
#include <mqtt/async_client.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace LinkBench {

using namespace std::chrono_literals;

// Records when each numbered message arrives. On the other client library, with its own thread: all the
// clients of the measured library in one process share its two threads and its lock, so a subscriber on it
// would take its share of both from the sender it times, and set the pace itself.
class TimingSubscriber {
public:
    explicit TimingSubscriber(int port)
        : _client((mosquitto_lib_init(), mosquitto_new("bench_timing_subscriber", true, this))) {
        if (_client == nullptr)
            throw std::runtime_error("the timing subscriber could not be created");
        mosquitto_message_callback_set(_client, &TimingSubscriber::OnMessage);
        mosquitto_subscribe_callback_set(_client, [](mosquitto*, void* self, int, int, const int*) {
            auto* subscriber = static_cast<TimingSubscriber*>(self);
            std::lock_guard lock(subscriber->_mutex);
            subscriber->_subscribed = true;
            subscriber->_changed.notify_all();
        });
        if (mosquitto_connect(_client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS ||
            mosquitto_subscribe(_client, nullptr, "nubix/A1/action/#", 0) != MOSQ_ERR_SUCCESS ||
            mosquitto_loop_start(_client) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("the timing subscriber could not connect");
        std::unique_lock lock(_mutex);
        if (!_changed.wait_for(lock, 5s, [this] { return _subscribed; }))
            throw std::runtime_error("the timing subscriber's subscription was not answered");
    }
    ~TimingSubscriber() {
        mosquitto_disconnect(_client);
        mosquitto_loop_stop(_client, false);
        mosquitto_destroy(_client);
    }

    void Reset(std::size_t expected) {
        std::lock_guard lock(_mutex);
        _arrivals.assign(expected, Clock::time_point{});
        _count = 0;
    }
    bool WaitCount(std::size_t count, Clock::duration timeout) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _count >= count; });
    }
    std::vector<Clock::time_point> Arrivals() const {
        std::lock_guard lock(_mutex);
        return _arrivals;
    }

private:
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
        const auto at = Clock::now();
        auto* subscriber = static_cast<TimingSubscriber*>(self);
        // The payload is not terminated; the sequence number is its first digits.
        std::string text(static_cast<const char*>(message->payload),
                         static_cast<std::size_t>(std::min(message->payloadlen, 16)));
        const long index = std::strtol(text.c_str(), nullptr, 10);
        std::lock_guard lock(subscriber->_mutex);
        if (index >= 0 && static_cast<std::size_t>(index) < subscriber->_arrivals.size())
            subscriber->_arrivals[static_cast<std::size_t>(index)] = at;
        if (++subscriber->_count >= subscriber->_arrivals.size())
            subscriber->_changed.notify_all();
    }

    mosquitto* _client;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _subscribed = false;
    std::vector<Clock::time_point> _arrivals;
    std::size_t _count = 0;
};

// The bare C interface of the client library, which the link is built on: the least a publish can cost.
class CClient {
public:
    CClient(int port, const char* clientId) {
        const std::string uri = "tcp://127.0.0.1:" + std::to_string(port);
        MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
        create.MQTTVersion = MQTTVERSION_3_1_1;
        create.maxBufferedMessages = Nubix::MQTTHandler::ClientBufferSize;
        if (MQTTAsync_createWithOptions(&_handle, uri.c_str(), clientId, MQTTCLIENT_PERSISTENCE_NONE, nullptr,
                                        &create) != MQTTASYNC_SUCCESS)
            throw std::runtime_error("the bare C client could not be created");
        MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
        will.topicName = Nubix::MQTTHandler::WillTopic;
        will.message = Nubix::MQTTHandler::WillMessage;
        MQTTAsync_connectOptions connect = MQTTAsync_connectOptions_initializer;
        connect.MQTTVersion = MQTTVERSION_3_1_1;
        connect.cleansession = 1;
        connect.keepAliveInterval = Nubix::MQTTHandler::KeepAliveSeconds;
        connect.connectTimeout = 5;
        connect.will = &will;
        connect.context = this;
        connect.onSuccess = [](void* self, MQTTAsync_successData*) {
            static_cast<CClient*>(self)->Connected();
        };
        if (MQTTAsync_connect(_handle, &connect) != MQTTASYNC_SUCCESS)
            throw std::runtime_error("the bare C client could not connect");
        std::unique_lock lock(_mutex);
        if (!_changed.wait_for(lock, 5s, [this] { return _connected; }))
            throw std::runtime_error("the bare C client's connect was not answered");
    }
    ~CClient() {
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        MQTTAsync_disconnect(_handle, &options);
        MQTTAsync_destroy(&_handle);
    }
    void Publish(const std::string& payload) {
        MQTTAsync_send(_handle, ActionTopic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, 0,
                       nullptr);
    }

private:
    void Connected() {
        std::lock_guard lock(_mutex);
        _connected = true;
        _changed.notify_all();
    }
    MQTTAsync _handle = nullptr;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _connected = false;
};

// A bare client's publishes made on a thread of its own, fed through a queue: the link's shape without the
// link. Publishing from a thread other than the main one costs the client a fifth to a third of its rate
// on glibc, which gives each further thread a malloc arena of its own (the client's send thread frees what
// the publishing thread allocated): with GLIBC_TUNABLES=glibc.malloc.arena_max=1, one arena for all, the
// rates meet. So this baseline, not the main thread's, shows what the link itself costs.
class ThreadedSender {
public:
    explicit ThreadedSender(mqtt::async_client& client)
        : _thread([this, &client] {
              while (auto payload = NextPayload())
                  client.publish(ActionTopic, std::move(*payload), 0, false);
          }) {}
    ~ThreadedSender() {
        _queue.Close();
        _thread.join();
    }
    void Send(std::string payload) { _queue.Push(std::move(payload)); }

private:
    std::optional<std::string> NextPayload() {
        while (!_queue.IsClosed() || !_queue.Empty()) {
            if (auto payload = _queue.PopFor(1ms))
                return payload;
        }
        return std::nullopt;
    }
    Engine::ClosableQueue<std::string> _queue;
    std::thread _thread; // last: starts once the queue exists
};

} // namespace LinkBench
