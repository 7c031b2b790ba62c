#include "device_link/ConnectFailure.h"

#include "device_link/MqttError.h"

#include <MQTTAsync.h>
#include <netdb.h>
#include <sys/socket.h>

namespace Nubix {

std::string ConnectFailure::ResolveError(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found != nullptr)
        ::freeaddrinfo(found);
    if (rc == 0)
        return {};
    return ::gai_strerror(rc);
}

std::string ConnectFailure::Describe(const MqttError& error, const std::string& host, Resolver resolve) {
    // The client says no more than "Failure" when the name does not resolve.
    if (error.Code() == MQTTASYNC_FAILURE) {
        if (const std::string complaint = resolve(host); !complaint.empty())
            return "the broker's name '" + host + "' cannot be resolved (" + complaint +
                   "); check the host in the settings asset or --broker";
    }
    return error.what();
}

} // namespace Nubix
