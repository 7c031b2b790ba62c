#pragma once

#include "engine/core/objects/SceneObject.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Engine {

class Runtime;

// The live object tree of one runtime. Look-ups walk it in hierarchy order (roots in order, each
// depth-first) and, like the game expects, see only objects active in the hierarchy unless asked otherwise.
class Scene {
public:
    Scene(Runtime& runtime, std::string name);
    ~Scene();

    const std::string& name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    Runtime& runtime() const { return _runtime; }

    // A new, empty, active object in the live scene (under `parent`, or a root).
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    std::vector<SceneObject*> roots() const;

    SceneObject* FindWithTag(std::string_view tag) const;
    std::vector<SceneObject*> FindObjectsWithTag(std::string_view tag) const;
    // "Root/Child/Leaf" from a root, or else the first object with that name anywhere.
    SceneObject* Find(std::string_view pathOrName, bool includeInactive = false) const;
    template <class T> T* FindObjectOfType(bool includeInactive = false) const;
    template <class T> std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;

    template <class F> void VisitHierarchy(F&& visit, bool includeInactive = false) const {
        for (size_t i = 0; i < _roots.size(); ++i)
            _roots[i]->VisitHierarchy(visit, includeInactive);
    }

private:
    friend class Runtime;
    friend class SceneObject;
    friend class SceneLoader;
    // Takes ownership of a built tree as a new root (or under `parent`).
    SceneObject& Adopt(std::unique_ptr<SceneObject> object, SceneObject* parent);
    std::unique_ptr<SceneObject> DetachRoot(SceneObject& root);
    // Takes out every root in `which` in one pass (in root order), where DetachRoot would search for each.
    std::vector<std::unique_ptr<SceneObject>> DetachRoots(const std::unordered_set<const SceneObject*>& which);

    Runtime& _runtime;
    std::string _name;
    std::vector<std::unique_ptr<SceneObject>> _roots;
};

template <class T> T* Scene::FindObjectOfType(bool includeInactive) const {
    T* found = nullptr;
    VisitHierarchy(
        [&](SceneObject& o) {
            if (!found)
                found = o.GetComponent<T>();
        },
        includeInactive);
    return found;
}

template <class T> std::vector<T*> Scene::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    VisitHierarchy(
        [&](SceneObject& o) {
            for (T* t : o.GetComponents<T>())
                out.push_back(t);
        },
        includeInactive);
    return out;
}

// Requests the end-of-frame destruction of an object (with its children and components) or a component.
void Destroy(SceneObject& object);
void Destroy(Component& component);

} // namespace Engine
