#pragma once

#include "engine/core/support/Log.h"
#include "engine/core/objects/Ref.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class SceneObject;

// A binding authored in a scene file: call `method` of the `componentType` component on `target`.
struct HookBinding {
    Ref<SceneObject> target;
    std::string componentType;
    std::string method;
    // The scene's argument for a one-parameter method; null when it gives none. Held by pointer so that
    // headers declaring hooks need not include the JSON library.
    std::shared_ptr<const nlohmann::json> argument;
};

// An event with persistent bindings (from the scene file, resolved when it loads) and runtime listeners.
// Invoke calls the bindings in binding order, then the listeners in the order they were added. A listener
// that throws is logged and the others still run. Bindings whose target is gone are skipped.
// Main thread only; process-wide hooks are static members of the class that raises them.
template <class... Args> class EventHook {
public:
    using Listener = std::function<void(Args...)>;
    using ListenerId = uint64_t;

    ListenerId AddListener(Listener listener) {
        _listeners.push_back({++_nextId, std::move(listener)});
        return _nextId;
    }
    void RemoveListener(ListenerId id) {
        std::erase_if(_listeners, [id](const Entry& e) { return e.id == id; });
    }
    void RemoveAllListeners() { _listeners.clear(); }
    size_t ListenerCount() const { return _listeners.size(); }

    void Invoke(Args... args) const {
        auto bound = _bound;
        auto listeners = _listeners;
        for (auto& b : bound)
            Call(b.call, args...);
        for (auto& l : listeners)
            Call(l.call, args...);
    }

    const std::vector<HookBinding>& Bindings() const { return _bindings; }
    // Used by the scene loader after resolving a binding.
    void AddBinding(HookBinding binding, Listener call) {
        _bindings.push_back(std::move(binding));
        _bound.push_back({0, std::move(call)});
    }
    void ClearBindings() {
        _bindings.clear();
        _bound.clear();
    }

private:
    struct Entry {
        ListenerId id;
        Listener call;
    };
    static void Call(const Listener& call, Args... args) {
        try {
            call(args...);
        } catch (const std::exception& e) {
            Log::Error("Event listener failed: {0}", e.what());
        }
    }
    std::vector<HookBinding> _bindings;
    std::vector<Entry> _bound;
    std::vector<Entry> _listeners;
    ListenerId _nextId = 0;
};

} // namespace Engine
