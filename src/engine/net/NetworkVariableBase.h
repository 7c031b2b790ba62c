#pragma once

#include "engine/net/NetReader.h"
#include "engine/net/NetWriter.h"
#include "engine/net/NetworkVariablePermission.h"

#include <string>

namespace Engine {

class NetworkBehaviour;

// The untyped side of NetworkVariable<T>: what the manager needs to send, receive and check one value.
class NetworkVariableBase {
public:
    NetworkVariableBase(NetworkBehaviour* owner, std::string name, NetworkVariableReadPermission read,
                        NetworkVariableWritePermission write);
    virtual ~NetworkVariableBase() = default;
    NetworkVariableBase(const NetworkVariableBase&) = delete;
    NetworkVariableBase& operator=(const NetworkVariableBase&) = delete;

    const std::string& name() const { return _name; }
    NetworkVariableReadPermission readPermission() const { return _read; }
    NetworkVariableWritePermission writePermission() const { return _write; }
    // Whether the local peer may change the value now.
    bool CanWrite() const;

    virtual void WriteValue(NetWriter& w) const = 0;
    // Decodes a received value; applies it (and tells the listeners) only when it reads exactly.
    virtual bool ReadValue(NetReader& r) = 0;

protected:
    // After a local change: replicates it when the object is spawned.
    void Changed();
    NetworkBehaviour* _behaviour;
    int _index;

private:
    std::string _name;
    NetworkVariableReadPermission _read;
    NetworkVariableWritePermission _write;
};

} // namespace Engine
