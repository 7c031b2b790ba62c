#pragma once

#include "engine/core/objects/Component.h"
#include "engine/core/support/Errors.h"
#include "engine/core/objects/Object.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/TypeBuilder.h" // AddComponent<T> registers T on first use

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace Engine {

class Behaviour;
class Scene;
struct TypeInfo;

// A node of the scene graph: name, tag, layer, active flag, parent, ordered children and components.
// The first component is always its Transform. Owned by its parent, or by the scene for roots.
// Main thread only.
class SceneObject : public Object {
public:
    SceneObject(Scene& scene, std::string name);
    ~SceneObject() override;

    const std::string& name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return _tag == tag; }
    int layer() const { return _layer; }
    void SetLayer(int layer);

    bool activeSelf() const { return _activeSelf; }
    // Destroy was called; the object goes at the end of the frame.
    bool IsDestroyRequested() const { return _destroyRequested; }
    // Cached for objects in the live scene (the update pass reads it for every behaviour every frame).
    bool activeInHierarchy() const { return _attached ? _activeInHierarchy : ComputeActiveInHierarchy(); }
    // Deactivating stops the routines of every behaviour below and calls their OnDisable;
    // activating calls OnEnable on the enabled ones.
    void SetActive(bool active);

    Scene& scene() const { return *_scene; }
    Transform& transform() const;
    SceneObject* parent() const { return _parent; }
    // Moves this object under `parent` (nullptr: to the scene root), keeping its world pose unless
    // worldPositionStays is false.
    void SetParent(SceneObject* parent, bool worldPositionStays = true);
    size_t childCount() const { return _children.size(); }
    SceneObject& GetChild(size_t index) const;
    std::vector<SceneObject*> children() const;
    // A direct child by name, or a path of names separated by "/".
    SceneObject* FindChild(std::string_view pathOrName) const;
    // "Root/Child/Leaf".
    std::string Path() const;
    bool IsChildOf(const SceneObject& ancestor) const;

    // Adding a component adds the components its type requires first (or throws MissingComponentError
    // when one cannot be created). On an object in a running scene, the component's OnCreate (and OnEnable
    // when active) run inside the call.
    template <class T> T& AddComponent();
    Component& AddComponent(const TypeInfo& type);

    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInParent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    Component* GetComponent(const TypeInfo& type) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return _components; }

    // Calls the registered no-argument method `method` on every behaviour of this object that offers it
    // (not on other objects). Returns how many were called.
    int CallOnBehaviours(std::string_view method);

    // Depth-first, this object first, children in order.
    template <class F> void VisitHierarchy(F&& visit, bool includeInactive = true);

private:
    friend class Scene;
    friend class Runtime;
    friend class SceneLoader;
    friend class Component;
    template <class T> friend class TypeBuilder;

    Component& AttachComponent(std::unique_ptr<Component> component);
    void EnsureRequirements(const TypeInfo& type, int depth);
    std::unique_ptr<SceneObject> DetachChild(SceneObject& child);
    bool ComputeActiveInHierarchy() const;
    // Brings the cached state of this object and its descendants in line with the active flags above them:
    // only as deep as the state changes, or the whole subtree when `all` (a tree that just joined).
    void RefreshActiveInHierarchy(bool all);

    Scene* _scene;
    std::string _name;
    std::string _tag = "Untagged";
    int _layer = 0;
    bool _activeSelf = true;
    bool _destroyRequested = false;
    bool _attached = false;         // part of the live scene (false while a loader builds it)
    bool _activeInHierarchy = true; // valid while _attached
    SceneObject* _parent = nullptr;
    std::vector<std::unique_ptr<SceneObject>> _children;
    std::vector<std::unique_ptr<Component>> _components;
};

template <class T> T& SceneObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a component type");
    return static_cast<T&>(AddComponent(TypeRegistry::Require<T>()));
}

template <class T> T* SceneObject::GetComponent() const {
    for (auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyRequested())
            return t;
    return nullptr;
}

template <class T> std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyRequested())
            out.push_back(t);
    return out;
}

template <class T> T* SceneObject::GetComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->_parent)
        if (T* t = o->GetComponent<T>())
            return t;
    return nullptr;
}

template <class F> void SceneObject::VisitHierarchy(F&& visit, bool includeInactive) {
    if (!includeInactive && !_activeSelf)
        return;
    visit(*this);
    for (size_t i = 0; i < _children.size(); ++i)
        _children[i]->VisitHierarchy(visit, includeInactive);
}

template <class T> T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    T* found = nullptr;
    const_cast<SceneObject*>(this)->VisitHierarchy(
        [&](SceneObject& o) {
            if (!found)
                found = o.GetComponent<T>();
        },
        includeInactive);
    return found;
}

template <class T> std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    const_cast<SceneObject*>(this)->VisitHierarchy(
        [&](SceneObject& o) {
            for (T* t : o.GetComponents<T>())
                out.push_back(t);
        },
        includeInactive);
    return out;
}

// Component's look-ups, here where SceneObject is complete.
template <class T> T* Component::GetComponent() const {
    return _owner->GetComponent<T>();
}
template <class T> T* Component::GetComponentInParent() const {
    return _owner->GetComponentInParent<T>();
}
template <class T> T* Component::GetComponentInChildren(bool includeInactive) const {
    return _owner->GetComponentInChildren<T>(includeInactive);
}
template <class T> std::vector<T*> Component::GetComponents() const {
    return _owner->GetComponents<T>();
}
template <class T> std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
    return _owner->GetComponentsInChildren<T>(includeInactive);
}

} // namespace Engine
