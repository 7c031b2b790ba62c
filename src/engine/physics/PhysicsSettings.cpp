/*
 * Describes and checks the settings fields and pushes them to the runtime. Creation and a change
 * through the registry both end in Apply, which sets the clock's fixed delta whether or not a
 * world exists.
 */
#include "engine/physics/PhysicsSettings.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/physics/PhysicsWorld.h"

#include <fmt/format.h>

namespace Engine {

void PhysicsSettings::Describe(TypeBuilder<PhysicsSettings>& t) {
    t.Name("Engine.PhysicsSettings");
    t.ExecutionOrder(-1000);
    t.Field("fixedDeltaTime", &PhysicsSettings::fixedDeltaTime, AtLeast(0.0001));
    t.Field("subStep", &PhysicsSettings::subStep, AtLeast(0.0001));
    t.Field("gravity", &PhysicsSettings::gravity);
    t.Field("queriesHitTriggers", &PhysicsSettings::queriesHitTriggers);
    t.Field("ignoredLayerPairs", &PhysicsSettings::ignoredLayerPairs);
    t.Check(&PhysicsSettings::CheckFields);
}

void PhysicsSettings::CheckFields(LoadContext& ctx, const std::string& fieldsPointer) const {
    for (size_t i = 0; i < ignoredLayerPairs.size(); ++i) {
        const auto& pair = ignoredLayerPairs[i];
        // Points at the offending entry: a second pair [8, 40] is reported under
        // /ignoredLayerPairs/1/1, the index of the pair followed by the index within it.
        const std::string ptr = fieldsPointer + "/ignoredLayerPairs/" + std::to_string(i);
        if (pair.size() != 2)
            ctx.Fail(ptr, fmt::format("expected a pair of layers [a, b], got {0} numbers", pair.size()));
        for (size_t k = 0; k < 2; ++k)
            if (pair[k] < 0 || pair[k] > 31)
                ctx.Fail(ptr + "/" + std::to_string(k),
                         fmt::format("expected a layer in 0..31, got {0}", pair[k]));
    }
}

void PhysicsSettings::Apply() {
    Runtime& runtime = sceneObject().scene().runtime();
    runtime.time().fixedDeltaTime = fixedDeltaTime;
    // Without a world nothing is lost: the PhysicsWorld constructor looks this component up and
    // applies it itself.
    if (PhysicsWorld* world = PhysicsWorld::Of(runtime))
        world->ApplySettings(*this);
}

void PhysicsSettings::OnCreate() {
    Apply();
}

void PhysicsSettings::OnSettingChanged(std::string_view /*field*/) {
    Apply();
}

} // namespace Engine
