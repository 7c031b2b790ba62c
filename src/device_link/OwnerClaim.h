#pragma once

#include "device_link/LinkOptions.h"
#include "device_link/PublishPort.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace Nubix {

// This instance's claim to the client id at the broker, and the reading of the claim record after a
// connect (see LinkProtocol.h). Claim and Read run on the connect thread, HandleMessage on a client
// thread; the record shares the connection's state lock, so a read wakes for a loss as well.
class OwnerClaim {
public:
    // What the record held when the marker after it came back (Unknown: no marker in time; Lost: the
    // connection went, or the link stops, first).
    enum class Owner { Own, None, Other, Unknown, Lost };

    OwnerClaim(PublishPort& port, const LinkTopics& topics, const std::string& clientId, std::mutex& stateMutex,
               std::condition_variable& stateChanged);

    // Random, fixed for the link's life.
    const std::string& Token() const { return _token; }
    // The broker has shown this instance's claim back to it: from then on another token in the record
    // means a newer instance.
    bool Confirmed() const { return _confirmed.load(); }
    // Publishes the claim (retained).
    void Claim();
    // A new connection reads the record afresh; the caller holds the state lock.
    void ForgetRecord() { _record.clear(); }
    // Publishes a marker behind whatever the broker sent for the subscription and waits for it.
    // interrupted is tested under the state lock.
    Owner Read(const std::function<bool()>& interrupted);
    // A message under the claim filter (client thread).
    void HandleMessage(const std::string& topic, const std::string& payload);

private:
    PublishPort& _port;
    const LinkTopics& _topics;
    const std::string& _clientId;
    std::mutex& _stateMutex;
    std::condition_variable& _stateChanged;
    const std::string _token;
    std::atomic<bool> _confirmed{false};
    // Under the state lock: the record as this connection last received it (empty: none), and the
    // marker awaited after it.
    std::string _record;
    std::string _marker;
    bool _markerSeen = false;
    int _checks = 0;
};

} // namespace Nubix
