/*
 * Drives a cue component known only by its type name. A pointer ray becomes an aim direction in
 * the cue ball's horizontal plane, and aim and strike are passed on as JSON arguments to methods
 * called through the type registry. Both go through Call, which finds the cue and turns a missing
 * one or a thrown std::exception into false and lastError. The cue is remembered between calls and
 * searched for again once it leaves the scene or goes inactive.
 */
#include "engine/viewer/CueControl.h"

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/TypeInfo.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/core/runtime/Runtime.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>
#include <functional>

namespace Engine {

namespace {

// Depth-first, a parent before its children; an inactive object hides its whole subtree. If the
// component found is a disabled behaviour, the search goes on among the children.
Component* FindOfType(SceneObject& object, const TypeInfo& type) {
    if (!object.activeSelf())
        return nullptr;
    if (Component* c = object.GetComponent(type)) {
        auto* behaviour = dynamic_cast<Behaviour*>(c);
        if (!behaviour || behaviour->enabled())
            return c;
    }
    for (size_t i = 0; i < object.childCount(); ++i)
        if (Component* found = FindOfType(object.GetChild(i), type))
            return found;
    return nullptr;
}

} // namespace

Component* CueControl::FindCue(Scene& scene) {
    if (Component* cue = _cue.Get();
        cue && &cue->sceneObject().scene() == &scene && cue->sceneObject().activeInHierarchy())
        return cue;
    _cue = nullptr;
    const TypeInfo* type = TypeRegistry::Find(CueTypeName);
    if (!type)
        return nullptr;
    for (SceneObject* root : scene.roots())
        if (Component* found = FindOfType(*root, *type)) {
            _cue = found;
            return found;
        }
    return nullptr;
}

std::optional<Vector3> CueControl::PointerOnTable(Scene& scene, const Ray& ray) const {
    const SceneObject* ball = scene.FindWithTag(CueBallTag);
    if (!ball || std::abs(ray.direction.y) < 1e-5f)
        return std::nullopt;
    // Solves origin.y + distance * direction.y = ball height: from y = 2 down to a ball at y = 1
    // with direction.y = -0.5 the distance is 2. A negative result means the plane lies behind the
    // ray.
    const float distance = (ball->transform().position().y - ray.origin.y) / ray.direction.y;
    if (distance <= 0)
        return std::nullopt;
    return ray.GetPoint(distance);
}

bool CueControl::AimAt(Runtime& runtime, const Ray& ray) {
    _pointerRay = ray;
    const SceneObject* ball = runtime.scene().FindWithTag(CueBallTag);
    const std::optional<Vector3> point = PointerOnTable(runtime.scene(), ray);
    if (!ball || !point) {
        lastError = ball ? "the pointer is not over the table" : "no object tagged \"CueBall\" in the scene";
        return false;
    }
    Vector3 direction = *point - ball->transform().position();
    direction.y = 0;
    if (direction.Magnitude() < 1e-4f)
        return false; // right on the ball: keep the last aim
    // The outer array is the argument list, the inner one the single vector argument, as in [[0.5,
    // 0, 1.2]].
    return Call(runtime, "Aim", fmt::format("[[{0}, 0, {1}]]", direction.x, direction.z));
}

bool CueControl::Strike(Runtime& runtime) {
    // An empty error after takeStrike returned true means the strike was accepted, so the same
    // assignment clears lastError.
    if (std::string error; takeStrike && takeStrike(runtime, speed, error)) {
        lastError = error;
        return error.empty();
    }
    return Call(runtime, "Strike", fmt::format("[{0}]", speed));
}

bool CueControl::Call(Runtime& runtime, const char* method, const std::string& argsJson) {
    Component* cue = FindCue(runtime.scene());
    if (!cue) {
        lastError = fmt::format("no active \"{0}\" in the scene", CueTypeName);
        return false;
    }
    try {
        Runtime::ActiveScope active(runtime);
        TypeRegistry::CallMethod(*cue, method, Json::parse(argsJson));
        lastError.clear();
        return true;
    } catch (const std::exception& e) {
        lastError = e.what();
        return false;
    }
}

} // namespace Engine
