#pragma once

#include <string>
#include <string_view>

namespace NubixSim {

struct BrokerAddress {
    std::string host = "127.0.0.1";
    int port = 1883;

    // "HOST:PORT", an IPv6 host in brackets ("[::1]:1883"). Throws std::invalid_argument saying what
    // was expected.
    static BrokerAddress Parse(std::string_view text);
    std::string ToString() const;
};

} // namespace NubixSim
