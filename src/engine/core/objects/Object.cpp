/*
 * Gives each object an id and an anchor shared with its handles, and keeps a mutex-guarded map
 * from id to live object. Orphan undoes both links, from the owner ahead of deletion or else from
 * the destructor.
 */
#include "engine/core/objects/Object.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace Engine {

namespace {
// Shared by every runtime in the process, and runtimes may run on different threads.
std::atomic<uint64_t> g_nextInstanceId{1};
std::mutex g_registryMutex;
std::unordered_map<uint64_t, Object*>& Registry() {
    static std::unordered_map<uint64_t, Object*> registry;
    return registry;
}
} // namespace

Object::Object() : _instanceId(g_nextInstanceId++), _anchor(std::make_shared<ObjectAnchor>()) {
    _anchor->object = this;
    std::lock_guard lock(g_registryMutex);
    Registry().emplace(_instanceId, this);
}

Object::~Object() {
    Orphan();
}

void Object::Orphan() {
    // A null anchor means Orphan already ran, so the destructor's repeat call does nothing.
    if (_anchor->object != nullptr) {
        _anchor->object = nullptr;
        std::lock_guard lock(g_registryMutex);
        Registry().erase(_instanceId);
    }
}

Object* Object::FindByInstanceId(uint64_t id) {
    std::lock_guard lock(g_registryMutex);
    auto it = Registry().find(id);
    return it == Registry().end() ? nullptr : it->second;
}

} // namespace Engine
