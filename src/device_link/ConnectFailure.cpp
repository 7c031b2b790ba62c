/*
 * Works out why a connect to the broker failed and whether the settings have to change. Describe
 * tests the causes from the most specific to the least: the broker's login refusal, an error from
 * the TLS library, a connection closed during the handshake, then a name that does not resolve.
 * The two network probes, Accepts and the resolver, run only when the error itself leaves the
 * cause open.
 */
#include "device_link/ConnectFailure.h"

#include "device_link/MqttError.h"

#include <MQTTAsync.h>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>
#include <string_view>
#include <sys/socket.h>

namespace Nubix {

namespace {

// The broker's answers to a connect (MQTT 3.1.1 CONNACK), which the client passes on as the code.
constexpr int BadUserNameOrPassword = 4;
constexpr int NotAuthorised = 5;

} // namespace

std::string ConnectFailure::ResolveError(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // Freed before the result is examined, so both returns below are covered. The error text does
    // not depend on this list.
    if (found != nullptr)
        ::freeaddrinfo(found);
    if (rc == 0)
        return {};
    return ::gai_strerror(rc);
}

bool ConnectFailure::Accepts(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        return false;
    bool accepted = false;
    // Non-blocking, so that connect returns at once and the poll below can limit the wait.
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
            accepted = true;
        } else if (errno == EINPROGRESS) {
            pollfd wait{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof(error);
            // A refused connect also wakes poll, so a result of 1 does not prove success; SO_ERROR
            // must read 0 as well. A timeout makes poll return 0, which counts as not accepted.
            accepted = ::poll(&wait, 1, 500) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                       error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return accepted;
}

ConnectFailure::Reason ConnectFailure::Describe(const MqttError& error, const std::string& host, int port, bool tls,
                                                const std::string& tlsError, Resolver resolve) {
    // The code alone settles these two, so they come before any look at the texts.
    if (error.Code() == BadUserNameOrPassword || error.Code() == NotAuthorised)
        return {"not authorised: the broker refused the user name or password (check 'username' and the "
                "password file or variable in the settings)",
                true};
    if (!tlsError.empty()) {
        // This is OpenSSL's wording for a rejected certificate; other handshake errors get the
        // general text below.
        if (tlsError.find("certificate verify failed") != std::string::npos)
            return {"certificate not trusted: " + tlsError + " (check 'caFile' and that the broker's certificate "
                    "names '" + host + "')",
                    true};
        return {"TLS handshake failed: " + tlsError, true};
    }
    // A broker that wants a client certificate closes the connection once the handshake is through (with
    // TLS 1.3 the client has already finished its side); the client calls that a failed completion.
    const std::string_view text = error.what();
    // The second text fits both an unreachable broker and a broken handshake, so a plain TCP
    // connect tells them apart. If the port accepts, TLS is to blame; if not, the name check below
    // has its turn. The first text needs no probe.
    if (tls && error.Code() == MQTTASYNC_FAILURE &&
        (text.find("connect completion failure") != std::string_view::npos ||
         (text.find("TCP/TLS connect failure") != std::string_view::npos && Accepts(host, port))))
        return {"TLS handshake failed: the broker closed the connection during the handshake; if it asks for a "
                "client certificate, set 'certFile' and 'keyFile'",
                true};
    // The client says no more than "Failure" when the name does not resolve.
    if (error.Code() == MQTTASYNC_FAILURE) {
        if (const std::string complaint = resolve(host); !complaint.empty())
            return {"the broker's name '" + host + "' cannot be resolved (" + complaint +
                        "); check the host in the settings asset or --broker",
                    true};
    }
    // No cause was recognised, so the client's own text is passed on and the failure counts as one
    // that a retry may cure.
    return {error.what(), false};
}

} // namespace Nubix
