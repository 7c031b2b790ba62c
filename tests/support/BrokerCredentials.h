#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Testing {

// Login and TLS material for a test broker, made fresh in a temp folder by the broker's own tools:
// a password file (mosquitto_passwd) and, with openssl, a CA, a server certificate for IP 127.0.0.1
// only (so a client that reaches it as "localhost" must refuse it) signed by it, a client certificate
// signed by it, and a second CA that signed nothing the broker holds (to be refused). Keys are EC
// P-256: a set takes a few tens of milliseconds. Pass it to MosquittoBroker through BrokerSecurity.
class BrokerCredentials {
public:
    // Name and password pairs for the password file.
    using Users = std::vector<std::pair<std::string, std::string>>;
    explicit BrokerCredentials(const Users& users);

    std::filesystem::path PasswordFile() const { return _dir / "passwd"; }
    std::filesystem::path CaFile() const { return _dir / "ca.crt"; }
    std::filesystem::path ServerCert() const { return _dir / "server.crt"; }
    std::filesystem::path ServerKey() const { return _dir / "server.key"; }
    std::filesystem::path ClientCert() const { return _dir / "client.crt"; }
    std::filesystem::path ClientKey() const { return _dir / "client.key"; }
    std::filesystem::path OtherCaFile() const { return _dir / "other-ca.crt"; }
    // Writes `text` to a file of the folder, for a password file a client reads or an ACL.
    std::filesystem::path WriteFile(const std::string& name, const std::string& text) const;

private:
    void Run(const std::string& command) const;
    void MakeCa(const std::string& name) const;
    void MakeSigned(const std::string& name, const std::string& subject, const std::string& extensions) const;

    TempDir _tempDir{"lumora-broker-credentials"};
    std::filesystem::path _dir = _tempDir.path();
};

} // namespace Testing
