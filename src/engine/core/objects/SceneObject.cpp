/*
 * Implements one node of the scene tree: it owns its children and components and caches whether it
 * is active in the hierarchy. Changes that affect activity follow one order: note the old state,
 * change the tree or flag, refresh the cached flags of the subtree, then notify the runtime if the
 * effective state differs. Adding a component first adds the types it requires, then has the
 * runtime create the behaviour. Objects not yet attached to the scene get the data changes without
 * any runtime call.
 */
#include "engine/core/objects/SceneObject.h"

#include "engine/core/objects/Behaviour.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/core/runtime/internal/RuntimeLifecycle.h"

#include <algorithm>

namespace Engine {

SceneObject::SceneObject(Scene& scene, std::string name) : _scene(&scene), _name(std::move(name)) {
    // The Transform must stay the first component, because transform() casts the front element
    // without a check. Later components go to the back.
    auto transform = std::make_unique<Transform>();
    transform->_owner = this;
    _components.push_back(std::move(transform));
}

SceneObject::~SceneObject() {
    // Children and components die with their owner; handles to all of them read as gone first.
    Orphan();
    for (auto& c : _components)
        c->Orphan();
    // Children go before this object's own components, so the parent's Transform still exists
    // while a child is torn down.
    _children.clear();
    _components.clear();
}

void SceneObject::SetLayer(int layer) {
    // Checked before the assignment, so a rejected value leaves the old layer in place.
    if (layer < 0 || layer > 31)
        throw ArgumentOutOfRangeError(fmt::format("Layer {0} of '{1}' is outside 0..31", layer, Path()));
    _layer = layer;
}

bool SceneObject::ComputeActiveInHierarchy() const {
    // Reads the _activeSelf flags up the parent chain and does not rely on the cached state.
    for (const SceneObject* o = this; o; o = o->_parent)
        if (!o->_activeSelf)
            return false;
    return true;
}

void SceneObject::RefreshActiveInHierarchy(bool all) {
    // Uses the parent's result, so a parent must be refreshed before its children; the recursion
    // below keeps that order.
    bool now = _activeSelf && (!_parent || _parent->activeInHierarchy());
    // An unchanged state here means unchanged states below, since a child depends only on its own
    // flag and its parent's result. When a parent is switched off, a child that was already off by
    // itself stops the descent.
    if (now == _activeInHierarchy && !all)
        return;
    _activeInHierarchy = now;
    for (auto& c : _components)
        c->_activeInHierarchy = now;
    for (auto& child : _children)
        child->RefreshActiveInHierarchy(all);
}

void SceneObject::SetActive(bool active) {
    if (_activeSelf == active)
        return;
    bool wasActive = activeInHierarchy();
    _activeSelf = active;
    // The whole subtree is up to date before any OnEnable/OnDisable can look at it.
    if (_attached)
        RefreshActiveInHierarchy(false);
    bool nowActive = activeInHierarchy();
    // Compares effective states, not the flag: switching on an object under an inactive parent
    // goes from false to false and raises nothing.
    if (_attached && wasActive != nowActive)
        RuntimeLifecycle::OnActiveChanged(_scene->runtime(), *this, nowActive);
}

Transform& SceneObject::transform() const {
    return static_cast<Transform&>(*_components.front());
}

SceneObject& SceneObject::GetChild(size_t index) const {
    // The index is unsigned, so a negative argument converts to a huge value and is rejected here
    // too.
    if (index >= _children.size())
        throw IndexOutOfRangeError(
            fmt::format("Child {0} of '{1}' does not exist ({2} children)", index, Path(), _children.size()));
    return *_children[index];
}

std::vector<SceneObject*> SceneObject::children() const {
    std::vector<SceneObject*> out;
    for (auto& c : _children)
        out.push_back(c.get());
    return out;
}

// Takes the first child with the right name at each level and never backtracks: for "A/B", if the
// first "A" has no "B", a second "A" is not tried. Inactive children match as well. An empty path
// gives nullptr, and a trailing slash is ignored.
SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* current = this;
    while (!path.empty() && current) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (auto& c : current->_children)
            if (c->_name == part) {
                next = c.get();
                break;
            }
        current = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<SceneObject*>(current == this ? nullptr : current);
}

std::string SceneObject::Path() const {
    return _parent ? _parent->Path() + "/" + _name : _name;
}

// An object counts as a child of itself, which lets SetParent reject both itself and its
// descendants with one test.
bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* o = this; o; o = o->_parent)
        if (o == &ancestor)
            return true;
    return false;
}

// Leaves the cached active state as it was; SetParent refreshes it once the object has its new
// place.
std::unique_ptr<SceneObject> SceneObject::DetachChild(SceneObject& child) {
    auto it = std::find_if(_children.begin(), _children.end(), [&](auto& c) { return c.get() == &child; });
    ENGINE_ASSERT(it != _children.end(), "detaching an object that is not a child");
    auto owned = std::move(*it);
    _children.erase(it);
    owned->_parent = nullptr;
    return owned;
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
    if (parent == _parent)
        return;
    ENGINE_ASSERT(!parent || !parent->IsChildOf(*this), "an object cannot become its own descendant");
    // World values depend on the current parent chain, so they are read before the object leaves
    // it.
    Vector3 position = transform().position();
    Quaternion rotation = transform().rotation();
    Vector3 scale = transform().lossyScale();
    bool wasActive = activeInHierarchy();

    // This local pointer is the object's only owner between the two lists; losing it before the
    // push below would delete the object in the middle of its own method.
    std::unique_ptr<SceneObject> self = _parent ? _parent->DetachChild(*this) : _scene->DetachRoot(*this);
    if (parent) {
        self->_parent = parent;
        parent->_children.push_back(std::move(self));
    } else {
        _scene->_roots.push_back(std::move(self));
    }
    if (worldPositionStays) {
        transform().SetPosition(position);
        transform().SetRotation(rotation);
        Vector3 parentScale = parent ? parent->transform().lossyScale() : Vector3::one();
        // Turns a world scale into a local one per axis: world 6 under a parent scale of 2 gives
        // 3. A parent scale of 0 cannot be divided by, so the world value is used as the local
        // one.
        auto safe = [](float s, float p) { return p == 0 ? s : s / p; };
        transform().SetLocalScale(
            {safe(scale.x, parentScale.x), safe(scale.y, parentScale.y), safe(scale.z, parentScale.z)});
    }
    if (_attached)
        RefreshActiveInHierarchy(false);
    bool nowActive = activeInHierarchy();
    if (_attached && wasActive != nowActive)
        RuntimeLifecycle::OnActiveChanged(_scene->runtime(), *this, nowActive);
}

// Only links the component in; callers must have the runtime create a behaviour themselves. The
// returned reference survives later additions, because the vector holds pointers and not the
// components.
Component& SceneObject::AttachComponent(std::unique_ptr<Component> component) {
    component->_owner = this;
    component->_activeInHierarchy = activeInHierarchy();
    _components.push_back(std::move(component));
    return *_components.back();
}

// Works depth first, so a requirement is in place before the component that needs it. If A
// requires B and B requires C, then C is attached, then B, and AddComponent attaches A last.
// Depths 0 to 15 are accepted.
void SceneObject::EnsureRequirements(const TypeInfo& type, int depth) {
    ENGINE_ASSERT(depth < 16, "required components form a cycle");
    for (auto& required : type.requiredComponents) {
        const TypeInfo* info = TypeRegistry::Find(required);
        ENGINE_ASSERT(info != nullptr, "required component type is not registered");
        // Components awaiting destruction are not found by this look-up, so they do not satisfy a
        // requirement and a new one is added.
        if (GetComponent(*info))
            continue;
        if (!info->createComponent)
            throw MissingComponentError(fmt::format(
                "{0} on '{1}' requires a {2}, which cannot be added by itself; add a concrete one first",
                type.name, Path(), info->name));
        EnsureRequirements(*info, depth + 1);
        Component& added = AttachComponent(info->createComponent());
        if (_attached) {
            if (auto* b = dynamic_cast<Behaviour*>(&added))
                RuntimeLifecycle::CreateBehaviours(_scene->runtime(), {b});
        }
    }
}

Component& SceneObject::AddComponent(const TypeInfo& type) {
    ENGINE_ASSERT(type.kind == TypeKind::Component, "AddComponent needs a component type");
    // Tested before the requirements, so asking for an abstract type leaves the object unchanged.
    if (!type.createComponent)
        throw MissingComponentError(
            fmt::format("{0} cannot be added to '{1}': it is abstract", type.name, Path()));
    EnsureRequirements(type, 0);
    Component& added = AttachComponent(type.createComponent());
    if (_attached) {
        if (auto* b = dynamic_cast<Behaviour*>(&added))
            RuntimeLifecycle::CreateBehaviours(_scene->runtime(), {b});
    }
    return added;
}

Component* SceneObject::GetComponent(const TypeInfo& type) const {
    // Returns the first match in the order of attachment. A type without an isInstance function
    // matches nothing.
    for (auto& c : _components)
        if (!c->IsDestroyRequested() && type.isInstance && type.isInstance(c.get()))
            return c.get();
    return nullptr;
}

// Calls a parameterless method by name on each behaviour that has it, including disabled ones. The
// result counts calls begun, so one that throws is included.
int SceneObject::CallOnBehaviours(std::string_view method) {
    // Copy first: a call may add components.
    std::vector<Ref<Behaviour>> targets;
    for (auto& c : _components)
        if (auto* b = dynamic_cast<Behaviour*>(c.get()))
            targets.emplace_back(b);
    int called = 0;
    for (auto& ref : targets) {
        Behaviour* b = ref.Get();
        // Tested just before each call, since an earlier call in this loop may have destroyed or
        // broken a later target.
        if (!b || b->IsDestroyRequested() || b->IsBroken())
            continue;
        const TypeInfo* info = b->GetTypeInfo();
        const MethodInfo* m = info ? info->FindMethod(method) : nullptr;
        if (!m || m->arity() != 0)
            continue;
        // The stored invoker must have exactly this function type. A mismatch throws from the
        // cast, outside the try block, and so reaches the caller.
        auto invoke = std::any_cast<std::function<void(void*)>>(m->typedInvoker);
        // The invoker takes an untyped pointer, so the type's own conversion supplies the address
        // instead of the Behaviour pointer being passed directly.
        void* self = info->fromComponent(b);
        ++called;
        // A by-name call that throws is logged; unlike a lifecycle step it does not retire the behaviour.
        try {
            invoke(self);
        } catch (const std::exception& e) {
            RuntimeLifecycle::LogFailure(_scene->runtime(), *b, std::string(method).c_str(), e.what());
        }
    }
    return called;
}

} // namespace Engine
