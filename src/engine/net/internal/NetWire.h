#pragma once

// The session wire format, version 1 (engine/net/README.md, "Wire format"): one struct per message kind,
// each written and read here only. Engine-internal: behaviours and games never see these.
//
// Write appends the whole message, header included. Read takes a reader placed after the two header bytes
// and checks the body's size exactly (no bytes left over); a false return leaves the struct unspecified,
// and the reader's nonFinite() tells a NaN or infinity from a size fault.

#include "engine/net/NetMessage.h"
#include "engine/net/NetPose.h"
#include "engine/net/NetReader.h"
#include "engine/net/NetWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Engine::Wire {

// The two bytes before every body.
void WriteHeader(NetWriter& w, NetMessage kind);

struct Welcome {
    static constexpr NetMessage kind = NetMessage::Welcome;
    uint32_t clientId = 0;
    void Write(NetWriter& w) const;
    bool Read(NetReader& r);
};

// Bits of Spawn::flags.
enum SpawnFlag : uint8_t {
    DestroyWithScene = 1,
    PlacedInScene = 2, // the body names a scene path, not a template
    KnownSpawnFlags = DestroyWithScene | PlacedInScene,
};

struct Spawn {
    static constexpr NetMessage kind = NetMessage::Spawn;
    uint32_t id = 0;
    uint32_t owner = 0;
    uint32_t epoch = 0;
    uint8_t flags = 0;
    std::string path;           // when PlacedInScene
    uint32_t templateIndex = 0; // otherwise: 0 the player template, 1.. the network templates
    uint32_t parentId = 0;      // 0: none
    NetPose pose;               // local
    // Per networked behaviour, per variable: the encoded value, or none when the peer may not read it.
    std::vector<std::vector<std::optional<std::vector<uint8_t>>>> values;

    bool placed() const { return (flags & PlacedInScene) != 0; }
    void Write(NetWriter& w) const;
    // Unknown flag bits read (the caller names them); an empty value on the wire reads as withheld.
    bool Read(NetReader& r);
};

struct Despawn {
    static constexpr NetMessage kind = NetMessage::Despawn;
    uint32_t id = 0;
    bool destroy = true;
    void Write(NetWriter& w) const;
    bool Read(NetReader& r); // a destroy byte other than 0 or 1 does not read
};

struct OwnerChange {
    static constexpr NetMessage kind = NetMessage::OwnerChange;
    uint32_t id = 0;
    uint32_t owner = 0;
    uint32_t epoch = 0;
    NetPose pose; // the server's latest
    void Write(NetWriter& w) const;
    bool Read(NetReader& r);
};

struct Parent {
    static constexpr NetMessage kind = NetMessage::Parent;
    uint32_t id = 0;
    uint32_t parentId = 0; // 0: the scene root
    NetPose pose;          // local, after the move
    void Write(NetWriter& w) const;
    bool Read(NetReader& r);
};

struct Variable {
    static constexpr NetMessage kind = NetMessage::Variable;
    uint32_t id = 0;
    uint16_t behaviour = 0;
    uint16_t variable = 0;
    std::vector<uint8_t> value; // the rest of the message, as the variable encodes it
    void Write(NetWriter& w) const;
    bool Read(NetReader& r);
};

// ServerRpc and ClientRpc share one body.
struct Rpc {
    NetMessage kind = NetMessage::ServerRpc;
    uint32_t id = 0;
    uint16_t behaviour = 0;
    uint32_t rpcId = 0;
    std::vector<uint8_t> arguments; // the rest of the message
    void Write(NetWriter& w) const;
    bool Read(NetReader& r);
};

// Bits of Transform::mask: which parts of the pose follow, in this order.
enum PoseField : uint8_t {
    PositionField = 1,
    RotationField = 2,
    ScaleField = 4,
    AllPoseFields = PositionField | RotationField | ScaleField,
};

struct Transform {
    static constexpr NetMessage kind = NetMessage::Transform;
    uint32_t id = 0;
    uint32_t epoch = 0;
    uint8_t mask = AllPoseFields;
    NetPose pose; // only the masked parts travel
    void Write(NetWriter& w) const;
    // The mask is read first: with no or unknown bits set it does not read (maskKnown() says which).
    bool Read(NetReader& r);
    bool maskKnown() const { return mask != 0 && (mask & ~AllPoseFields) == 0; }
};

// The whole message as bytes.
template <class M> std::vector<uint8_t> Encode(const M& message) {
    NetWriter w;
    message.Write(w);
    return std::move(w.bytes());
}

} // namespace Engine::Wire
