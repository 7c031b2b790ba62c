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
struct SaveContext;

// A binding authored in a scene file: call `method` of the `componentType` component on `target`.
struct HookBinding {
    Ref<SceneObject> target;
    std::string componentType;
    std::string method;
    // The scene's argument for a one-parameter method; null when it gives none. Held by pointer so that
    // headers declaring hooks need not include the JSON library.
    std::shared_ptr<const nlohmann::json> argument;
    // Writes the argument as converted when the binding was read, with the ids of the file being written:
    // a copy's argument names the copy's object, not whatever the original file's id names there.
    std::function<nlohmann::json(SaveContext&)> writeArgument;
};

namespace Detail {
// The binding and listener calls under way on this thread, outermost first, over every hook: they let a hook
// see itself raised again from inside its own call (directly or through other hooks) and cut the loop.
class HookCalls {
public:
    // A hook may be under way this many times on one thread; raising it once more is a loop.
    static constexpr int MaxDepth = 8;

    // Enters the call of binding `index` of `bindings` (an index past them: a listener) of `hook`. False
    // when it must not run: it would be the hook's call beyond MaxDepth (the chain is logged once, as an
    // error), or such a loop is being cut and has not unwound to where it began.
    static bool Enter(const void* hook, const std::vector<HookBinding>& bindings, size_t index);
    static void Leave();
};
} // namespace Detail

// An event with persistent bindings (from the scene file, resolved when it loads) and runtime listeners.
// Invoke calls the bindings in binding order, then the listeners in the order they were added. A listener
// that throws is logged and the others still run. Bindings whose target is gone are skipped. A hook raised
// again from inside its own calls beyond Detail::HookCalls::MaxDepth is stopped with one error naming the
// chain; the calls under way then return, and the game goes on from the first call of the loop.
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
        for (size_t i = 0; i < bound.size(); ++i)
            Call(i, bound[i].call, args...);
        for (auto& l : listeners)
            Call(_bindings.size(), l.call, args...);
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
    void Call(size_t index, const Listener& call, Args... args) const {
        if (!Detail::HookCalls::Enter(this, _bindings, index))
            return;
        struct Leave {
            ~Leave() { Detail::HookCalls::Leave(); }
        } leave;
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
