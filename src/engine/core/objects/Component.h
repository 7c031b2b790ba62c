#pragma once

#include "engine/core/objects/Object.h"
#include "engine/core/objects/Ref.h"

#include <string>
#include <vector>

namespace Engine {

class SceneObject;
class Transform;
struct TypeInfo;

// A part of one scene object; owned by that object for its whole life.
class Component : public Object {
public:
    Component() = default;
    ~Component() override = default;

    SceneObject& sceneObject() const { return *_owner; }
    Transform& transform() const;
    const std::string& name() const;
    const std::string& tag() const;

    // The registered type of this component (nullptr for unregistered types) and its display name.
    const TypeInfo* GetTypeInfo() const;
    std::string TypeName() const;

    // Look-ups on the owner, defined in SceneObject.h where it is complete (Behaviour.h includes it).
    template <class T> T* GetComponent() const;
    template <class T> T* GetComponentInParent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;

    // True between the end-of-frame destroy being requested and carried out.
    bool IsDestroyRequested() const { return _destroyRequested; }

private:
    friend class SceneObject;
    friend class Scene;
    friend class Runtime;
    SceneObject* _owner = nullptr;
    bool _destroyRequested = false;
    // The owner's active-in-hierarchy state, kept here by the owner so that the update pass reads only
    // the behaviour itself.
    bool _activeInHierarchy = false;
};

} // namespace Engine
