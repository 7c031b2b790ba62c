#pragma once

#include "engine/net/NetPose.h"

#include <cstdint>

namespace Engine {

class NetSession;
class NetworkObject;

// On the server: ownership of an owner-authoritative object moving away from a remote client. That client
// is ahead of everybody, so it is asked for its final pose first, and only then does the new owner hear of
// the change (README.md, "Ownership and poses"). A previous owner that leaves, or stays silent past the
// manager's handoverTimeoutSeconds, is not waited for. Engine-internal; runs on the manager's thread.
class NetHandovers {
public:
    explicit NetHandovers(NetSession& session) : _m(session) {}

    // `object` has just been given to its new owner (epoch counted) by `previous`. True when the change
    // waits for the previous owner's final pose: everyone but the new owner has been told; false when the
    // caller tells everyone now.
    bool Begin(NetworkObject& object, uint32_t previous, const NetPose& latest);
    // The previous owner's final pose is in (or it left): the new owner takes over from `pose`.
    void Complete(NetworkObject& object, const NetPose& pose);
    // Handovers whose previous owner has not answered in time complete from the server's pose, under a new
    // epoch, so that what it sends late is dropped as stale.
    void Expire();

private:
    NetSession& _m;
};

} // namespace Engine
