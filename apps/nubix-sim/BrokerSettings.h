#pragma once

#include "BrokerAddress.h"

#include <string>
#include <string_view>
#include <utility>

namespace NubixSim {

// Where and how every device of a simulator reaches the broker. The defaults are a plain TCP
// connection without login under the topic root "nubix".
struct BrokerSettings {
    BrokerAddress address;
    std::string user;     // empty: no login; "{id}" in it stands for each device's id (UserOf)
    std::string password; // read from a file or the environment; never printed
    bool tls = false;
    std::string caFile;   // with tls: the CA that signed the broker's certificate (empty: the system's)
    std::string certFile; // optional client certificate, with keyFile
    std::string keyFile;
    std::string topicRoot = "nubix";

    // The name `deviceId` logs in under: `user` with every "{id}" replaced by the id, so that each
    // device can have a login of its own (a broker's access rules by user name then bind it to its id).
    std::string UserOf(const std::string& deviceId) const {
        std::string name = user;
        for (auto at = name.find(IdPlaceholder); at != std::string::npos;
             at = name.find(IdPlaceholder, at + deviceId.size())) {
            name.replace(at, IdPlaceholder.size(), deviceId);
        }
        return name;
    }
    static constexpr std::string_view IdPlaceholder = "{id}";

    BrokerSettings() = default;
    // Plain TCP without login (tests, the defaults).
    BrokerSettings(BrokerAddress broker) : address(std::move(broker)) {} // NOLINT: implicit on purpose
};

} // namespace NubixSim
