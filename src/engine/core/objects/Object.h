#pragma once

#include <cstdint>
#include <memory>

namespace Engine {

class Object;

// Shared by an object and every handle to it. The object clears `object` when it dies, so a handle
// can tell that its object is gone without ever touching freed memory.
struct ObjectAnchor {
    Object* object = nullptr;
};

// Base of scene objects and components: a process-unique instance id (never reused) and the anchor
// that checked handles hold.
class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint64_t GetInstanceId() const { return _instanceId; }
    const std::shared_ptr<ObjectAnchor>& Anchor() const { return _anchor; }

    // The live object with this instance id, or nullptr. Use the object only on the thread of its runtime.
    static Object* FindByInstanceId(uint64_t id);

protected:
    // Called by the owner just before deletion, so that handles read as gone from then on.
    void Orphan();

private:
    uint64_t _instanceId;
    std::shared_ptr<ObjectAnchor> _anchor;
};

} // namespace Engine
