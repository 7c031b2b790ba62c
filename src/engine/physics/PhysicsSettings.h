#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/math/Vector3.h"

#include <vector>

namespace Engine {

// The scene's physics settings, as a component on any one object of the scene ("Engine.PhysicsSettings").
// Applied to the runtime's physics world when it is created (or when the world is installed later) and
// whenever a field is changed through the registry; the fixed delta goes to the runtime's clock.
//
//   {"type": "Engine.PhysicsSettings", "fields": {"fixedDeltaTime": 0.02, "subStep": 0.008333,
//    "gravity": [0, -9.81, 0], "ignoredLayerPairs": [[8, 9]]}}
class PhysicsSettings : public Behaviour {
public:
    // Length of a physics step (s).
    float fixedDeltaTime = 0.02f;
    // Longest sub-step (s): a physics step runs as the fewest equal sub-steps no longer than this.
    float subStep = 1.0f / 120.0f;
    Vector3 gravity{0, -9.81f, 0};
    // Whether queries report trigger colliders unless they say otherwise.
    bool queriesHitTriggers = true;
    // Pairs of layers (0..31) whose colliders do not collide; every other pair does.
    std::vector<std::vector<int>> ignoredLayerPairs;

    // Pushes the settings to the world of this runtime (if one is installed) and its clock.
    void Apply();

    void OnCreate() override;
    void OnSettingChanged(std::string_view field) override;

    static void Describe(TypeBuilder<PhysicsSettings>& t);
    void CheckFields(LoadContext& ctx, const std::string& fieldsPointer) const;
};

} // namespace Engine
