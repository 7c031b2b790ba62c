#pragma once

#include "BrokerAddress.h"

#include <string>
#include <utility>

namespace NubixSim {

// Where and how every device of a simulator reaches the broker. The defaults are a plain TCP
// connection without login under the topic root "nubix".
struct BrokerSettings {
    BrokerAddress address;
    std::string user;     // empty: no login
    std::string password; // read from a file or the environment; never printed
    bool tls = false;
    std::string caFile;   // with tls: the CA that signed the broker's certificate (empty: the system's)
    std::string certFile; // optional client certificate, with keyFile
    std::string keyFile;
    std::string topicRoot = "nubix";

    BrokerSettings() = default;
    // Plain TCP without login (tests, the defaults).
    BrokerSettings(BrokerAddress broker) : address(std::move(broker)) {} // NOLINT: implicit on purpose
};

} // namespace NubixSim
