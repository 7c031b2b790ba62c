/*
 * Tells which instance holds a client id by comparing this one's random token with the record the
 * broker sends back. Claim publishes the token; Read publishes a marker on a second topic and
 * sleeps until HandleMessage sees it return, then judges the record received by then. ForgetRecord
 * must come first on a new connection, or Read could judge the previous one's record.
 */
#include "device_link/OwnerClaim.h"

#include "device_link/LinkProtocol.h"
#include "engine/core/support/Log.h"

#include <cstdint>
#include <random>

namespace Nubix {

using namespace LinkProtocol;

namespace {

// 64 random bits: two instances on different machines must not draw the same.
std::string NewToken() {
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    // Each draw fills its own half: high 1 and low 2 give 0000000100000002.
    return fmt::format("{:016x}", (high << 32) ^ low);
}

} // namespace

OwnerClaim::OwnerClaim(PublishPort& port, const LinkTopics& topics, const std::string& clientId,
                       std::mutex& stateMutex, std::condition_variable& stateChanged)
    : _port(port), _topics(topics), _clientId(clientId), _stateMutex(stateMutex), _stateChanged(stateChanged), _token(NewToken()) {}

void OwnerClaim::Claim() {
    std::string error;
    const Payload body(_token.begin(), _token.end());
    if (_port.Publish(_topics.owner, body, false, nullptr, &error, true) != PublishResult::Sent)
        Engine::Log::Info("Could not record the claim to the id {0}: {1}", _clientId, error);
}

OwnerClaim::Owner OwnerClaim::Read(const std::function<bool()>& interrupted) {
    std::string marker;
    {
        std::lock_guard lock(_stateMutex);
        // The counter tells checks apart: a late echo of token/1, whose wait timed out, cannot
        // satisfy the check awaiting token/2.
        marker = _token + "/" + std::to_string(++_checks);
        // Set before the publish, because the echo may arrive on the client's thread before
        // Publish returns.
        _marker = marker;
        _markerSeen = false;
    }
    std::string error;
    if (_port.Publish(_topics.ownerSync, Payload(marker.begin(), marker.end()), false, nullptr, &error) !=
        PublishResult::Sent) {
        std::lock_guard lock(_stateMutex);
        return interrupted() ? Owner::Lost : Owner::Unknown;
    }
    std::unique_lock lock(_stateMutex);
    _stateChanged.wait_for(lock, OwnerCheckWait, [&] { return _markerSeen || interrupted(); });
    // Tested before the marker, so a lost connection yields Lost even if the marker came back.
    if (interrupted())
        return Owner::Lost;
    if (!_markerSeen)
        return Owner::Unknown;
    if (_record.empty())
        return Owner::None;
    return _record == _token ? Owner::Own : Owner::Other;
}

void OwnerClaim::HandleMessage(const std::string& topic, const std::string& payload) {
    {
        std::lock_guard lock(_stateMutex);
        if (topic == _topics.owner) {
            _record = payload;
            if (payload == _token)
                _confirmed = true;
        } else if (topic == _topics.ownerSync && payload == _marker) {
            _markerSeen = true;
        } else {
            return;
        }
    }
    _stateChanged.notify_all();
}

} // namespace Nubix
