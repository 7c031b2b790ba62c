/*
 * Tests parts of the viewer without opening a window: the camera's conversions between pixels and
 * world rays, the writing of screenshots as PNG, and the control that aims and strikes the cue.
 * Camera and cue tests work on a runtime's scene, and the cue test that needs a ball loads the
 * table template first. The cue control reports failure by returning false and leaving the reason
 * in lastError, which the tests read.
 */
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/support/Errors.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/viewer/CueControl.h"
#include "engine/viewer/Screenshot.h"
#include "engine/viewer/ViewCamera.h"
#include "pockets/PocketTypes.h"
#include "support/RuntimeFixture.h"
#include "table_physics/DesktopCue.h"
#include "table_physics/TablePhysicsTypes.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using Engine::Vector3;

class ViewCameraTest : public Testing::RuntimeFixture {};

TEST_F(ViewCameraTest, TheMainCameraIsFoundOrMadeOnce) {
    Engine::ViewCamera camera;
    auto& made = camera.Object(scene());
    EXPECT_EQ(made.name(), "MainCamera");
    EXPECT_EQ(made.tag(), "MainCamera");
    // Addresses are compared: a second call has to find the object made by the first, not add
    // another.
    EXPECT_EQ(&camera.Object(scene()), &made);

    // A separate runtime has its own scene, free of the camera made above. The object is named
    // Head, so finding it proves that the search goes by tag.
    Engine::Runtime other(std::make_unique<Engine::ManualClock>());
    auto& authored = other.scene().CreateObject("Head");
    authored.SetTag("MainCamera");
    Engine::ViewCamera second;
    EXPECT_EQ(&second.Object(other.scene()), &authored) << "the scene's own camera object, by tag";
}

TEST_F(ViewCameraTest, PixelsAndRaysAgree) {
    Engine::ViewCamera camera(60);
    camera.LookAt(scene(), {1, 2, -3}, {0, 0, 0});
    const float w = 640, h = 360;
    const Engine::Ray centre = camera.ScreenRay(scene(), w / 2, h / 2, w, h);
    EXPECT_NEAR(Vector3::Distance(centre.direction, (Vector3{0, 0, 0} - Vector3{1, 2, -3}).Normalized()), 0,
                1e-5f);

    struct Pixel {
        float x, y;
    };
    // The list takes in the corner (0, 0) and the last column and row, 639 and 359, where a
    // flipped axis or a wrong picture size shows.
    for (const Pixel p : {Pixel{0, 0}, Pixel{639, 0}, Pixel{17, 300}, Pixel{320, 359}, Pixel{500, 40}}) {
        const Engine::Ray ray = camera.ScreenRay(scene(), p.x, p.y, w, h);
        // The distance of 2.5 is arbitrary: points in front of the eye along one ray project to
        // the same pixel.
        const auto back = camera.WorldToScreen(scene(), ray.GetPoint(2.5f), w, h);
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(back->x, p.x, 0.01f) << p.x << "," << p.y;
        EXPECT_NEAR(back->y, p.y, 0.01f) << p.x << "," << p.y;
    }
    // (2, 4, -6) is twice the eye's position, so it lies on the line of sight but behind the eye.
    // Projected without regard to depth, it would land in the middle of the picture.
    EXPECT_FALSE(camera.WorldToScreen(scene(), {2, 4, -6}, w, h).has_value()) << "behind the camera";

    // Straight down keeps +z at the top of the picture and +x on the right.
    camera.LookAt(scene(), {0, 3, 0}, {0, 0, 0});
    const auto north = camera.WorldToScreen(scene(), {0, 0, 1}, w, h);
    const auto east = camera.WorldToScreen(scene(), {1, 0, 0}, w, h);
    EXPECT_LT(north->y, h / 2);
    EXPECT_GT(east->x, w / 2);
}

TEST_F(ViewCameraTest, TurningKeepsPitchShortOfStraightUpOrDown) {
    Engine::ViewCamera camera;
    camera.LookAt(scene(), {0, 1, 0}, {0, 1, 1});
    camera.Turn(scene(), 90, 0);
    EXPECT_NEAR(camera.Object(scene()).transform().forward().x, 1, 1e-5f) << "yaw turns right";
    camera.Turn(scene(), 0, 200);
    const float down = camera.Object(scene()).transform().forward().y;
    EXPECT_LT(down, -0.99f);
    EXPECT_GT(down, -1.0f + 1e-6f);
    // The camera started at y = 1, so one unit along its forward ends at 1 + down, close to 0.
    camera.Move(scene(), {0, 0, 1});
    EXPECT_NEAR(camera.Object(scene()).transform().position().y, 1 + down, 1e-4f)
        << "moves along its forward";
}

std::filesystem::path TempPng(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("lumora-") + name + "-" + std::to_string(::getpid()) + ".png");
}

TEST(Screenshot, WritesAPngThatReadsBackPixelForPixel) {
    Engine::Screenshot shot;
    shot.width = 3;
    shot.height = 2;
    // Four bytes a pixel, row by row from the left. At(2, 1) starts at byte (1 * 3 + 2) * 4 = 20,
    // and its blue is the 90 at byte 22.
    shot.rgba = {255, 0,  0,  255, 0,  255, 0,  255, 0,  0,  255, 255,
                 10,  20, 30, 255, 40, 50,  60, 255, 70, 80, 90,  255};
    EXPECT_FLOAT_EQ(shot.At(1, 0).g, 1);
    EXPECT_NEAR(shot.At(2, 1).b, 90 / 255.0f, 1e-6f);
    const auto path = TempPng("shot");
    shot.WritePng(path);

    png_image image{};
    // The simplified libpng reader needs a zeroed image with the version set before it begins. The
    // format has to be chosen before PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(read, shot.rgba);
    std::filesystem::remove(path);
}

TEST(Screenshot, FailuresNameTheFile) {
    Engine::Screenshot none;
    EXPECT_THROW(none.WritePng(TempPng("empty")), Engine::EngineError);
    Engine::Screenshot shot;
    // A complete one-pixel picture, so that the missing folder is what makes the write fail.
    shot.width = shot.height = 1;
    shot.rgba = {1, 2, 3, 255};
    try {
        shot.WritePng("/nonexistent-folder/shot.png");
        FAIL() << "no error";
    } catch (const Engine::EngineError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("/nonexistent-folder/shot.png"));
    }
}

// The cue reached through the registry by its type name, on the real table.
class CueControlTest : public Testing::RuntimeFixture {
protected:
    CueControlTest() {
        Lumora::RegisterTablePhysicsTypes();
        Lumora::RegisterPocketTypes();
        Engine::PhysicsWorld::Install(runtime);
    }
    void LoadTable() {
        Engine::SceneLoader::Instantiate(runtime,
                                         *runtime.assets().LoadTemplate("templates/pool_table.json"));
        RunFor(0.2);
    }
    // A ray from high above straight down onto `point`.
    static Engine::Ray Down(const Vector3& point) { return {point + Vector3{0, 3, 0}, {0, -1, 0}}; }

    Engine::CueControl control;
};

// No table is loaded here: AimAt finds no ball and Strike no cue, and the messages name what was
// sought.
TEST_F(CueControlTest, WithoutCueOrBallNothingIsAimed) {
    EXPECT_FALSE(control.AimAt(runtime, Down({0, 0, 0})));
    EXPECT_THAT(control.lastError, testing::HasSubstr("CueBall"));
    EXPECT_FALSE(control.Strike(runtime));
    EXPECT_THAT(control.lastError, testing::HasSubstr("DesktopCue"));
}

TEST_F(CueControlTest, ThePointerAimsTheCueAndAStrikeSendsTheBallThatWay) {
    LoadTable();
    const Engine::SceneObject* ball = scene().FindWithTag("CueBall");
    const Vector3 start = ball->transform().position();
    // To the north-east of the ball; the pointer's height does not matter, the aim is horizontal.
    ASSERT_TRUE(control.AimAt(runtime, Down(start + Vector3{0.3f, 0, 0.4f}))) << control.lastError;
    const auto* cue = scene().FindObjectOfType<DesktopCue>();
    // The offset (0.3, 0.4) has length 0.5, so the unit aim is (0.6, 0.8).
    EXPECT_NEAR(cue->aim().x, 0.6f, 1e-4f);
    EXPECT_NEAR(cue->aim().z, 0.8f, 1e-4f);

    EXPECT_FALSE(control.AimAt(runtime, {{0, 1, 0}, {0, 1, 0}})) << "a ray away from the table";
    EXPECT_NEAR(cue->aim().x, 0.6f, 1e-4f) << "keeps the last aim";

    control.speed = 1.5f;
    ASSERT_TRUE(control.Strike(runtime)) << control.lastError;
    Frame();
    const Vector3 v = ball->GetComponent<Engine::Rigidbody>()->velocity();
    EXPECT_NEAR(v.Magnitude(), 1.5f, 0.1f);
    EXPECT_GT(v.x, 0);
    // Comparing z / x tests the direction apart from the speed: 0.8 / 0.6 is about 1.33.
    EXPECT_NEAR(v.z / v.x, 0.8f / 0.6f, 0.05f);
}

} // namespace
