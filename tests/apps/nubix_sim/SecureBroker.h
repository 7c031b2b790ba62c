#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace Testing {

// A private mosquitto on a free 127.0.0.1 port that asks for a login (a password file made with
// mosquitto_passwd) and/or speaks TLS with certificates made here by openssl: a CA that signs the
// broker's certificate (for IP 127.0.0.1 only) and a client certificate, and a second CA that signs
// nothing the broker shows. The certificates are made once per test process. Dies with the test
// (PR_SET_PDEATHSIG).
class SecureBroker {
public:
    struct Setup {
        bool login = true;
        bool tls = false;
        bool requireCertificate = false; // with tls
    };
    static constexpr const char* User = "table";
    static constexpr const char* Password = "s3cret-pw";

    explicit SecureBroker(Setup setup);
    ~SecureBroker();
    SecureBroker(const SecureBroker&) = delete;
    SecureBroker& operator=(const SecureBroker&) = delete;

    int Port() const { return _port; }
    static std::string CaFile();
    static std::string OtherCaFile();
    static std::string ClientCertFile();
    static std::string ClientKeyFile();
    // Waits until the broker has seen `count` connections opened or failed (as its log says).
    bool WaitConnections(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    bool Launch();
    std::string Log() const;

    Setup _setup;
    std::filesystem::path _dir;
    int _port = 0;
    pid_t _pid = -1;
};

} // namespace Testing
