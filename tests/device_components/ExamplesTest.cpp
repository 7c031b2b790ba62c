/*
 * Loads the LED ring example's scene and scenario files and looks up the names they use, without
 * running a step. The component types are registered first, because both the scene loader and the
 * scenario check find types by name. The loaded scene then serves as the list of objects that the
 * steps may refer to.
 */
#include "ComponentFixture.h"

#include "device_components/ColorRingSprite.h"
#include "device_components/LedRing.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/runtime/Scenario.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <gtest/gtest.h>

namespace ComponentTest {
namespace {

// The README's LED ring example stays loadable: the scene builds (in edit mode, so nothing connects) and
// every scenario step names a method or field that exists.
TEST(DeviceComponentExamples, LedRingSceneAndScenarioLoad) {
    Nubix::Example::RegisterDeviceComponentTypes();
    Engine::LogCapture log;
    Engine::Runtime editor(std::make_unique<Engine::ManualClock>(), Engine::Runtime::Mode::Edit);
    auto roots = Engine::SceneLoader::LoadScene(editor, DEVICE_COMPONENT_EXAMPLES "/led_ring.json");
    Engine::SceneObject* ring = editor.scene().Find("Ring");
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(ring->GetComponent<Nubix::Example::LedRing>(), nullptr);
    EXPECT_NE(ring->GetComponent<Nubix::Example::LedRing>()->GetColorRing(), nullptr);

    auto scenario = Engine::Scenario::Load(DEVICE_COMPONENT_EXAMPLES "/led_ring_scenario.json");
    for (const auto& step : scenario.steps()) {
        // A step without a component is skipped whole, so its object name is not looked up either.
        if (step.component.empty())
            continue;
        SCOPED_TRACE(step.pointer);
        const Engine::TypeInfo* type = Engine::TypeRegistry::Find(step.component);
        // An unknown type ends the test here, since the method and field lookups below go through
        // this pointer.
        ASSERT_NE(type, nullptr);
        if (!step.method.empty()) {
            EXPECT_NE(type->FindMethod(step.method), nullptr) << step.method;
        }
        for (auto it = step.set.begin(); it != step.set.end(); ++it) {
            EXPECT_NE(type->FindField(it.key()), nullptr) << it.key();
        }
        EXPECT_NE(editor.scene().Find(step.object), nullptr) << step.object;
    }
}

} // namespace
} // namespace ComponentTest
