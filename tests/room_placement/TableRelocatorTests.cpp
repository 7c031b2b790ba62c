/*
 * Checks that a table is moved, turned and uniformly scaled to fit the plane of the object tagged
 * "TableAnchor", and how the combined bounds behind its footprint are measured. Relocator builds
 * the table and the component that places it, TableAnchor adds the plane, and a frame must run
 * before the placement can be checked. Both may be set up in either order, since the component
 * keeps looking for an anchor until it has one.
 */
#include "RoomPlacementFixture.h"

#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsTypes.h"
#include "room_placement/BoundUtils.h"
#include "room_placement/TableRelocator.h"

using Engine::Quaternion;
using Engine::SceneObject;
using Engine::Vector3;
using RoomPlacementTest::Near;
using RoomPlacementTest::SameRotation;

namespace {

class TableRelocatorTest : public RoomPlacementTest::RoomPlacementFixture {
protected:
    // A table whose renderer box (its footprint) is sx x 0.1 x sz, centred at `center`.
    TableRelocator& Relocator(float sx, float sz, Vector3 center = {}) {
        // The table stays at the world origin until it is placed, so `center` is also the box's
        // offset from the table's own origin. The pointer is kept in the fixture for the tests to
        // inspect.
        table = &scene().CreateObject("Table");
        RenderedBox("Top", center, {sx, 0.1f, sz}, table);
        auto& r = scene().CreateObject("Placement").AddComponent<TableRelocator>();
        r.table = table;
        return r;
    }
    // A horizontal table plane: width along x, height along the anchor's local y, turned `yaw` degrees.
    SceneObject& TableAnchor(float width, float height, Vector3 position = {0.5f, 0.75f, -1},
                             float yaw = 20) {
        // The -90 pitch turns the plane's normal, its local z, straight up and lays its height
        // along the floor; the yaw then turns it about the vertical.
        SceneObject& a =
            Anchor("TABLE_table", {"TABLE"}, position, Quaternion::Euler(-90, yaw, 0), {width, height});
        a.SetTag("TableAnchor");
        return a;
    }

    SceneObject* table = nullptr;
};

} // namespace

TEST_F(TableRelocatorTest, TheTableFitsThePlane) {
    struct Case {
        const char* what;
        float width, height, sx, sz;
        Vector3 footprintCenter;
        float k;
        bool turned;
    };
    // The factor is the smaller of the two side ratios, after matching long side to long side. On
    // the 1 x 2 plane the table is turned by 90 degrees, so its 2.54 side runs along the 2 and the
    // factor is the same 0.787 as on 2 x 1. On the square one the long side decides: 1.5 / 2.54 =
    // 0.591. In the last case 2 / 4 = 0.5 beats 1 / 1; measuring the box alone, 2 x 1, would give
    // 1.
    const Case cases[] = {
        {"2 x 1 plane", 2, 1, 2.54f, 1.27f, {}, std::min(2 / 2.54f, 1 / 1.27f), false},
        {"the same plane as 1 x 2", 1, 2, 2.54f, 1.27f, {}, std::min(2 / 2.54f, 1 / 1.27f), true},
        {"a square plane: no turn", 1.5f, 1.5f, 2.54f, 1.27f, {}, 1.5f / 2.54f, false},
        // The box from x = 2 to 4 grows from the origin: the footprint is 4 x 1.
        {"a footprint away from the origin", 2, 1, 2, 1, {3, 0, 0}, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableRelocator& r = Relocator(c.sx, c.sz, c.footprintCenter);
        SceneObject& anchor = TableAnchor(c.width, c.height);
        Frame();
        EXPECT_TRUE(Near(table->transform().position(), anchor.transform().position()));
        // The yaw matches TableAnchor's default of 20. The anchor's pitch must not carry over, or
        // the table would stand on its side.
        Quaternion q = Quaternion::Euler(0, 20, 0);
        EXPECT_TRUE(
            SameRotation(table->transform().rotation(), c.turned ? q * Quaternion::Euler(0, 90, 0) : q));
        EXPECT_TRUE(Near(table->transform().localScale(), Vector3::one() * c.k));
        // All three go, and a frame runs, before the next case: an old anchor with the same tag or
        // an old relocator would otherwise interfere with it.
        Engine::Destroy(*table);
        Engine::Destroy(anchor);
        Engine::Destroy(r.sceneObject());
        Frame();
    }
}

TEST_F(TableRelocatorTest, TheTableFollowsItsAnchorAndWaitsForANewOneWhenItGoes) {
    Relocator(2.54f, 1.27f);
    table->transform().SetLocalScale({2, 2, 2}); // the base scale multiplies the fit
    Frames(3);
    EXPECT_EQ(table->transform().position(), Vector3::zero()); // no anchor yet: the table stays
    SceneObject& anchor = TableAnchor(2, 1);
    // The fit is min(2 / 5.08, 1 / 2.54) = 0.394, and times the base scale of 2 this gives 0.787,
    // the same final size as for a table that starts at scale 1.
    Frame();
    // The footprint was taken at scale 2: 5.08 x 2.54.
    EXPECT_TRUE(Near(table->transform().localScale(), Vector3::one() * (2 * std::min(2 / 5.08f, 1 / 2.54f))));
    anchor.transform().SetPosition({1, 0.8f, 1});
    Frame();
    EXPECT_TRUE(Near(table->transform().position(), {1, 0.8f, 1}));

    // Losing the anchor leaves the table at its last place instead of sending it back to the
    // origin.
    Engine::Destroy(anchor);
    Frames(2);
    EXPECT_TRUE(Near(table->transform().position(), {1, 0.8f, 1}));
    TableAnchor(2, 1, {-1, 0.7f, 0}, 0);
    Frame();
    EXPECT_TRUE(Near(table->transform().position(), {-1, 0.7f, 0}));
    EXPECT_TRUE(SameRotation(table->transform().rotation(), Quaternion::identity()));
}

TEST_F(TableRelocatorTest, AnAnchorWithoutAPlaneIsHeldAndTheTableNotPlaced) {
    Relocator(2.54f, 1.27f);
    SceneObject& bare = scene().CreateObject("NoPlane");
    bare.SetTag("TableAnchor");
    bare.transform().SetPosition({1, 1, 1});
    // This frame lets the bare anchor be found before the usable one exists.
    Frame();
    TableAnchor(2, 1); // found later, but the first one stays held
    Frames(2);
    EXPECT_EQ(table->transform().position(), Vector3::zero());
    EXPECT_EQ(table->transform().localScale(), Vector3::one());
}

TEST_F(TableRelocatorTest, AFlatFootprintPlacesNothingAndIsReportedOnce) {
    table = &scene().CreateObject("Table"); // no renderers: a 0 x 0 footprint
    scene().CreateObject("Placement").AddComponent<TableRelocator>().table = table;
    TableAnchor(2, 1);
    // Several frames run with the anchor present, so a warning repeated per frame would show up in
    // the count. A 0 x 0 footprint has no usable ratio to the plane, so the table keeps its place.
    Frames(3);
    EXPECT_EQ(table->transform().position(), Vector3::zero());
    auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], ::testing::HasSubstr("the footprint of Table is 0.000 x 0.000 m"));
}

TEST_F(TableRelocatorTest, TheTableBoundsParentDecidesTheFootprint) {
    TableRelocator& r = Relocator(4, 2);
    // The outline is 2 x 1 like the plane, which gives a factor of 1; the 4 x 2 top would give
    // 0.5. Being a child of the table, it scales along with it.
    SceneObject& outline = RenderedBox("Outline", {}, {2, 0.01f, 1}, table);
    r.tableBoundsParent = &outline;
    TableAnchor(2, 1, {}, 0);
    Frame();
    EXPECT_TRUE(Near(table->transform().localScale(), Vector3::one()));
}

TEST_F(TableRelocatorTest, CombinedBoundsGrowFromTheOriginOverActiveElements) {
    // The fixture registers the room placement types; this test also needs a collider type.
    Engine::RegisterPhysicsTypes();
    SceneObject& root = scene().CreateObject("Root");
    RenderedBox("A", {2, 1, 0}, {1, 1, 1}, &root);
    // Counting this box would pull the minimum x to -9.5, and counting the disabled one below
    // would push the maximum z to 9.5.
    RenderedBox("Hidden", {-9, 0, 0}, {1, 1, 1}, &root).SetActive(false);
    SceneObject& off = RenderedBox("Off", {0, 0, 9}, {1, 1, 1}, &root);
    off.GetComponent<Engine::MeshRenderer>()->SetEnabled(false);
    SceneObject& c = scene().CreateObject("Collider", &root);
    c.transform().SetPosition({0, -3, 0});
    c.AddComponent<Engine::BoxCollider>().size = {2, 2, 2};

    Engine::Bounds renderers = Utils::BoundUtils::GetObjectAndChildrenComponentBounds<Engine::Renderer>(root);
    // Box A spans x = 1.5..2.5 and y = 0.5..1.5, but the bounds start as a point at the origin and
    // grow, so the minimum is 0 on both. In the same way the collider, which ends at y = -2, gets
    // a maximum y of 0.
    EXPECT_TRUE(Near(renderers.min(), {0, 0, -0.5f}));
    EXPECT_TRUE(Near(renderers.max(), {2.5f, 1.5f, 0.5f}));
    Engine::Bounds colliders = Utils::BoundUtils::GetObjectAndChildrenComponentBounds<Engine::Collider>(root);
    EXPECT_TRUE(Near(colliders.min(), {-1, -4, -1}));
    EXPECT_TRUE(Near(colliders.max(), {1, 0, 1}));
    // With no matching component the starting point is returned: size 0 at the origin, although
    // `c` itself sits at y = -3.
    Engine::Bounds none = Utils::BoundUtils::GetObjectAndChildrenComponentBounds<Engine::Renderer>(c);
    EXPECT_EQ(none.size(), Vector3::zero());
    EXPECT_EQ(none.center, Vector3::zero());
}
