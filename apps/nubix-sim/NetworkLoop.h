#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace NubixSim {

// One thread that serves the sockets of many MQTT clients over one epoll set, so a process is not held
// to select's 1024 descriptors (each client holds three) nor to a thread per device. Every call into a
// client library object happens on this thread: other threads hand work over with Post or Call.
class NetworkLoop {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // How often every client's Tick runs: keep-alive, retries and deadlines are checked at this pace.
    static constexpr auto TickPeriod = std::chrono::milliseconds(100);

    // What the loop drives; all three calls come on the loop thread.
    class Client {
    public:
        virtual ~Client() = default;
        // The socket given to Watch is ready; `failed` is an error or hang-up on it.
        virtual void Ready(bool readable, bool writable, bool failed) = 0;
        virtual void Tick(TimePoint now) = 0;
    };
    using ClientId = std::uint64_t;

    NetworkLoop();
    ~NetworkLoop(); // every client must be removed before
    NetworkLoop(const NetworkLoop&) = delete;
    NetworkLoop& operator=(const NetworkLoop&) = delete;

    bool InLoopThread() const { return std::this_thread::get_id() == _thread.get_id(); }

    // Any thread: runs `task` on the loop thread soon, in the order posted.
    void Post(std::function<void()> task);
    // Any thread: runs `task` on the loop thread and waits for it (inline when already there); what it
    // throws is thrown here.
    void Call(const std::function<void()>& task);

    // Loop thread only. A client is known by the id Add returns, so an event for a client removed
    // in the same pass is dropped instead of reaching a dangling object.
    ClientId Add(Client& client);
    void Remove(ClientId id);
    // Watches `fd` for reading, and for writing while `write` is set; -1 stops watching. A descriptor
    // closed by its owner leaves the epoll set by itself; calling Watch again with a new one is enough.
    void Watch(ClientId id, int fd, bool write);

private:
    struct Entry {
        Client* client = nullptr;
        int fd = -1;
        bool write = false;
    };

    void Run();
    void RunPosted();
    void Dispatch(int timeoutMs);
    void TickAll(TimePoint now);

    int _epoll = -1;
    int _wake = -1; // eventfd: Post's signal to a waiting epoll_wait
    std::mutex _mutex;
    std::vector<std::function<void()>> _posted;
    bool _stop = false;
    std::unordered_map<ClientId, Entry> _clients; // loop thread only
    ClientId _nextId = 1;
    std::thread _thread;
};

} // namespace NubixSim
