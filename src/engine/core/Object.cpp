/*
 * Numbers objects from 1 upwards and keeps them in a table for lookup by id until they are
 * orphaned or destroyed.
 */
#include "engine/core/Object.h"

#include <unordered_map>

namespace Engine {

namespace {
uint64_t g_nextInstanceId = 1;
std::unordered_map<uint64_t, Object*>& Registry() {
    static std::unordered_map<uint64_t, Object*> registry;
    return registry;
}
} // namespace

Object::Object() : _instanceId(g_nextInstanceId++), _anchor(std::make_shared<ObjectAnchor>()) {
    _anchor->object = this;
    Registry().emplace(_instanceId, this);
}

Object::~Object() {
    Orphan();
}

// Holders of the shared anchor see null from here on. The null also marks the work as done, so the
// destructor can call this again after an earlier Orphan().
void Object::Orphan() {
    if (_anchor->object != nullptr) {
        _anchor->object = nullptr;
        Registry().erase(_instanceId);
    }
}

Object* Object::FindByInstanceId(uint64_t id) {
    auto it = Registry().find(id);
    return it == Registry().end() ? nullptr : it->second;
}

} // namespace Engine
