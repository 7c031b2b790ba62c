#pragma once

#include "support/BrokerCredentials.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace Testing {

// What a broker asks of its clients beyond the defaults (anonymous, plain TCP). Files from
// BrokerCredentials.
struct BrokerSecurity {
    // Logins from this password file on every listener; anonymous clients are refused.
    std::filesystem::path passwordFile;
    // Topic access by user (mosquitto's acl_file format).
    std::filesystem::path aclFile;
    // A second listener, with TLS, on TlsPort(): the server's certificate and key, the CA clients'
    // certificates are checked against, and whether a client must present one.
    std::filesystem::path tlsCert;
    std::filesystem::path tlsKey;
    std::filesystem::path tlsCa;
    bool requireClientCertificate = false;

    // Logins from the credentials' password file (with `login`) and a TLS listener with their
    // certificates (with `tls`); anonymous plain TCP when neither.
    static BrokerSecurity From(const BrokerCredentials& credentials, bool login, bool tls,
                               bool requireClientCertificate = false);
};

// A private mosquitto on a free loopback port, for tests that need a real broker. The process is
// started from the constructing thread and dies with it (PR_SET_PDEATHSIG), so a crashed test
// leaves no broker behind.
class MosquittoBroker {
public:
    MosquittoBroker();
    explicit MosquittoBroker(BrokerSecurity security);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    int Port() const { return _port; }
    // The TLS listener's port; 0 without one.
    int TlsPort() const { return _tlsPort; }
    std::string Host() const { return "127.0.0.1"; }
    // Kills the broker (for reconnect tests); clients see the connection drop.
    void Stop();
    // Starts it again on the same port and waits until it accepts connections.
    void Start();
    bool Running() const { return _pid > 0; }
    // Waits until the broker's log says that `times` connections of the client ended, cleanly or not.
    // The broker sends a client's will while it handles the end, so once this returns, a will (if any)
    // is queued for its subscribers ahead of anything published afterwards: a probe's Sync() then
    // proves its absence.
    bool WaitClientGone(const std::string& clientId, std::chrono::milliseconds timeout,
                        std::size_t times = 1) const;
    // Waits until the broker's log shows `count` connections opened or failed since it last started (the
    // only word a broker gives of a connection it refused), not counting this fixture's own probes that
    // it accepts. A TLS listener logs a connection once its handshake is done, or that it failed.
    bool WaitConnections(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    // Spawns mosquitto on _port; false if it exited before accepting (port taken), throws on other errors.
    bool Launch();
    void WriteConfig() const;
    std::string CapturedOutput() const;

    std::filesystem::path _dir;
    std::string _executable;
    int _port = 0;
    int _tlsPort = 0;
    BrokerSecurity _security;
    pid_t _pid = -1;
    // Connections this fixture made to see whether the broker accepts; each is in the log.
    std::size_t _probes = 0;
};

} // namespace Testing
