/*
 * Draws small scenes in a hidden viewer and reads pixels back to check what shows: meshes,
 * sprites, lines, timed diagnostic rays and partly filled UI images. A test builds its objects,
 * draws a frame, and then compares the hue at points that should be covered with points that
 * should not. The camera looks along +z at the plane z = 0, so world x and y read like picture
 * coordinates with y up. The last test checks the screenshot option on a second runtime.
 */
#include "ViewerFixture.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/Debug.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Image.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using Engine::Vector3;

class ViewerWindow : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        // Googletest does not run a test's body after SetUp has skipped, but this override carries
        // on when the base returns, and the viewer would be null below.
        if (IsSkipped())
            return;
        // Looking along +z at the x-y plane: +x to the right, +y up.
        viewer->camera().LookAt(scene(), {0, 0, -2}, {0, 0, 0});
    }

    // A square of side 2 * half about the origin, made of two triangles that share the diagonal
    // from vertex 0 to vertex 2.
    static std::shared_ptr<Engine::Mesh> Square(float half) {
        auto mesh = std::make_shared<Engine::Mesh>();
        mesh->SetVertices({{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}});
        mesh->SetSubMeshCount(1);
        mesh->SetIndices(0, {0, 1, 2, 0, 2, 3});
        return mesh;
    }

    // Adds a square 0.3 wide. The renderer is returned so that a test can change its own material
    // or switch its object off; squares placed 0.6 apart leave background between them.
    Engine::MeshRenderer& AddSquare(const char* name, const Vector3& at,
                                    std::shared_ptr<Engine::Material> material) {
        auto& object = scene().CreateObject(name);
        object.transform().SetPosition(at);
        object.AddComponent<Engine::MeshFilter>().sharedMesh = Square(0.15f);
        auto& renderer = object.AddComponent<Engine::MeshRenderer>();
        renderer.SetSharedMaterial(std::move(material));
        return renderer;
    }
};

TEST_F(ViewerWindow, MeshesShowTheDrawnMaterialAndInactiveObjectsNothing) {
    auto red = std::make_shared<Engine::Material>();
    red->color = Engine::Color::red();
    AddSquare("Shared", {-0.6f, 0.3f, 0}, red);
    // A renderer's own instance is what shows; the shared asset stays red for the others.
    AddSquare("Own", {0, 0.3f, 0}, red).material()->color = Engine::Color::green();
    AddSquare("Hidden", {0.6f, 0.3f, 0}, red).sceneObject().SetActive(false);
    Frame();
    EXPECT_EQ(HueAt({-0.6f, 0.3f, 0}), 'r');
    EXPECT_EQ(HueAt({0, 0.3f, 0}), 'g');
    EXPECT_EQ(HueAt({0.6f, 0.3f, 0}), '-');
    EXPECT_EQ(HueAt({0, -0.5f, 0}), '-') << "the background";
}

TEST_F(ViewerWindow, SpritesAndLinesShowWhereTheyAre) {
    auto& sprite = scene().CreateObject("Sprite");
    sprite.transform().SetPosition({-0.6f, -0.4f, 0});
    // The sprite covers y from -0.55 to -0.25, so the point tested at -0.2 is just outside.
    sprite.transform().SetLocalScale({0.3f, 0.3f, 0.3f});
    sprite.AddComponent<Engine::SpriteRenderer>().color = Engine::Color::blue();

    auto& line = scene().CreateObject("Line").AddComponent<Engine::LineRenderer>();
    line.SetPositions({{-0.2f, -0.4f, 0}, {0.4f, -0.4f, 0}});
    // Half of 0.06 is 0.03: the line fills y from -0.43 to -0.37, and the point at -0.34 misses
    // it.
    line.startWidth = line.endWidth = 0.06f;
    line.startColor = line.endColor = Engine::Color::green();
    Frame();
    EXPECT_EQ(HueAt({-0.6f, -0.4f, 0}), 'b');
    EXPECT_EQ(HueAt({-0.6f, -0.2f, 0}), '-') << "outside the sprite's unit square scaled by 0.3";
    EXPECT_EQ(HueAt({0.1f, -0.4f, 0}), 'g');
    EXPECT_EQ(HueAt({0.1f, -0.34f, 0}), '-') << "beyond half the line's width";
    EXPECT_EQ(HueAt({0.5f, -0.4f, 0}), '-') << "past the line's last point";
}

TEST_F(ViewerWindow, DiagnosticRaysShowWhileTheyLast) {
    Engine::PhysicsWorld::Install(runtime);
    bool drawn = false;
    runtime.AddService(Engine::RuntimeService::Slot::Update, [&](Engine::Runtime&) {
        // Drawn once, in the first frame: a ray added in later frames would last beyond the first
        // one's second and hide its end. It runs from x = -0.5 to 0.5 and so passes the point (0,
        // 0.1, 0) that rayShows looks at.
        if (!drawn)
            Engine::Debug::DrawRay({-0.5f, 0.1f, 0}, {1, 0, 0}, Engine::Color::red(), 1.0f);
        drawn = true;
    });
    // A one-pixel line: look for it in the rows around where it should be.
    auto rayShows = [&] {
        const Engine::Screenshot shot = viewer->Capture();
        const auto at = viewer->camera().WorldToScreen(scene(), {0, 0.1f, 0}, static_cast<float>(shot.width),
                                                       static_cast<float>(shot.height));
        for (int dy = -2; dy <= 2; ++dy)
            if (Hue(shot.At(static_cast<int>(at->x), static_cast<int>(at->y) + dy)) == 'r')
                return true;
        return false;
    };
    Frame();
    EXPECT_TRUE(rayShows());
    RunFor(0.5);
    EXPECT_TRUE(rayShows()) << "half way through its second";
    RunFor(0.6);
    EXPECT_FALSE(rayShows()) << "its second is over";
}

// Each fill of a UI image against a pixel it must cover and one it must leave, in the image's own
// coordinates (the unit square; +x right, +y up as seen looking along +z).
struct FillCase {
    const char* name;
    Engine::Image::FillMethod method;
    int origin;
    bool clockwise;
    float amount;
    // An empty value means there is no such pixel to test, as with an amount of 0, which covers
    // nothing.
    std::optional<Vector3> covered;
    std::optional<Vector3> left;
};

TEST_F(ViewerWindow, ImageFillsCoverTheirShare) {
    using M = Engine::Image::FillMethod;
    // For Radial360, origin 0 is the bottom, 1 the right and 2 the top. An amount of 1/24 is 15
    // degrees, and (-0.03, -0.45) lies about 4 degrees clockwise from the bottom. Radial90 turns
    // about (-0.5, -0.5): half of it reaches 45 degrees from up, where (-0.3, 0.3) is at 14 and
    // (0.3, -0.3) at 76. A horizontal 0.3 from the left ends at x = -0.2.
    const FillCase cases[] = {
        {"radial from the bottom, clockwise: bottom-left quarter", M::Radial360, 0, true, 0.25f,
         Vector3{-0.3f, -0.3f, 0}, Vector3{0.3f, -0.3f, 0}},
        {"radial from the bottom, counter-clockwise: bottom-right quarter", M::Radial360, 0, false, 0.25f,
         Vector3{0.3f, -0.3f, 0}, Vector3{-0.3f, -0.3f, 0}},
        {"radial from the top, clockwise: top-right quarter", M::Radial360, 2, true, 0.25f,
         Vector3{0.3f, 0.3f, 0}, Vector3{-0.3f, 0.3f, 0}},
        {"radial from the right, clockwise half: the bottom", M::Radial360, 1, true, 0.5f,
         Vector3{0, -0.3f, 0}, Vector3{0, 0.3f, 0}},
        {"a twenty-fourth from the bottom, clockwise", M::Radial360, 0, true, 1.0f / 24,
         Vector3{-0.03f, -0.45f, 0}, Vector3{0.03f, -0.45f, 0}},
        {"horizontal from the left", M::Horizontal, 0, true, 0.3f, Vector3{-0.4f, 0, 0}, Vector3{0, 0, 0}},
        {"horizontal from the right", M::Horizontal, 1, true, 0.3f, Vector3{0.4f, 0, 0}, Vector3{0, 0, 0}},
        {"vertical from the bottom", M::Vertical, 0, true, 0.3f, Vector3{0, -0.4f, 0}, Vector3{0, 0, 0}},
        {"quarter about the bottom-left corner, clockwise from up", M::Radial90, 0, true, 0.5f,
         Vector3{-0.3f, 0.3f, 0}, Vector3{0.3f, -0.3f, 0}},
        {"half about the bottom edge, clockwise from the left", M::Radial180, 0, true, 0.5f,
         Vector3{-0.3f, 0.1f, 0}, Vector3{0.3f, 0.1f, 0}},
        {"nothing filled", M::Radial360, 0, true, 0, std::nullopt, Vector3{0, 0, 0}},
    };
    // Closer than the view from SetUp, so the image is larger and a point 0.03 from a fill's edge
    // is more pixels away from it.
    viewer->camera().LookAt(scene(), {0, 0, -1.2f}, {0, 0, 0});
    auto& image = scene().CreateObject("Image").AddComponent<Engine::Image>();
    image.color = Engine::Color::blue();
    image.filled = true;
    // One image is reused, so all four fill settings are assigned for each case and none carries
    // over.
    for (const FillCase& c : cases) {
        image.fillMethod = c.method;
        image.fillOrigin = c.origin;
        image.fillClockwise = c.clockwise;
        image.SetFillAmount(c.amount);
        Frame();
        if (c.covered) {
            EXPECT_EQ(HueAt(*c.covered), 'b') << c.name;
        }
        if (c.left) {
            EXPECT_EQ(HueAt(*c.left), '-') << c.name;
        }
    }
    // The last case left the amount at 0, so a covered corner here shows that the amount does not
    // count once filled is off.
    image.filled = false;
    Frame();
    EXPECT_EQ(HueAt({0.45f, 0.45f, 0}), 'b') << "an image that is not filled shows whole";
}

TEST_F(ViewerWindow, ScreenshotOptionWritesThatFrame) {
    // The fixture's viewer has no screenshot set; a second runtime gets one.
    Engine::Runtime other(std::make_unique<Engine::ManualClock>());
    Engine::ViewerOptions options;
    options.width = 200;
    options.height = 120;
    options.visible = false;
    options.screenshotPath =
        (std::filesystem::temp_directory_path() / ("lumora-viewer-" + std::to_string(::getpid()) + ".png"))
            .string();
    // Frames are counted from 1: two frames must leave no file, and the third must write it.
    options.screenshotFrame = 3;
    // A file left by an earlier process with the same id would make the first existence check
    // fail.
    std::filesystem::remove(options.screenshotPath);
    Engine::Viewer::Install(other, options);
    other.RunFrames(2, 0.02);
    EXPECT_FALSE(std::filesystem::exists(options.screenshotPath));
    other.RunFrames(1, 0.02);
    ASSERT_TRUE(std::filesystem::exists(options.screenshotPath));
    EXPECT_GT(std::filesystem::file_size(options.screenshotPath), 100u);
    std::filesystem::remove(options.screenshotPath);
}

} // namespace
