#include "RoomPlacementFixture.h"

#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "room_placement/SceneCollisionIgnoreZone.h"

using Engine::SceneObject;
using Engine::Vector3;

namespace {

// A room slab (the room model's collider, tagged "SceneAnchor") at y = 0 across x = -5..5, and a zone
// around x = -1..1, y = -1..1.
class CollisionZoneTest : public RoomPlacementTest::RoomPlacementFixture {
protected:
    CollisionZoneTest() : physics(Engine::PhysicsWorld::Install(runtime)) {
        SceneObject& room = scene().CreateObject("GlobalMesh");
        room.SetTag("SceneAnchor");
        room.transform().SetPosition({0, -0.05f, 0});
        slab = &room.AddComponent<Engine::BoxCollider>();
        slab->size = {10, 0.1f, 2};
        SceneObject& z = scene().CreateObject("Zone");
        auto& trigger = z.AddComponent<Engine::BoxCollider>();
        trigger.size = {2, 2, 2};
        trigger.isTrigger = true;
        zone = &z.AddComponent<SceneCollisionIgnoreZone>();
    }

    Engine::SphereCollider& Ball(const std::string& name, Vector3 position) {
        SceneObject& b = scene().CreateObject(name);
        b.transform().SetPosition(position);
        auto& collider = b.AddComponent<Engine::SphereCollider>();
        collider.radius = 0.03f;
        b.AddComponent<Engine::Rigidbody>().SetMass(0.17f);
        return collider;
    }

    Engine::PhysicsWorld& physics;
    Engine::BoxCollider* slab;
    SceneCollisionIgnoreZone* zone;
};

} // namespace

TEST_F(CollisionZoneTest, BallsInTheZonePassTheRoomColliderAndCollideAgainOnceOut) {
    Engine::SphereCollider& inside = Ball("Inside", {0, 0.5f, 0});
    Engine::SphereCollider& outside = Ball("Outside", {3, 0.5f, 0});
    Frame();
    EXPECT_EQ(zone->sceneCollider(), slab);

    // The ball in the zone falls through the slab and out of the zone's bottom; the other lands on it.
    RunFor(1.0);
    EXPECT_LT(inside.transform().position().y, -1.1f);
    EXPECT_NEAR(outside.transform().position().y, 0.03f, 0.005f);
    EXPECT_FALSE(physics.GetIgnoreCollision(inside, *slab));
    EXPECT_FALSE(physics.GetIgnoreCollision(outside, *slab));

    // Out of the zone, it meets the slab again: thrown up from below it, it bounces back down.
    auto* body = inside.GetComponent<Engine::Rigidbody>();
    body->SetPosition({3, -0.5f, 0.5f});
    body->SetVelocity({0, 4, 0});
    float highest = -1;
    for (int i = 0; i < 40; ++i) {
        Frame();
        highest = std::max(highest, inside.transform().position().y);
    }
    EXPECT_LT(highest, -0.1f + 0.001f);
}

TEST_F(CollisionZoneTest, ABallRestingInTheZoneKeepsIgnoringTheRoomCollider) {
    physics.SetGravity(Vector3::zero());
    Engine::SphereCollider& ball = Ball("Resting", {0, 0.5f, 0});
    Frames(3);
    EXPECT_TRUE(physics.GetIgnoreCollision(ball, *slab));
    physics.IgnoreCollision(ball, *slab, false); // someone lets them collide again...
    Frame();
    EXPECT_TRUE(physics.GetIgnoreCollision(ball, *slab)); // ...the next stay switches it back
}

TEST_F(CollisionZoneTest, WithoutAnObjectTaggedSceneAnchorTheZoneDoesNothing) {
    slab->sceneObject().SetTag("Untagged");
    Engine::SphereCollider& ball = Ball("Ball", {0, 0.5f, 0});
    RunFor(1.0);
    EXPECT_EQ(zone->sceneCollider(), nullptr);
    EXPECT_NEAR(ball.transform().position().y, 0.03f, 0.005f); // it lands on the slab, zone or not
}
