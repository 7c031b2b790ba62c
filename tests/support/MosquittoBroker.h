#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace Testing {

// A private mosquitto on a free loopback port, for tests that need a real broker. The process is
// started from the constructing thread and dies with it (PR_SET_PDEATHSIG), so a crashed test
// leaves no broker behind.
class MosquittoBroker {
public:
    MosquittoBroker();
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    int Port() const { return _port; }
    std::string Host() const { return "127.0.0.1"; }
    // Kills the broker (for reconnect tests); clients see the connection drop.
    void Stop();
    // Starts it again on the same port and waits until it accepts connections.
    void Start();
    bool Running() const { return _pid > 0; }

private:
    // Spawns mosquitto on _port; false if it exited before accepting (port taken), throws on other errors.
    bool Launch();
    void WriteConfig() const;
    std::string CapturedOutput() const;

    std::filesystem::path _dir;
    std::string _executable;
    int _port = 0;
    pid_t _pid = -1;
};

} // namespace Testing
