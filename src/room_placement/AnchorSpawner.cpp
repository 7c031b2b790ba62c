/*
 * Turns a single room anchor into placed furniture and, for a ceiling, a room light. OnStart
 * caches the anchor's components first, because the light and furniture steps both choose by the
 * cached labels. A matching label yields a template, the plane or volume yields a size and pose,
 * and SimpleResizer shapes a copy of the template to them under a new child. The light reference
 * is static, so one spawner sees the light another has made.
 */
#include "room_placement/AnchorSpawner.h"

#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/xr/room/Plane.h"
#include "engine/xr/room/SceneAnchor.h"
#include "engine/xr/room/SceneManager.h"
#include "engine/xr/room/SemanticClassification.h"
#include "engine/xr/room/Volume.h"
#include "room_placement/SimpleResizer.h"
#include "room_placement/LogFigure.h"

namespace SceneAnchorSpawner {

using Engine::Quaternion;
using Engine::Vector3;

Engine::Ref<Engine::SceneObject> AnchorSpawner::_roomLightRef;

void AnchorSpawner::Describe(Engine::TypeBuilder<AnchorSpawner>& t) {
    t.Name("SceneAnchorSpawner.AnchorSpawner");
    t.ExecutionOrder(30);
    t.Requires<Engine::SceneAnchor>();
    t.Field("RoomLightPrefab", &AnchorSpawner::RoomLightPrefab);
    t.Field("FallbackPrefab", &AnchorSpawner::FallbackPrefab);
    t.Field("SpawnablePrefabs", &AnchorSpawner::SpawnablePrefabs);
}

Engine::SceneObject* AnchorSpawner::RoomLight(const Engine::Scene& scene) {
    // The static reference can point into a different scene, so the owning scene's address is
    // compared before the light counts as present.
    if (!_roomLightRef || &_roomLightRef->scene() != &scene)
        return nullptr;
    return _roomLightRef.Get();
}

void AnchorSpawner::OnStart() {
    _sceneAnchor = GetComponent<Engine::SceneAnchor>();
    _classification = GetComponent<Engine::SemanticClassification>();
    AddRoomLight();
    SpawnSpawnable();
    RemoveAnchorAutoScaling();
}

void AnchorSpawner::AddRoomLight() {
    if (!RoomLightPrefab || !_classification || !_classification->Contains("CEILING"))
        return;
    if (RoomLight(sceneObject().scene()))
        return;
    Engine::SceneObject& light =
        Engine::SceneLoader::Instantiate(runtime(), *RoomLightPrefab, &sceneObject());
    _roomLightRef = &light;
    Engine::Log::Info("AnchorSpawner: room light on {0} at {1} m", sceneObject().name(),
                      Lumora::Figure(light.transform().position()));
}

bool AnchorSpawner::FindValidSpawnable(std::shared_ptr<Engine::Template>& currentSpawnable) const {
    if (!_classification || !Engine::SceneManager::Find(sceneObject().scene()))
        return false;
    // List order decides when an anchor carries several labels. The first match ends the search
    // even if its template is empty; the result is then false and the fallback is not tried.
    for (const Spawnable& s : SpawnablePrefabs)
        if (_classification->Contains(s.ClassificationLabel)) {
            currentSpawnable = s.ResizablePrefab;
            return currentSpawnable != nullptr;
        }
    if (FallbackPrefab) {
        currentSpawnable = FallbackPrefab;
        return true;
    }
    return false;
}

// Builds an upright box that hangs from a top surface. Called with the surface's world height, it
// reaches down to y = 0: a 1.2 by 0.6 table top at y 0.8 gives centre y 0.4 and scale (1.2, 0.8,
// 0.6). The box faces against the plane's up axis, with world up as its own up.
void AnchorSpawner::GetVolumeFromTopPlane(const Engine::Transform& plane, Engine::Vector2 dimensions,
                                          float height, Vector3& position, Quaternion& rotation,
                                          Vector3& localScale) {
    float halfHeight = height * 0.5f;
    position = plane.position() - Vector3::up() * halfHeight;
    rotation = Quaternion::LookRotation(-plane.up(), Vector3::up());
    localScale = {dimensions.x, halfHeight + halfHeight, dimensions.y};
}

void AnchorSpawner::SpawnSpawnable() {
    std::shared_ptr<Engine::Template> prefab;
    if (!FindValidSpawnable(prefab))
        return;
    Engine::Transform& anchor = transform();
    Vector3 p = anchor.position();
    Quaternion r = anchor.rotation();
    auto* volume = GetComponent<Engine::Volume>();
    auto* plane = GetComponent<Engine::Plane>();
    Vector3 size = volume ? volume->dimensions() : Vector3::one();
    if (_classification && plane) {
        Engine::Vector2 dims = plane->dimensions();
        size.x = dims.x;
        size.y = dims.y;
        if (_classification->Contains("TABLE") || _classification->Contains("COUCH")) {
            Vector3 boxPosition, boxScale;
            Quaternion boxRotation;
            GetVolumeFromTopPlane(anchor, dims, p.y, boxPosition, boxRotation, boxScale);
            size = {dims.x, boxScale.y, dims.y};
            r = boxRotation;
            // Adding half the height back moves the pose from the box centre to its top, so for a
            // top at y 0.8 the centre 0.4 becomes 0.8 again.
            p = boxPosition + Vector3::up() * (boxScale.y * 0.5f);
        } else {
            size.z = 1;
        }
        // Comes after the depth of 1 set above, so these surfaces end up 0.01 thick: a 3 by 2.5
        // wall becomes (3, 2.5, 0.01).
        if (_classification->Contains("WALL_FACE") || _classification->Contains("CEILING") ||
            _classification->Contains("FLOOR"))
            size.z = 0.01f;
    }

    // The resizer zeroes the copy's local pose, so this object must carry the final world pose.
    Engine::SceneObject& root = sceneObject().scene().CreateObject("Root", &sceneObject());
    root.transform().SetPositionAndRotation(p, r);
    if (!FurnitureSpawner::SimpleResizer().CreateResizedObject(size, root, *prefab)) {
        Engine::Log::Info("AnchorSpawner: {0} for {1} not resized (see the error above); it stays at the world "
                          "origin",
                          prefab->name(), sceneObject().name());
        return;
    }
    Engine::Log::Info("AnchorSpawner: {0} on {1}: {2} x {3} x {4} m at {5} m", prefab->name(),
                      sceneObject().name(), Lumora::Figure(size.x), Lumora::Figure(size.y),
                      Lumora::Figure(size.z), Lumora::Figure(p));
}

// The mesh is already shaped to the anchor's dimensions, so child scaling left on would act on top
// of that.
void AnchorSpawner::RemoveAnchorAutoScaling() {
    if (auto* plane = GetComponent<Engine::Plane>()) {
        plane->scaleChildren = false;
        plane->offsetChildren = false;
    }
    if (auto* volume = GetComponent<Engine::Volume>()) {
        volume->scaleChildren = false;
        volume->offsetChildren = false;
    }
}

} // namespace SceneAnchorSpawner
