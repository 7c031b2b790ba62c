/*
 * Defines the byte layout of each message as a pair of Write and Read that must handle the same
 * fields in the same order. Write puts a two-byte header of version and kind in front; Read starts
 * behind it, so the header has to be consumed beforehand. Messages of known length must end
 * exactly where their last field does, while Variable and Rpc take all remaining bytes as their
 * payload.
 */
#include "engine/net/internal/NetWire.h"

namespace Engine::Wire {

void WriteHeader(NetWriter& w, NetMessage kind) {
    w.U8(NetWireVersion);
    w.U8(static_cast<uint8_t>(kind));
}

void Welcome::Write(NetWriter& w) const {
    WriteHeader(w, kind);
    w.U32(clientId);
}
bool Welcome::Read(NetReader& r) {
    return r.U32(clientId) && r.AtEnd();
}

// The flags go before the path or template index, because placed() decides which of the two
// follows. Two behaviours, the first with one 4-byte value and the second with one withheld, end
// the message as 2, 1, 4, the four bytes, 1, 0: 14 bytes, as each count and length takes two.
void Spawn::Write(NetWriter& w) const {
    WriteHeader(w, kind);
    w.U32(id);
    w.U32(owner);
    w.U32(epoch);
    w.U8(flags);
    if (placed())
        w.String(path);
    else
        w.U32(templateIndex);
    w.U32(parentId);
    pose.Write(w);
    w.U16(static_cast<uint16_t>(values.size()));
    for (const auto& behaviour : values) {
        w.U16(static_cast<uint16_t>(behaviour.size()));
        for (const auto& value : behaviour) {
            // Length 0 is "withheld": every value a variable writes is at least one byte.
            w.U16(value ? static_cast<uint16_t>(value->size()) : 0);
            if (value)
                w.Bytes(*value);
        }
    }
}
bool Spawn::Read(NetReader& r) {
    r.U32(id);
    r.U32(owner);
    r.U32(epoch);
    r.U8(flags);
    if (placed())
        r.String(path);
    else
        r.U32(templateIndex);
    r.U32(parentId);
    pose.Read(r);
    uint16_t behaviours = 0;
    r.U16(behaviours);
    values.assign(behaviours, {});
    for (auto& behaviour : values) {
        uint16_t variables = 0;
        if (!r.U16(variables))
            return false;
        // Each value starts as withheld and is filled only when its length is not 0.
        behaviour.assign(variables, std::nullopt);
        for (auto& value : behaviour) {
            uint16_t length = 0;
            NetReader bytes(nullptr, 0);
            if (!r.U16(length) || (length && !r.Sub(length, bytes)))
                return false;
            if (length)
                value.emplace(bytes.rest(), bytes.rest() + length);
        }
    }
    return r.AtEnd();
}

void Despawn::Write(NetWriter& w) const {
    WriteHeader(w, kind);
    w.U32(id);
    w.U8(destroy ? 1 : 0);
}
// Accepts only 0 and 1 for the flag, so any other byte rejects the message.
bool Despawn::Read(NetReader& r) {
    uint8_t byte = 0;
    if (!r.U32(id) || !r.U8(byte) || !r.AtEnd() || byte > 1)
        return false;
    destroy = byte == 1;
    return true;
}

void OwnerChange::Write(NetWriter& w) const {
    WriteHeader(w, kind);
    w.U32(id);
    w.U32(owner);
    w.U32(epoch);
    pose.Write(w);
}
bool OwnerChange::Read(NetReader& r) {
    r.U32(id);
    r.U32(owner);
    r.U32(epoch);
    pose.Read(r);
    return r.AtEnd();
}

void Parent::Write(NetWriter& w) const {
    WriteHeader(w, kind);
    w.U32(id);
    w.U32(parentId);
    pose.Write(w);
}
bool Parent::Read(NetReader& r) {
    r.U32(id);
    r.U32(parentId);
    pose.Read(r);
    return r.AtEnd();
}

void Variable::Write(NetWriter& w) const {
    WriteHeader(w, kind);
    w.U32(id);
    w.U16(behaviour);
    w.U16(variable);
    w.Bytes(value);
}
bool Variable::Read(NetReader& r) {
    if (!r.U32(id) || !r.U16(behaviour) || !r.U16(variable))
        return false;
    // No length is sent for the value, so it has to stay the last field. The same holds for the
    // arguments of an Rpc.
    value.assign(r.rest(), r.rest() + r.remaining());
    return true;
}

// Server and client RPCs share this layout; only the kind in the header tells them apart.
void Rpc::Write(NetWriter& w) const {
    WriteHeader(w, kind);
    w.U32(id);
    w.U16(behaviour);
    w.U32(rpcId);
    w.Bytes(arguments);
}
bool Rpc::Read(NetReader& r) {
    if (!r.U32(id) || !r.U16(behaviour) || !r.U32(rpcId))
        return false;
    arguments.assign(r.rest(), r.rest() + r.remaining());
    return true;
}

// Sends only the fields named in the mask. With the header, a position alone takes 2 + 4 + 4 + 1 +
// 12 = 23 bytes and a full pose 51.
void Transform::Write(NetWriter& w) const {
    WriteHeader(w, kind);
    w.U32(id);
    w.U32(epoch);
    w.U8(mask);
    if (mask & PositionField)
        w.Vec3(pose.position);
    if (mask & RotationField)
        w.Quat(pose.rotation);
    if (mask & ScaleField)
        w.Vec3(pose.scale);
}
// The mask is checked before it is used, as it decides how many bytes follow. Fields it does not
// name keep the value they had in pose.
bool Transform::Read(NetReader& r) {
    if (!r.U32(id) || !r.U32(epoch) || !r.U8(mask) || !maskKnown())
        return false;
    if (mask & PositionField)
        r.Vec3(pose.position);
    if (mask & RotationField)
        r.Quat(pose.rotation);
    if (mask & ScaleField)
        r.Vec3(pose.scale);
    return r.AtEnd();
}

} // namespace Engine::Wire
