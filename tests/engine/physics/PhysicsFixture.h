/*
 * Supplies what the physics tests share: a runtime with a physics world, builders for simple
 * colliders and bodies, and two recorders of what the world reports. A test builds its objects,
 * attaches probes or calls RecordContacts, runs frames and then reads the collected lists.
 * EventProbe keeps callbacks as text per object, while RecordContacts keeps the world's contact
 * event as copies per step.
 */
#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "support/RuntimeFixture.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace PhysicsTest {

// Compares by straight-line distance, not per component, and a distance equal to the tolerance
// passes. A NaN component fails, because the comparison is then false. Returning an
// AssertionResult lets EXPECT_TRUE print both vectors.
inline ::testing::AssertionResult Near(Engine::Vector3 actual, Engine::Vector3 expected, float tolerance) {
    if (Engine::Vector3::Distance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << fmt::format("({:.5f}, {:.5f}, {:.5f}) is not within {} of ({:.5f}, {:.5f}, {:.5f})", actual.x,
                          actual.y, actual.z, tolerance, expected.x, expected.y, expected.z);
}

// Records the physics callbacks of its object as "<object>.<Callback>(<other object>)".
class EventProbe : public Engine::Behaviour {
public:
    void OnTriggerEnter(Engine::Collider& other) override { Add("Enter", other.name()); }
    void OnTriggerStay(Engine::Collider& other) override { Add("Stay", other.name()); }
    void OnTriggerExit(Engine::Collider& other) override { Add("Exit", other.name()); }
    // Logged as "Collision(...)" so that it cannot be confused with a trigger's "Enter(...)". The
    // Collision is copied for later checks, but its collider and rigidbody pointers are usable
    // only while those components exist.
    void OnCollisionEnter(Engine::Collision& collision) override {
        Add("Collision", collision.collider->name());
        collisions.push_back(collision);
    }
    void Add(const char* what, const std::string& other) {
        calls.push_back(fmt::format("{0}({1})", what, other));
    }
    // Matches the whole entry, so the argument has to be written as Add formats it, such as
    // "Stay(Ball)".
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    std::vector<std::string> calls;
    std::vector<Engine::Collision> collisions;

    static void Describe(Engine::TypeBuilder<EventProbe>& t) { t.Name("PhysicsTest.EventProbe"); }
};

// A runtime on a manual clock with a physics world installed, and builders for plain shapes.
class PhysicsFixture : public Testing::RuntimeFixture {
protected:
    // Members are initialised before this body runs, so the world is installed first and the types
    // are registered after it, both ahead of the test's own code.
    PhysicsFixture() { Engine::RegisterPhysicsTypes(); }

    Engine::BoxCollider& Box(const std::string& name, Engine::Vector3 position, Engine::Vector3 size,
                             Engine::Quaternion rotation = Engine::Quaternion::identity(),
                             Engine::SceneObject* parent = nullptr) {
        auto& o = scene().CreateObject(name, parent);
        o.transform().SetPositionAndRotation(position, rotation);
        auto& box = o.AddComponent<Engine::BoxCollider>();
        box.size = size;
        return box;
    }
    // A floor whose top face is at y = 0.
    Engine::BoxCollider& Floor(const std::string& name = "Floor") {
        // Centre -0.5 plus half the height of 1 puts the top at 0, so a ball at rest has its
        // centre at y equal to its radius.
        return Box(name, {0, -0.5f, 0}, {10, 1, 10});
    }
    Engine::Rigidbody& Ball(const std::string& name, Engine::Vector3 position, float radius = 0.1f,
                            float mass = 1.0f) {
        auto& o = scene().CreateObject(name);
        o.transform().SetPosition(position);
        o.AddComponent<Engine::SphereCollider>().radius = radius;
        auto& body = o.AddComponent<Engine::Rigidbody>();
        body.SetMass(mass);
        return body;
    }
    template <class T> T& Probe(Engine::Component& on) { return on.sceneObject().AddComponent<T>(); }

    // The contact event's headers of every step, copied out.
    struct PairCopy {
        // RecordContacts fills this and HeaderCopy by position, so the order of the fields
        // matters.
        uint64_t collider, otherCollider;
        bool began;
        std::vector<Engine::ContactPairPoint> points;
    };
    struct HeaderCopy {
        uint64_t body, otherBody;
        std::vector<PairCopy> pairs;
    };
    // The outer index counts steps since recording began or since the last clear; an inner list is
    // empty when nothing touched.
    std::vector<std::vector<HeaderCopy>> steps;
    // Call it once, before the frames to be recorded: a second call would add another listener and
    // store every step twice.
    void RecordContacts() {
        physics.contactEvent.AddListener(
            [this](Engine::PhysicsWorld&, Engine::PhysicsWorld::ContactHeaders headers) {
                std::vector<HeaderCopy> step;
                for (const auto& h : headers) {
                    HeaderCopy copy{h.bodyInstanceId, h.otherBodyInstanceId, {}};
                    for (int i = 0; i < h.pairCount; ++i) {
                        const auto& p = h.GetContactPair(i);
                        // The points are copied from a pointer and a count into a vector, so the
                        // record does not depend on the event's own array.
                        copy.pairs.push_back(
                            {p.colliderInstanceId, p.otherColliderInstanceId, p.isCollisionEnter,
                             std::vector<Engine::ContactPairPoint>(p.points, p.points + p.contactCount)});
                    }
                    step.push_back(std::move(copy));
                }
                steps.push_back(std::move(step));
            });
    }

    Engine::PhysicsWorld& physics = Engine::PhysicsWorld::Install(runtime);
};

} // namespace PhysicsTest
