/*
 * Builds a small table from bare parts and checks the line that the path predictor draws for it. A
 * test places and turns the cue tip, then Path() brings physics up to date with the moved
 * transforms, runs one frame and returns the points of the line. The first point is the centre of
 * the cue ball and the later ones are where that centre turns or stops. An empty line means that
 * no cue ball was found or that a needed part is absent.
 */
#include "engine/physics/MeshCollider.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "table_physics/PathPredictorTrainingWheels.h"
#include "TablePhysicsFixture.h"

#include <memory>

using namespace Engine;
using PhysicsTest::Near;

namespace {

constexpr float R = 0.028575f;
constexpr int SlateLayer = 8, CushionLayer = 9, BallLayer = 10;

std::shared_ptr<Mesh> BoxMesh(Vector3 min, Vector3 max) {
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vector3> v;
    // The bits of k choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. So k = 5 is (max.x,
    // min.y, max.z), and the twelve triangles below depend on this numbering.
    for (int k = 0; k < 8; ++k)
        v.push_back({(k & 1) ? max.x : min.x, (k & 2) ? max.y : min.y, (k & 4) ? max.z : min.z});
    mesh->SetVertices(v);
    mesh->SetSubMeshCount(1);
    mesh->SetIndices(0, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
    mesh->RecalculateBounds();
    return mesh;
}

// A slate with its top at y = 0, four cushions whose inner faces are at x = ±0.5 and z = ±1, a cue ball
// at the centre and a cue tip behind it pointing along +z.
class PathPredictor : public TablePhysicsTest::TablePhysicsFixture {
protected:
    PathPredictor() {
        auto& slate = scene().CreateObject("Slate");
        slate.SetTag("TableSlate");
        slate.SetLayer(SlateLayer);
        slate.AddComponent<MeshCollider>().sharedMesh = BoxMesh({-2, -0.05f, -2}, {2, 0, 2});

        ball = &Ball("BallCue", {0, R, 0}, R, 0.17f);
        ball->sceneObject().SetTag("CueBall");
        ball->sceneObject().SetLayer(BallLayer);
        // A kinematic ball is not moved by forces or contacts, so every frame predicts from the
        // same place.
        ball->SetKinematic(true);

        auto& tipObject = scene().CreateObject("CueTip");
        tipObject.SetTag("CueTip");
        tipObject.AddComponent<MeshFilter>().sharedMesh =
            BoxMesh({-0.005f, -0.005f, -0.01f}, {0.005f, 0.005f, 0.01f});
        tip = &tipObject.transform();
        tip->SetPosition({0, R, -0.1f});

        auto& o = scene().CreateObject("Predictor");
        predictor = &o.AddComponent<PathPredictorTrainingWheels>();
        // The cue's ray must see cushions as well as balls, or a cushion in between could not hide
        // the ball. The rolling cast sees cushions only, so the cue ball cannot block its own
        // path.
        predictor->cueRayLayerMask = LayerMask::Of({CushionLayer, BallLayer});
        predictor->cueBallRayLayerMask = LayerMask::Of({CushionLayer});
        predictor->cueBallLayerMask = LayerMask::Of({BallLayer});
        // The line renderer is not added here. It has to be on the object once the predictor has
        // been added, so this fetch must come after that.
        line = o.GetComponent<LineRenderer>();
    }
    void Cushions() {
        // The cushions overlap at the corners, which leaves no gap for a diagonal path to slip
        // through.
        Cushion({0.6f, 0.05f, 0}, {0.2f, 0.1f, 2.4f});
        Cushion({-0.6f, 0.05f, 0}, {0.2f, 0.1f, 2.4f});
        Cushion({0, 0.05f, 1.1f}, {1.4f, 0.1f, 0.2f});
        Cushion({0, 0.05f, -1.1f}, {1.4f, 0.1f, 0.2f});
    }
    BoxCollider& Cushion(Vector3 position, Vector3 size) {
        BoxCollider& box = Box("Cushion", position, size);
        box.sceneObject().SetLayer(CushionLayer);
        return box;
    }
    void Aim(Vector3 direction) { tip->SetRotation(Quaternion::LookRotation(direction)); }
    std::vector<Vector3> Path() {
        // Without this, the casts could still see colliders where they stood before the test moved
        // them.
        physics.SyncTransforms();
        Frame();
        return line->GetPositions();
    }

    Rigidbody* ball;
    Transform* tip;
    PathPredictorTrainingWheels* predictor;
    LineRenderer* line;
};

TEST_F(PathPredictor, ThreeBouncesGiveThreeContactsAndNothingAfter) {
    Cushions();
    // The whole path is only about 2 long, so it is the default bounce limit that ends it, not
    // this distance.
    predictor->maxCueBallRollDistance = 20;
    Aim({1, 0, 1});
    const std::vector<Vector3> path = Path();
    ASSERT_EQ(path.size(), 4u) << "the ball and three contacts";
    EXPECT_TRUE(Near(path[0], ball->position(), 0));
    // Diagonal bounces in the 1 × 2 box (the centre reaches x = ±(0.5 - r), z = ±(1 - r)).
    const float a = 0.5f - R, b = 1 - R;
    EXPECT_TRUE(Near(path[1], {a, R, a}, 1e-3f));
    // After the first contact, z has b - a = 0.5 left to go, so x falls back from a to 2a - b,
    // about -0.029. The third leg covers 3a - b in x, which brings z back from b to 2b - 3a, about
    // 0.529.
    EXPECT_TRUE(Near(path[2], {2 * a - b, R, b}, 1e-3f));
    EXPECT_TRUE(Near(path[3], {-a, R, 2 * b - 3 * a}, 1e-3f));
    EXPECT_FLOAT_EQ(line->startWidth, 2 * R);
}

TEST_F(PathPredictor, UnlimitedBouncesStopWhereTheLengthRunsOut) {
    Cushions();
    // Zero means no bounce limit, so only the roll distance ends the path.
    predictor->maxBounces = 0;
    predictor->maxCueBallRollDistance = 5;
    Aim({1, 0, 1});
    const std::vector<Vector3> path = Path();
    ASSERT_GT(path.size(), 5u) << "more than three bounces";
    float length = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        length += Vector3::Distance(path[i - 1], path[i]);
        EXPECT_LE(std::abs(path[i].x), 0.5f - R + 1e-3f);
        EXPECT_LE(std::abs(path[i].z), 1 - R + 1e-3f);
        EXPECT_NEAR(path[i].y, R, 1e-4f);
    }
    EXPECT_NEAR(length, 5, 1e-3f);
}

TEST_F(PathPredictor, AFirstCastThatMissesGivesTheFullLengthAlongTheCue) {
    Aim({1, 0, 1});
    const std::vector<Vector3> path = Path();
    ASSERT_EQ(path.size(), 2u);
    EXPECT_TRUE(Near(path[1], ball->position() + Vector3{1, 0, 1}.Normalized(), 1e-5f));
    EXPECT_FLOAT_EQ(line->material()->GetFloat("_MaxLength"), 1);
    EXPECT_FLOAT_EQ(line->material()->GetFloat("_Scale"), 1);
}

TEST_F(PathPredictor, AHalfScaleTableHalvesWidthLengthAndScale) {
    predictor->transform().SetLocalScale({0.5f, 0.5f, 0.5f});
    tip->SetPosition({0, R, -0.04f});
    const std::vector<Vector3> path = Path();
    ASSERT_EQ(path.size(), 2u);
    // The width is the ball's diameter times the scale of the predictor's object: 0.05715 · 0.5 =
    // 0.028575. The ball itself is not scaled.
    EXPECT_FLOAT_EQ(line->startWidth, 0.028575f);
    EXPECT_NEAR(Vector3::Distance(path[0], path[1]), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(line->material()->GetFloat("_Scale"), 0.5f);
    EXPECT_FLOAT_EQ(line->material()->GetFloat("_MaxLength"), 0.5f);
}

TEST_F(PathPredictor, NoCueBallLeavesTheLineEmpty) {
    struct Case {
        const char* what;
        Vector3 tipPosition;
        bool cushionInFront;
    } cases[] = {
        {"tip touching, but more than 0.5 above the ball-centre height", {0, R + 0.51f, -0.1f}, false},
        {"tip touching, but more than 0.5 below", {0, R - 0.51f, -0.1f}, false},
        {"pointing at the ball from beyond reach", {0, R, -1.2f}, false},
        {"a cushion between tip and ball", {0, R, -0.5f}, true},
    };
    Cushion({0, 0.05f, -0.3f}, {0.2f, 0.1f, 0.02f}).sceneObject().SetActive(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tip->SetPosition(c.tipPosition);
        // The search must include inactive objects, because the cushion is switched off before the
        // first case.
        scene().Find("Cushion", true)->SetActive(c.cushionInFront);
        EXPECT_TRUE(Path().empty());
    }
    // Still there: nothing in between, and within reach.
    scene().Find("Cushion", true)->SetActive(false);
    tip->SetPosition({0, R, -0.5f});
    EXPECT_EQ(Path().size(), 2u) << "pointed at";
    tip->SetPosition({0, R + 0.49f, -0.1f});
    EXPECT_EQ(Path().size(), 2u) << "touching, just within the height tolerance";
}

TEST_F(PathPredictor, ACuePointingDownStillFindsATouchingBall) {
    Aim({0, -1, 0});
    tip->SetPosition({0, R + 0.05f, 0});
    const std::vector<Vector3> path = Path();
    ASSERT_EQ(path.size(), 2u) << "found, but with no direction to roll in";
    // A vertical cue has no horizontal part, so the roll has zero length and both points coincide.
    // The ball is found by touch alone, which needs no direction.
    EXPECT_TRUE(Near(path[1], path[0], 0));

    tip->SetPosition({0, R, -0.5f});
    EXPECT_TRUE(Path().empty()) << "without a horizontal direction nothing is pointed at";
}

TEST_F(PathPredictor, NothingUntilTheSlateAndTheCueTipExist) {
    // Removing the tag hides the slate from the search while the object itself stays. Restoring it
    // must bring the line back in the next frame.
    scene().Find("Slate")->SetTag("Untagged");
    EXPECT_TRUE(Path().empty());
    scene().Find("Slate")->SetTag("TableSlate");
    EXPECT_EQ(Path().size(), 2u) << "searched again every step";
}

} // namespace
