#pragma once

#include "engine/core/support/Errors.h"
#include "engine/core/objects/Object.h"

#include <memory>
#include <type_traits>

namespace Engine {

// A checked handle to a scene object or component. It never dangles: once the object is destroyed
// (at the end of the frame in which Destroy was called) the handle tests false and Get() is nullptr.
// Copyable, cheap; main thread only.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : _anchor(object ? object->Anchor() : nullptr), _object(object) {}
    Ref(T& object) : Ref(&object) {}
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Ref(const Ref<U>& other) : _anchor(other.AnchorPtr()), _object(other.Get()) {}

    T* Get() const { return (_anchor && _anchor->object) ? _object : nullptr; }
    bool IsAlive() const { return Get() != nullptr; }
    explicit operator bool() const { return IsAlive(); }
    T* operator->() const {
        T* object = Get();
        ENGINE_ASSERT(object != nullptr, "dereferencing a handle to a destroyed or absent object");
        return object;
    }
    T& operator*() const { return *operator->(); }

    // Identity, also for handles whose objects are gone.
    bool operator==(const Ref& other) const { return _anchor == other._anchor; }
    bool operator==(const T* other) const { return Get() == other; }
    void Reset() {
        _anchor.reset();
        _object = nullptr;
    }

    const std::shared_ptr<ObjectAnchor>& AnchorPtr() const { return _anchor; }

private:
    std::shared_ptr<ObjectAnchor> _anchor;
    T* _object = nullptr;
};

template <class T> Ref(T*) -> Ref<T>;

} // namespace Engine
