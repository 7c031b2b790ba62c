/*
 * Holds the root objects and, through them, owns the whole live tree. Objects enter through Adopt,
 * which marks them attached and refreshes their cached active state, while the detach functions
 * hand ownership back to the caller. Searches return plain pointers that own nothing. Destroy only
 * passes a request to the runtime and removes nothing from the tree itself.
 */
#include "engine/core/objects/Scene.h"

#include "engine/core/objects/Behaviour.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/runtime/internal/RuntimeLifecycle.h"

#include <algorithm>

namespace Engine {

Scene::Scene(Runtime& runtime, std::string name) : _runtime(runtime), _name(std::move(name)) {}

// Deleting the tree runs behaviour destructors, which may reach the runtime through this scene, so
// the runtime must outlive it.
Scene::~Scene() {
    _roots.clear();
}

SceneObject& Scene::CreateObject(std::string name, SceneObject* parent) {
    auto object = std::make_unique<SceneObject>(*this, std::move(name));
    return Adopt(std::move(object), parent);
}

SceneObject& Scene::Adopt(std::unique_ptr<SceneObject> object, SceneObject* parent) {
    // Taken before the moves below, which leave the pointer empty.
    SceneObject& ref = *object;
    object->VisitHierarchy([](SceneObject& o) { o._attached = true; });
    if (parent) {
        object->_parent = parent;
        parent->_children.push_back(std::move(object));
    } else {
        _roots.push_back(std::move(object));
    }
    // Passing true defeats the early exit for an unchanged state, so objects and components deep
    // in a newly built tree get their flags even when the root's own flag already matches.
    ref.RefreshActiveInHierarchy(true);
    return ref;
}

std::unique_ptr<SceneObject> Scene::DetachRoot(SceneObject& root) {
    auto it = std::find_if(_roots.begin(), _roots.end(), [&](auto& r) { return r.get() == &root; });
    ENGINE_ASSERT(it != _roots.end(), "detaching an object that is not a root");
    auto owned = std::move(*it);
    _roots.erase(it);
    return owned;
}

std::vector<std::unique_ptr<SceneObject>> Scene::DetachRoots(const std::unordered_set<const SceneObject*>& which) {
    std::vector<std::unique_ptr<SceneObject>> taken, kept;
    // Moves leave null pointers in _roots until it is replaced below. With roots A, B, C, D and a
    // request for B and D, taken becomes B, D and kept becomes A, C.
    for (auto& root : _roots)
        (which.contains(root.get()) ? taken : kept).push_back(std::move(root));
    _roots = std::move(kept);
    return taken;
}

std::vector<SceneObject*> Scene::roots() const {
    std::vector<SceneObject*> out;
    for (auto& r : _roots)
        out.push_back(r.get());
    return out;
}

SceneObject* Scene::FindWithTag(std::string_view tag) const {
    SceneObject* found = nullptr;
    // The walk has no early stop, so the test on found is what keeps the first match. Inactive
    // objects are not visited.
    VisitHierarchy([&](SceneObject& o) {
        if (!found && !o._destroyRequested && o.CompareTag(tag))
            found = &o;
    });
    return found;
}

std::vector<SceneObject*> Scene::FindObjectsWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    VisitHierarchy([&](SceneObject& o) {
        if (!o._destroyRequested && o.CompareTag(tag))
            out.push_back(&o);
    });
    return out;
}

SceneObject* Scene::Find(std::string_view path, bool includeInactive) const {
    // "A/B/C" looks for a root "A" and then for "B/C" below it. Roots may share a name, so a
    // failed one leads on to the next. There is no fallback to the search by plain name.
    if (path.find('/') != std::string_view::npos) {
        size_t slash = path.find('/');
        std::string_view rootName = path.substr(0, slash);
        for (auto& r : _roots) {
            if (r->name() != rootName)
                continue;
            SceneObject* found = r->FindChild(path.substr(slash + 1));
            if (found && (includeInactive || found->activeInHierarchy()))
                return found;
        }
        return nullptr;
    }
    SceneObject* found = nullptr;
    VisitHierarchy(
        [&](SceneObject& o) {
            if (!found && !o._destroyRequested && o.name() == path)
                found = &o;
        },
        includeInactive);
    return found;
}

void Destroy(SceneObject& object) {
    RuntimeLifecycle::RequestDestroy(object.scene().runtime(), object);
}
void Destroy(Component& component) {
    RuntimeLifecycle::RequestDestroy(component.sceneObject().scene().runtime(), component);
}

} // namespace Engine
