/*
 * Checks the world's queries (ray, sphere cast, sphere overlap, bounds) against values worked out
 * by hand from simple shapes. The table tests place three objects through Build() and then compare
 * each row's hit with its expected object, distance and normal, without running a frame. The later
 * tests move, scale, re-parent, disable and destroy objects to see that queries keep up, and cover
 * mesh colliders as query targets and as a rolling surface. Changes to transforms or plain fields
 * reach the colliders through a frame or SyncTransforms(), so one of these comes between such a
 * write and the query that depends on it.
 */
#include "engine/core/objects/Scene.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/render/Mesh.h"
#include "engine/physics/PhysicsFixture.h"

#include <array>
#include <cmath>

using namespace Engine;
using PhysicsTest::Near;
using PhysicsTest::PhysicsFixture;

namespace {

class Queries : public PhysicsFixture {
protected:
    // A unit box at the origin (layer 1), a trigger box at x = 3 (layer 2) and a ball body at x = -3 (layer
    // 3).
    void Build() {
        solid = &Box("Box", {0, 0, 0}, {1, 1, 1});
        solid->sceneObject().SetLayer(1);
        trigger = &Box("Trigger", {3, 0, 0}, {1, 1, 1});
        trigger->isTrigger = true;
        trigger->sceneObject().SetLayer(2);
        body = &Ball("Ball", {-3, 0, 0}, 0.5f);
        // Without gravity the ball keeps its place at x = -3 in a test that steps the world after
        // Build().
        body->SetUseGravity(false);
        body->sceneObject().SetLayer(3);
        // No frame runs inside Build(), so the poses, layers and trigger flag written above are
        // handed to the world here; the tables query straight afterwards.
        physics.SyncTransforms();
    }
    BoxCollider* solid = nullptr;
    BoxCollider* trigger = nullptr;
    Rigidbody* body = nullptr;
};

TEST_F(Queries, RaycastTable) {
    Build();
    // distance runs from the origin to the surface in world units: from y = 5 down to the box's
    // top at 0.5 is 4.5, which is why a maxDistance of 4.4 misses. Along x from -10 the ball's
    // near side at -3.5 gives 6.5 and the box's at -0.5 gives 9.5. distance and normal are read
    // only in rows that expect a hit.
    struct Case {
        const char* what;
        Vector3 origin, direction;
        float maxDistance;
        uint32_t mask;
        QueryTriggerInteraction triggers;
        const char* hitObject; // null: no hit
        float distance;
        Vector3 normal;
    } cases[] = {
        {"down onto the box",
         {0, 5, 0},
         {0, -1, 0},
         100,
         LayerMask::Everything,
         QueryTriggerInteraction::UseGlobal,
         "Box",
         4.5f,
         {0, 1, 0}},
        {"direction need not be unit",
         {0, 5, 0},
         {0, -7, 0},
         100,
         LayerMask::Everything,
         QueryTriggerInteraction::UseGlobal,
         "Box",
         4.5f,
         {0, 1, 0}},
        {"short of the box",
         {0, 5, 0},
         {0, -1, 0},
         4.4f,
         LayerMask::Everything,
         QueryTriggerInteraction::UseGlobal,
         nullptr,
         0,
         {}},
        {"box layer masked out",
         {0, 5, 0},
         {0, -1, 0},
         100,
         ~LayerMask::Of({1}),
         QueryTriggerInteraction::UseGlobal,
         nullptr,
         0,
         {}},
        {"along x: the ball first",
         {-10, 0, 0},
         {1, 0, 0},
         100,
         LayerMask::Everything,
         QueryTriggerInteraction::UseGlobal,
         "Ball",
         6.5f,
         {-1, 0, 0}},
        {"ball masked: the box",
         {-10, 0, 0},
         {1, 0, 0},
         100,
         LayerMask::Of({1, 2}),
         QueryTriggerInteraction::UseGlobal,
         "Box",
         9.5f,
         {-1, 0, 0}},
        {"trigger hit by default",
         {10, 0, 0},
         {-1, 0, 0},
         100,
         LayerMask::Everything,
         QueryTriggerInteraction::UseGlobal,
         "Trigger",
         6.5f,
         {1, 0, 0}},
        {"trigger ignored",
         {10, 0, 0},
         {-1, 0, 0},
         100,
         LayerMask::Everything,
         QueryTriggerInteraction::Ignore,
         "Box",
         9.5f,
         {1, 0, 0}},
        {"zero direction",
         {0, 5, 0},
         {0, 0, 0},
         100,
         LayerMask::Everything,
         QueryTriggerInteraction::UseGlobal,
         nullptr,
         0,
         {}},
        {"nothing there",
         {0, 5, 0},
         {0, 1, 0},
         100,
         LayerMask::Everything,
         QueryTriggerInteraction::UseGlobal,
         nullptr,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaycastHit hit;
        const bool found = physics.Raycast(c.origin, c.direction, hit, c.maxDistance, c.mask, c.triggers);
        // Asserted rather than expected, because the checks below dereference hit.collider, which
        // a wrong miss would leave without a collider.
        ASSERT_EQ(found, c.hitObject != nullptr);
        if (!found)
            continue;
        EXPECT_EQ(hit.collider->name(), c.hitObject);
        EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
        EXPECT_TRUE(Near(hit.normal, c.normal, 1e-4f));
        // Normalized because one row passes a direction of length 7: its distance is still 4.5,
        // not 4.5 / 7, and the point is still (0, 0.5, 0).
        EXPECT_TRUE(Near(hit.point, c.origin + c.direction.Normalized() * c.distance, 1e-4f));
        EXPECT_EQ(hit.transform, &hit.collider->transform());
        // The box and the trigger have no Rigidbody of their own, so a hit on them must report
        // null.
        EXPECT_EQ(hit.rigidbody, std::string(c.hitObject) == "Ball" ? body : nullptr);
    }
    // With no trigger argument the ray follows the world's setting: it passes the trigger box at x
    // = 3 and stops at the solid one. An explicit Collide in the second call overrides that
    // setting for the one query.
    physics.SetQueriesHitTriggers(false);
    RaycastHit hit;
    ASSERT_TRUE(physics.Raycast({10, 0, 0}, {-1, 0, 0}, hit));
    EXPECT_EQ(hit.collider, solid) << "the world's setting leaves triggers out";
    ASSERT_TRUE(physics.Raycast({10, 0, 0}, {-1, 0, 0}, hit, 100, LayerMask::Everything,
                                QueryTriggerInteraction::Collide));
    EXPECT_EQ(hit.collider, trigger);
}

TEST_F(Queries, SphereCastTable) {
    Build();
    // distance is how far the sphere's centre travels, not where the surfaces meet: 5 - 0.5 - 0.25
    // = 4.25 onto the face, so 4.2 is too short. In the edge row the centre is 0.2 beside the
    // edge, hence sqrt(0.25² - 0.2²) = 0.15 above it at y = 0.65, which gives 4.35 and the normal
    // (0.2, 0.15) / 0.25 = (0.8, 0.6). At x = 0.8 the gap of 0.3 exceeds the radius. From inside
    // the ball the centre goes from -3 to -0.6, which is 2.4.
    struct Case {
        const char* what;
        Vector3 origin;
        float radius;
        Vector3 direction;
        float maxDistance;
        uint32_t mask;
        const char* hitObject;
        float distance;
        Vector3 normal;
    } cases[] = {
        {"onto the box face",
         {0, 5, 0},
         0.25f,
         {0, -1, 0},
         100,
         LayerMask::Everything,
         "Box",
         4.25f,
         {0, 1, 0}},
        // Meets the edge at (0.5, 0.5): the centre stops 0.15 above it, the normal points to the centre.
        {"onto the box edge",
         {0.7f, 5, 0},
         0.25f,
         {0, -1, 0},
         100,
         LayerMask::Everything,
         "Box",
         4.35f,
         {0.8f, 0.6f, 0}},
        {"passing beside the box",
         {0.8f, 5, 0},
         0.25f,
         {0, -1, 0},
         100,
         LayerMask::Everything,
         nullptr,
         0,
         {}},
        {"too short", {0, 5, 0}, 0.25f, {0, -1, 0}, 4.2f, LayerMask::Everything, nullptr, 0, {}},
        {"onto the ball", {-3, 0, 5}, 0.5f, {0, 0, -1}, 100, LayerMask::Everything, "Ball", 4.0f, {0, 0, 1}},
        {"ball masked out", {-3, 0, 5}, 0.5f, {0, 0, -1}, 100, LayerMask::Of({1}), nullptr, 0, {}},
        // Starting inside the ball: the ball is left out, the box beyond is found.
        {"from inside the ball",
         {-3, 0, 0},
         0.1f,
         {1, 0, 0},
         100,
         LayerMask::Everything,
         "Box",
         2.4f,
         {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaycastHit hit;
        const bool found = physics.SphereCast(c.origin, c.radius, c.direction, hit, c.maxDistance, c.mask);
        ASSERT_EQ(found, c.hitObject != nullptr);
        if (!found)
            continue;
        EXPECT_EQ(hit.collider->name(), c.hitObject);
        EXPECT_NEAR(hit.distance, c.distance, 2e-3f);
        EXPECT_TRUE(Near(hit.normal, c.normal, 2e-2f));
    }
}

TEST_F(Queries, OverlapSphereFillsTheCallersArrayUpToItsCapacity) {
    Build();
    std::array<Collider*, 4> results{};
    // A sphere of radius 1.2 at x = -1.5 spans -2.7 to -0.3, so it reaches the ball's side at -2.5
    // and the box's face at -0.5; with radius 0.4 it reaches neither. In the last row the nearest
    // box corner is sqrt(0.1² + 0.1²) = 0.141 away, more than the radius of 0.1, although the
    // axis-aligned bounds of the two shapes meet.
    struct Case {
        Vector3 center;
        float radius;
        uint32_t mask;
        size_t capacity;
        int expected;
    } cases[] = {
        {{0, 0, 0}, 0.1f, LayerMask::Everything, 4, 1},       // inside the box
        {{-1.5f, 0, 0}, 1.2f, LayerMask::Everything, 4, 2},   // box and ball
        {{-1.5f, 0, 0}, 1.2f, LayerMask::Everything, 1, 1},   // capacity 1
        {{-1.5f, 0, 0}, 1.2f, LayerMask::Of({3}), 4, 1},      // the ball's layer only
        {{-1.5f, 0, 0}, 0.4f, LayerMask::Everything, 4, 0},   // between them
        {{-1.5f, 0, 0}, 1.2f, LayerMask::Everything, 0, 0},   // no room
        {{0.6f, 0.6f, 0}, 0.1f, LayerMask::Everything, 4, 0}, // in the box's corner region, not touching
    };
    for (const Case& c : cases) {
        // Cleared for each row, so that pointers left by the row before cannot pass for results or
        // for writes past the count.
        results.fill(nullptr);
        // The span covers only the row's capacity while the array behind it keeps four slots, so a
        // write beyond the capacity lands in a slot the last loop checks.
        const int n = physics.OverlapSphere(c.center, c.radius,
                                            std::span<Collider*>(results.data(), c.capacity), c.mask);
        EXPECT_EQ(n, c.expected) << c.center << " r " << c.radius;
        for (int i = 0; i < n; ++i)
            EXPECT_NE(results[static_cast<size_t>(i)], nullptr);
        for (size_t i = static_cast<size_t>(n); i < results.size(); ++i)
            EXPECT_EQ(results[i], nullptr) << "nothing written past the count";
    }
}

TEST_F(Queries, CollidersFollowTheirObjectsAndLeaveWithThem) {
    BoxCollider& box = Box("Box", {0, 0, 0}, {1, 1, 1});
    RaycastHit hit;
    // A miss comes back as -1, so a negative result below means that nothing lies under x. The ray
    // starts at y = 10, so a hit gives 10 minus the height of the collider's top.
    auto distanceDown = [&](float x) {
        return physics.Raycast({x, 10, 0}, {0, -1, 0}, hit) ? hit.distance : -1.0f;
    };
    ASSERT_NEAR(distanceDown(0), 9.5f, 1e-4f);

    box.transform().SetPosition({0, 1, 0});
    Frame();
    EXPECT_NEAR(distanceDown(0), 8.5f, 1e-4f) << "moved";

    // The unit box centred at y = 1 becomes 4 high, so its top is at 1 + 2 = 3 and the distance 7.
    box.transform().SetLocalScale({1, 4, 1});
    Frame();
    EXPECT_NEAR(distanceDown(0), 7.0f, 1e-4f) << "scaled";

    auto& parent = scene().CreateObject("Parent");
    parent.transform().SetPosition({5, 0, 0});
    // false keeps the local position (0, 1, 0) instead of the world one, so the box jumps to x = 5
    // and the old spot is empty.
    box.sceneObject().SetParent(&parent, false);
    Frame();
    EXPECT_LT(distanceDown(0), 0.0f);
    EXPECT_NEAR(distanceDown(5), 7.0f, 1e-4f) << "re-parented: local pose under the new parent";
    parent.transform().SetPosition({5, -1, 0});
    Frame();
    EXPECT_NEAR(distanceDown(5), 8.0f, 1e-4f) << "the parent moved";

    // No frame or sync follows the enable and active switches: they must show in the very next
    // query.
    box.SetEnabled(false);
    EXPECT_LT(distanceDown(5), 0.0f) << "disabled";
    box.SetEnabled(true);
    EXPECT_NEAR(distanceDown(5), 8.0f, 1e-4f);
    parent.SetActive(false);
    EXPECT_LT(distanceDown(5), 0.0f) << "deactivated with its parent";
    parent.SetActive(true);
    // The size is multiplied by the scale still in force: 0.5 * 4 = 2 high around y = 0, so the
    // top is at 1 and the distance 9.
    box.size = {1, 0.5f, 1};
    physics.SyncTransforms();
    EXPECT_NEAR(distanceDown(5), 9.0f, 1e-4f) << "its own size changed";

    // The box is never destroyed by itself; it has to go as a child of the destroyed parent. The
    // frame lets the destruction take effect before the query.
    Destroy(parent);
    Frame();
    EXPECT_LT(distanceDown(5), 0.0f) << "destroyed with its parent";
}

TEST_F(Queries, BoundsOfCollidersAndMeshes) {
    // A quarter turn about y swaps the x and z extents, so a 2 x 1 x 1 box has bounds of 1 x 1 x
    // 2.
    BoxCollider& box = Box("Box", {1, 0, 0}, {2, 1, 1}, Quaternion::Euler(0, 90, 0));
    EXPECT_TRUE(Near(box.bounds().center, {1, 0, 0}, 1e-5f));
    EXPECT_TRUE(Near(box.bounds().size(), {1, 1, 2}, 1e-5f));

    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{-1, 0, -2}, {1, 0, -2}, {1, 0, 2}, {-1, 0, 2}});
    mesh->SetSubMeshCount(1);
    // Two triangles share the diagonal from vertex 0 to vertex 2. The index order makes both face
    // up: for 0, 2, 1 the cross product of the edges 0-2 and 0-1 is (0, 8, 0). The ray further
    // down expects that upward normal.
    mesh->SetIndices(0, {0, 2, 1, 0, 3, 2});
    EXPECT_TRUE(Near(mesh->bounds().size(), {2, 0, 4}, 0));
    auto& slate = scene().CreateObject("Slate");
    slate.transform().SetLocalScale({2, 1, 1});
    slate.transform().SetPosition({0, 1, 0});
    auto& meshCollider = slate.AddComponent<MeshCollider>();
    meshCollider.sharedMesh = mesh;
    // Bounds are read before any sync, so they must come from the current transform and mesh. The
    // x scale of 2 turns the 2 x 0 x 4 mesh into 4 x 0 x 4.
    EXPECT_TRUE(Near(meshCollider.bounds().center, {0, 1, 0}, 1e-5f));
    EXPECT_TRUE(Near(meshCollider.bounds().size(), {4, 0, 4}, 1e-5f));
    physics.SyncTransforms();
    RaycastHit hit;
    // x = 1.5 lies outside the unscaled mesh, which ends at 1, but inside the scaled one, which
    // ends at 2. A hit shows that the scale reached the triangles.
    ASSERT_TRUE(physics.Raycast({1.5f, 5, 1.5f}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider, &meshCollider);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    EXPECT_TRUE(Near(hit.normal, {0, 1, 0}, 1e-4f));
}

TEST_F(Queries, BallRollsAcrossAMeshSlateWithoutBumpsAtTheInnerEdge) {
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}});
    mesh->SetSubMeshCount(1);
    mesh->SetIndices(0, {0, 2, 1, 0, 3, 2});
    scene().CreateObject("Slate").AddComponent<MeshCollider>().sharedMesh = mesh;
    const float r = 0.028575f;
    // Set down with its centre one radius above the slate, right on the shared edge, which runs
    // along x = z. The time before the push lets the contact settle, so that later height changes
    // come from rolling.
    Rigidbody& ball = Ball("Ball", {-1, r, -1}, r, 0.17f);
    RunFor(0.5);
    // Rolling along the diagonal, across the edge between the two triangles.
    ball.SetVelocity({1, 0, 1.02f});
    float highest = 0;
    for (int i = 0; i < 100; ++i) {
        Frame();
        // The peak is tracked frame by frame, since a ball that hopped and landed again would pass
        // a check of its final height alone.
        highest = std::max(highest, ball.transform().position().y);
    }
    EXPECT_GT(ball.transform().position().x, 0.3f) << "past the diagonal";
    EXPECT_NEAR(ball.transform().position().y, r, 1e-3f) << "on the slate";
    EXPECT_LT(highest, r + 1e-3f) << "the ball never hops";
}

TEST_F(Queries, PhysicsFacadeAnswersForTheRuntimeWhoseFrameRuns) {
    Build();
    // This second world is installed after the fixture's. If the facade simply returned the latest
    // world, the first step below would report otherWorld.
    Engine::Runtime other{std::make_unique<Engine::ManualClock>()};
    PhysicsWorld& otherWorld = PhysicsWorld::Install(other);
    bool hitHere = false;
    PhysicsWorld* seen = nullptr;
    // The facade is called from a service because it answers for the runtime whose frame is
    // running. The lambdas hold this test's locals by reference, so the runtimes may be stepped
    // only while those locals live.
    runtime.AddService(Engine::RuntimeService::Slot::Update, [&](Engine::Runtime&) {
        RaycastHit hit;
        hitHere = Physics::Raycast({0, 5, 0}, {0, -1, 0}, hit);
        seen = &Physics::world();
    });
    runtime.Step(0.02);
    EXPECT_TRUE(hitHere);
    EXPECT_EQ(seen, &physics);
    other.AddService(Engine::RuntimeService::Slot::Update,
                     [&](Engine::Runtime&) { seen = &Physics::world(); });
    other.Step(0.02);
    EXPECT_EQ(seen, &otherWorld);
}

} // namespace
