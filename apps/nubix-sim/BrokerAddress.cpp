/*
 * Turns broker address text into a host and a port and back again. Parse splits the text in one of
 * two ways, depending on a leading bracket, and then puts both forms through the same host and
 * port checks. The first failed check throws, so no partly filled address is returned.
 */
#include "BrokerAddress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace NubixSim {

BrokerAddress BrokerAddress::Parse(std::string_view text) {
    // This throws on every call, so the code after a check can rely on that check having passed.
    auto fail = [&](const std::string& why) {
        throw std::invalid_argument(
            fmt::format("\"{}\": {}; expected HOST:PORT such as 127.0.0.1:1883", std::string(text), why));
    };
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) {
            fail("the IPv6 address has no closing ']'");
        }
        // For "[::1]:1883" the bracket closes at index 4, which gives the host "::1" and a port
        // starting at index 6.
        host = text.substr(1, close - 1);
        if (close + 1 >= text.size() || text[close + 1] != ':') {
            fail("no port after the address");
        }
        port = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            fail("no port");
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // Without brackets, "::1:1883" could be an address with a port or an address alone, so a
        // second colon is refused.
        if (host.find(':') != std::string_view::npos) {
            fail("write an IPv6 address in brackets, e.g. [::1]:1883");
        }
    }
    if (host.empty()) {
        fail("no host");
    }
    if (std::any_of(host.begin(), host.end(),
                    [](char c) { return std::isspace(static_cast<unsigned char>(c)); })) {
        fail("the host contains a space");
    }
    if (port.empty()) {
        fail("no port");
    }
    long value = 0;
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be consumed, so "1883x" fails, and a number too large for long sets ec.
    // The minus sign is tested separately because from_chars accepts it for a signed type.
    if (ec != std::errc() || ptr != port.data() + port.size() || port.front() == '-') {
        fail(fmt::format("port \"{}\" is not a number", std::string(port)));
    }
    if (value < 1 || value > 65535) {
        fail(fmt::format("port {} is outside 1..65535", std::string(port)));
    }
    return BrokerAddress{std::string(host), static_cast<int>(value)};
}

std::string BrokerAddress::ToString() const {
    // The brackets that Parse removed are put back, so the result can be parsed again.
    if (host.find(':') != std::string::npos) {
        return fmt::format("[{}]:{}", host, port);
    }
    return fmt::format("{}:{}", host, port);
}

} // namespace NubixSim
