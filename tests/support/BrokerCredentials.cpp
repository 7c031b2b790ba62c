/*
 * Shells out to mosquitto_passwd and openssl to fill the temp folder with a password file, keys
 * and certificates. The commands go through Run, which enters the folder first, so they can use
 * bare file names, and which throws on a non-zero exit, so a failed step ends construction.
 * MakeCa("ca") has to come before the MakeSigned calls, which sign with ca.key.
 */
#include "support/BrokerCredentials.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace Testing {
namespace {

const std::string CredentialKeyOptions = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

} // namespace

BrokerCredentials::BrokerCredentials(const Users& users) {
    for (const auto& [name, password] : users) {
        // The option -c creates the file and would wipe an existing one, so only the first pair
        // gets it: with two users, the second is added to the first one's file. With no users the
        // loop never runs and no password file is made.
        const bool first = &name == &users.front().first;
        Run("mosquitto_passwd -b " + std::string(first ? "-c " : "") + "'" + PasswordFile().string() + "' '" + name +
            "' '" + password + "'");
    }
    MakeCa("ca");
    MakeCa("other-ca");
    MakeSigned("server", "/CN=lumora-test-broker", "subjectAltName=IP:127.0.0.1");
    MakeSigned("client", "/CN=lumora-test-client", "extendedKeyUsage=clientAuth");
}

std::filesystem::path BrokerCredentials::WriteFile(const std::string& name, const std::string& text) const {
    const auto path = _dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void BrokerCredentials::Run(const std::string& command) const {
    const std::string quiet = "cd '" + _dir.string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()) != 0)
        throw std::runtime_error("BrokerCredentials: this failed: " + command);
}

void BrokerCredentials::MakeCa(const std::string& name) const {
    Run("openssl req -x509" + CredentialKeyOptions + " -days 2 -subj '/CN=lumora test " + name + "' -keyout " + name +
        ".key -out " + name + ".crt");
}

void BrokerCredentials::MakeSigned(const std::string& name, const std::string& subject,
                                   const std::string& extensions) const {
    Run("openssl req" + CredentialKeyOptions + " -subj '" + subject + "' -keyout " + name + ".key -out " + name +
        ".csr");
    // Signing takes the extensions from a file, so the text is written to one first.
    Run("printf '%s\\n' '" + extensions + "' > " + name + ".ext && openssl x509 -req -in " + name +
        ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile " + name + ".ext -out " + name + ".crt");
}

} // namespace Testing
