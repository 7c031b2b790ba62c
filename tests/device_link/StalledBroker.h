/*
 * Speaks just enough MQTT over a loopback socket to keep one client connected while its
 * subscription stays unanswered. The constructor binds and listens before it starts the thread, so
 * a client can connect to Port() as soon as construction ends. The thread runs Serve, which reads
 * one packet at a time and either replies, records it or leaves. Its records are shared with the
 * test's thread under _mutex, and _changed wakes the waiting calls. Setting _stop ends the
 * thread's polling waits, which lets the destructor join it.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace LinkTest {

// A loopback MQTT broker for one client that accepts the connection and never answers the
// subscription, holding a link between its connect and its subscribe. Records what is published.
class StalledBroker {
public:
    struct Publish {
        std::string topic;
        std::string payload;
    };

    StalledBroker() {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_listen < 0)
            throw std::runtime_error("StalledBroker: socket failed");
        // The port stays 0 here, so the system picks a free one and tests running side by side do
        // not collide; getsockname then reads back which one it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listen, 4) != 0)
            throw std::runtime_error("StalledBroker: bind/listen failed");
        socklen_t length = sizeof address;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { Serve(); });
    }
    ~StalledBroker() {
        // The flag has to be set before the join, because Serve may be waiting for a client or a
        // packet that never comes. The listening socket is closed only after the join, so the
        // thread never polls a closed descriptor.
        _stop = true;
        _thread.join();
        ::close(_listen);
    }
    StalledBroker(const StalledBroker&) = delete;
    StalledBroker& operator=(const StalledBroker&) = delete;

    int Port() const { return _port; }

    // The condition is tested before any waiting, so a message recorded earlier returns true at
    // once. False means the timeout passed without that exact topic.
    bool WaitForPublish(const std::string& topic, std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] {
            for (const auto& p : _publishes)
                if (p.topic == topic)
                    return true;
            return false;
        });
    }
    std::vector<Publish> Publishes() const {
        std::lock_guard lock(_mutex);
        return _publishes;
    }
    bool WaitForSubscribe(std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _subscribeSeen; });
    }

private:
    // Polls in 20 ms slices so that a set _stop is noticed soon. A hang-up also counts as
    // readable; the read that follows then returns 0 and ReadExactly reports failure.
    bool WaitReadable(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!_stop) {
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    // TCP may deliver a packet in pieces, so reading goes on until size bytes have arrived.
    bool ReadExactly(int fd, std::uint8_t* data, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            if (!WaitReadable(fd))
                return false;
            const ssize_t n = ::read(fd, data + done, size - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool ReadPacket(int fd, std::uint8_t& type, std::vector<std::uint8_t>& body) {
        if (!ReadExactly(fd, &type, 1))
            return false;
        std::size_t remaining = 0;
        // The length comes seven bits per byte, lowest first, and a set top bit means another byte
        // follows: 0xC1 0x02 gives 65 + (2 << 7) = 321.
        for (int shift = 0;; shift += 7) {
            std::uint8_t digit = 0;
            if (!ReadExactly(fd, &digit, 1))
                return false;
            remaining |= static_cast<std::size_t>(digit & 0x7F) << shift;
            if ((digit & 0x80) == 0)
                break;
        }
        body.assign(remaining, 0);
        return remaining == 0 || ReadExactly(fd, body.data(), remaining);
    }
    void Serve() {
        if (!WaitReadable(_listen))
            return;
        const int fd = ::accept(_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        std::uint8_t type = 0;
        std::vector<std::uint8_t> body;
        while (ReadPacket(fd, type, body)) {
            // The upper four bits hold the packet type and the lower four its flags, so a first
            // byte of 0x82 is kind 8.
            const int kind = type >> 4;
            if (kind == 1) { // CONNECT: accepted
                const std::uint8_t connack[] = {0x20, 0x02, 0x00, 0x00};
                (void)!::write(fd, connack, sizeof connack);
            } else if (kind == 8) { // SUBSCRIBE: never answered
                std::lock_guard lock(_mutex);
                _subscribeSeen = true;
                _changed.notify_all();
            } else if (kind == 12) { // PINGREQ
                const std::uint8_t pingresp[] = {0xD0, 0x00};
                (void)!::write(fd, pingresp, sizeof pingresp);
            } else if (kind == 3 && body.size() >= 2) { // PUBLISH, QoS 0
                // The topic length is two bytes, high byte first. A body of 0x00 0x03 "a/bhi"
                // gives topic "a/b" and payload "hi"; at QoS 0 no packet identifier stands between
                // them.
                const std::size_t topicLength = (std::size_t{body[0]} << 8) | body[1];
                if (body.size() < 2 + topicLength)
                    break;
                const auto topicEnd = body.begin() + static_cast<std::ptrdiff_t>(2 + topicLength);
                std::lock_guard lock(_mutex);
                _publishes.push_back(
                    {std::string(body.begin() + 2, topicEnd), std::string(topicEnd, body.end())});
                _changed.notify_all();
            } else if (kind == 14) { // DISCONNECT
                break;
            }
        }
        ::close(fd);
    }

    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Publish> _publishes;
    bool _subscribeSeen = false;
    std::thread _thread;
};

} // namespace LinkTest
