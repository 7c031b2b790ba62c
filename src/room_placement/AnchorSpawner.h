#pragma once

#include "room_placement/Spawnable.h"

#include "engine/core/files/Template.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

#include <memory>
#include <vector>

namespace Engine {
class SceneAnchor;
class SemanticClassification;
class Transform;
} // namespace Engine

namespace SceneAnchorSpawner {

// Dresses one room anchor, once, before its first frame: picks a furniture template by the anchor's labels
// (the first list entry whose label the anchor carries, else the fallback), sizes it to the anchor, hangs it
// under a child "Root", and switches off the anchor's own child scaling. The first ceiling anchor also gets
// the room light. Runs after the default order (30), so the anchor's other behaviours have started.
class AnchorSpawner : public Engine::Behaviour {
public:
    std::shared_ptr<Engine::Template> RoomLightPrefab; // "Add a point at ceiling."
    std::shared_ptr<Engine::Template> FallbackPrefab;
    std::vector<Spawnable> SpawnablePrefabs;

    void OnStart() override;

    static void Describe(Engine::TypeBuilder<AnchorSpawner>& t);

    // The room light made so far in `scene`, if it still exists.
    static Engine::SceneObject* RoomLight(const Engine::Scene& scene);

private:
    void AddRoomLight();
    void SpawnSpawnable();
    bool FindValidSpawnable(std::shared_ptr<Engine::Template>& currentSpawnable) const;
    static void GetVolumeFromTopPlane(const Engine::Transform& plane, Engine::Vector2 dimensions,
                                      float height, Engine::Vector3& position, Engine::Quaternion& rotation,
                                      Engine::Vector3& localScale);
    void RemoveAnchorAutoScaling();

    Engine::Ref<Engine::SceneAnchor> _sceneAnchor;
    Engine::Ref<Engine::SemanticClassification> _classification;
    // Shared by every spawner: at most one room light. One made in another runtime's scene does not count.
    static Engine::Ref<Engine::SceneObject> _roomLightRef;
};

} // namespace SceneAnchorSpawner
