#pragma once

#include <atomic>
#include <thread>

namespace Testing {

// A loopback TCP forwarder to 127.0.0.1:targetPort, for tests that cut a client off without touching
// its process or the server. Pause() stops moving bytes both ways: open connections stay open but go
// silent, and new ones wait unanswered in the listen queue, as on a network that drops everything.
class TcpProxy {
public:
    explicit TcpProxy(int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int Port() const { return _port; }
    void Pause() { _paused = true; }
    void Resume() { _paused = false; }
    // Connections forwarded so far.
    int Connections() const { return _connections.load(); }

private:
    void Run();

    int _targetPort;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _paused{false};
    std::atomic<bool> _stop{false};
    std::atomic<int> _connections{0};
    std::thread _thread;
};

} // namespace Testing
