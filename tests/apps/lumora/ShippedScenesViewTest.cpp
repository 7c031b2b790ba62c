#include "GameTypes.h"
#include "XvfbDisplay.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/LineRenderer.h"
#include "engine/viewer/Viewer.h"
#include "support/RuntimeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Engine::Color;
using Engine::Vector3;

struct ShippedScene {
    const char* name;
    const char* file;
    double settle; // seconds of play before looking: the room places the table over several frames
};
void PrintTo(const ShippedScene& scene, std::ostream* out) {
    *out << scene.file;
}

// A shipped pool scene as the app opens it (hidden window, the player's view of the table), read back as
// pixels at points of the table's own frame: the cloth, a striped ball, the pockets.
class ShippedSceneView : public Testing::RuntimeFixture, public ::testing::WithParamInterface<ShippedScene> {
protected:
    void SetUp() override {
        std::string why;
        if (!ViewerTest::EnsureDisplay(why))
            GTEST_SKIP() << why;
        Lumora::RegisterGameTypes();
        Engine::PhysicsWorld::Install(runtime);
        Engine::ViewerOptions options;
        options.width = 640;
        options.height = 360;
        options.visible = false;
        options.panels = false;
        options.frameTable = true;
        try {
            viewer = &Engine::Viewer::Install(runtime, options);
        } catch (const Engine::EngineError& e) {
            GTEST_SKIP() << e.what();
        }
        viewer->cue().follow = false;
        Engine::SceneLoader::LoadScene(runtime, Engine::AssetDatabase::DefaultRoot() / "scenes" / GetParam().file);
        RunFor(GetParam().settle);
        ball = scene().FindWithTag("CueBall");
        ASSERT_NE(ball, nullptr);
        table = ball->parent()->parent();
        Frame();
        shot = viewer->Capture();
    }

    // Where a point of the table's frame shows in the last capture, if on screen.
    std::optional<std::pair<int, int>> PixelOf(const Vector3& local) {
        const auto at = viewer->camera().WorldToScreen(scene(), table->transform().TransformPoint(local),
                                                       static_cast<float>(shot.width),
                                                       static_cast<float>(shot.height));
        if (!at || at->x < 0 || at->y < 0 || at->x >= static_cast<float>(shot.width) ||
            at->y >= static_cast<float>(shot.height))
            return std::nullopt;
        return std::make_pair(static_cast<int>(at->x), static_cast<int>(at->y));
    }
    Color At(const Vector3& local) {
        const auto pixel = PixelOf(local);
        EXPECT_TRUE(pixel.has_value()) << "off screen: " << local.x << ", " << local.y << ", " << local.z;
        return pixel ? shot.At(pixel->first, pixel->second) : Color(1, 0, 1, 1);
    }
    void LookFromTable(const Vector3& eye, const Vector3& target) {
        viewer->FollowTable(false);
        viewer->camera().LookAt(scene(), table->transform().TransformPoint(eye),
                                table->transform().TransformPoint(target));
        Frame();
        shot = viewer->Capture();
    }
    static float Distance(const Color& a, const Color& b) {
        return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
    }

    Engine::Viewer* viewer = nullptr;
    Engine::SceneObject* ball = nullptr;
    Engine::SceneObject* table = nullptr;
    Engine::Screenshot shot;
};

TEST_P(ShippedSceneView, TheClothIsGreenAndEvenWherePlayersLook) {
    // Beside the middle of the table: the aiming line runs down the middle towards the rack.
    const Color centre = At({0.2f, 0, 0});
    EXPECT_GT(centre.g, 0.3f);
    EXPECT_GT(centre.g, 1.8f * std::max(centre.r, centre.b)) << centre.r << " " << centre.g << " " << centre.b;

    // A grid over the bed, clear of the line, the rack, the cue ball and the rails: one colour, so that
    // anything drawn in the same plane (a room's table top) shows.
    int samples = 0;
    for (float x = -0.55f; x <= 0.56f; x += 0.1f)
        for (float z = -1.15f; z <= 1.16f; z += 0.1f) {
            const bool clear = std::fabs(x) > 0.08f && !(z > 0.5f && z < 1.0f && std::fabs(x) < 0.2f);
            const auto pixel = clear ? PixelOf({x, 0, z}) : std::nullopt;
            if (!pixel)
                continue;
            const Color c = shot.At(pixel->first, pixel->second);
            EXPECT_LT(Distance(c, centre), 0.06f) << "at " << x << ", " << z << ": " << c.r << " " << c.g << " "
                                                   << c.b;
            ++samples;
        }
    EXPECT_GT(samples, 100);
}

TEST_P(ShippedSceneView, AStripedBallShowsItsWhiteAndItsStripe) {
    // The 9 (yellow stripe), from a little above and in front of it.
    Engine::SceneObject* nine = scene().Find(table->Path() + "/Balls/Ball09");
    ASSERT_NE(nine, nullptr);
    const Vector3 centre = table->transform().InverseTransformPoint(nine->transform().position());
    LookFromTable(centre + Vector3{0, 0.12f, -0.2f}, centre);
    const auto middle = PixelOf(centre);
    const auto edge = PixelOf(centre + Vector3{0.028575f, 0, 0});
    ASSERT_TRUE(middle && edge);
    const int radius = static_cast<int>(std::abs(edge->first - middle->first) * 0.85f);
    ASSERT_GT(radius, 10);
    int white = 0, yellow = 0, all = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            if (dx * dx + dy * dy > radius * radius)
                continue;
            const Color c = shot.At(middle->first + dx, middle->second + dy);
            ++all;
            white += std::min({c.r, c.g, c.b}) > 0.65f;
            yellow += c.r > 0.5f && c.g > 0.45f && c.b < 0.5f * c.g;
        }
    EXPECT_GT(white, all / 10) << white << " white of " << all;
    EXPECT_GT(yellow, all / 10) << yellow << " yellow of " << all;
}

TEST_P(ShippedSceneView, EveryPocketOpeningIsDark) {
    for (const char* name : {"SW", "W", "NW", "NE", "E", "SE"}) {
        Engine::SceneObject* pocket = scene().Find(table->Path() + "/Pockets/" + name);
        ASSERT_NE(pocket, nullptr) << name;
        Vector3 mouth = table->transform().InverseTransformPoint(pocket->transform().position());
        mouth.y = 0; // the opening in the slate's top, above the pocket's detector
        // From over the bed, as a player sees it, under any room's ceiling: the pocket's own object lies
        // below the slate, hidden from here.
        LookFromTable(mouth + Vector3{-0.4f * mouth.x, 0.5f, -0.3f * mouth.z}, mouth);
        const Color c = At(mouth);
        EXPECT_LT(std::max({c.r, c.g, c.b}), 0.08f) << name << ": " << c.r << " " << c.g << " " << c.b;
    }
}

// The pointer held still over the table with every ball at rest: the aiming line is the same every frame,
// whether it points at the rack or the cue ball lies beside a rack ball.
TEST_P(ShippedSceneView, TheAimingLineHoldsStillWhileNothingMoves) {
    Engine::SceneObject* predictor = scene().Find(table->Path() + "/PathPredictor");
    ASSERT_NE(predictor, nullptr);
    const auto* line = predictor->GetComponent<Engine::LineRenderer>();
    ASSERT_NE(line, nullptr);
    struct Aim {
        const char* name;
        Vector3 cueBall; // where the cue ball lies, in the table's frame (y: the ball's centre)
        Vector3 pointer; // where the pointer meets the table
    };
    const float r = 0.028575f;
    for (const Aim& aim : {Aim{"at the rack", {0, r, -0.635f}, {0, r, 0.3f}},
                           Aim{"beside a rack ball", {0.1f, r, 0.6f}, {0.4f, r, 0.9f}}}) {
        SCOPED_TRACE(aim.name);
        auto* body = ball->GetComponent<Engine::Rigidbody>();
        body->SetPosition(table->transform().TransformPoint(aim.cueBall));
        body->SetVelocity(Vector3::zero());
        body->SetAngularVelocity(Vector3::zero());
        RunFor(1.0);
        const Vector3 eye = viewer->camera().Object(scene()).transform().position();
        const Vector3 target = table->transform().TransformPoint(aim.pointer);
        std::vector<Vector3> first;
        for (int frame = 0; frame < 40; ++frame) {
            ASSERT_TRUE(viewer->cue().AimAt(runtime, Engine::Ray{eye, (target - eye).Normalized()}))
                << viewer->cue().lastError;
            Frame();
            const std::vector<Vector3> points = line->GetPositions();
            ASSERT_GE(points.size(), 2u) << "no line at frame " << frame;
            if (frame == 0)
                first = points;
            ASSERT_EQ(points.size(), first.size()) << "frame " << frame;
            for (size_t i = 0; i < points.size(); ++i)
                EXPECT_LT(Vector3::Distance(points[i], first[i]), 1e-4f) << "frame " << frame << ", point " << i;
            EXPECT_LT(Vector3::Distance(points[0], ball->transform().position()), 1e-3f)
                << "frame " << frame << ": the line starts at the cue ball";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ShippedSceneView,
                         ::testing::Values(ShippedScene{"PoolTable", "pool_table.json", 0.3},
                                           ShippedScene{"PoolRoom", "pool_room.json", 2.0}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
