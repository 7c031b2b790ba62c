#pragma once

#include "engine/core/support/Log.h"
#include "engine/net/NetCodec.h"
#include "engine/net/NetworkVariableBase.h"

#include <functional>
#include <vector>

namespace Engine {

// A value of a networked behaviour kept equal on every peer that may read it. Declare it as a member,
// constructed with its behaviour: NetworkVariable<int> score{this, "score", 0};
// Changes by a peer without the write permission are refused with an error; received values that the
// sender had no right to write are dropped by the manager. Late joiners get the current value with the
// object's spawn.
template <class T> class NetworkVariable : public NetworkVariableBase {
public:
    NetworkVariable(NetworkBehaviour* owner, std::string name, T initial = T{},
                    NetworkVariableReadPermission read = NetworkVariableReadPermission::Everyone,
                    NetworkVariableWritePermission write = NetworkVariableWritePermission::Server)
        : NetworkVariableBase(owner, std::move(name), read, write), _value(std::move(initial)) {}

    const T& Value() const { return _value; }
    // Replicates the change when the object is spawned; before that only the local value changes.
    void SetValue(const T& value) {
        if (!CanWrite()) {
            Log::Error("NetworkVariable '{0}': this peer has no right to write it (write permission: {1})",
                       name(),
                       writePermission() == NetworkVariableWritePermission::Server ? "server" : "owner");
            return;
        }
        T previous = _value;
        _value = value;
        Changed();
        Notify(previous);
    }

    // Called with (previous, current) after every change, local or received.
    std::vector<std::function<void(const T&, const T&)>> onValueChanged;

    void WriteValue(NetWriter& w) const override { NetCodec<T>::Write(w, _value); }
    bool ReadValue(NetReader& r) override {
        T decoded{};
        if (!NetCodec<T>::Read(r, decoded) || !r.AtEnd())
            return false;
        T previous = std::move(_value);
        _value = std::move(decoded);
        Notify(previous);
        return true;
    }

private:
    void Notify(const T& previous) {
        for (auto& listener : onValueChanged)
            listener(previous, _value);
    }
    T _value;
};

} // namespace Engine
