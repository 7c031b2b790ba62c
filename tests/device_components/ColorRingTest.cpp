/*
 * Checks the colour rings, which store one colour per segment and show it scaled by intensity and
 * moved by rotation. The tests set colours, intensity and rotation through the ring and read back
 * either the stored colour or the one on the segment objects, since the two differ on purpose.
 * Sprite and UI rings copy a template for their segments, so it has to be assigned before the ring
 * is sized; the empty ring keeps the same state without objects. The last test loads a scene in
 * which an LED ring component drives a sprite ring.
 */
#include "ComponentFixture.h"

#include "device_components/ColorRingSprite.h"
#include "device_components/ColorRingUI.h"
#include "device_components/EmptyColorRing.h"
#include "device_components/LedRing.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/Template.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Image.h"

#include <gmock/gmock.h>

#include <cmath>

namespace ComponentTest {
namespace {

using Engine::Color;
using Engine::Vector3;
using Nubix::Example::ColorRingBase;
using Nubix::Example::ColorRingSprite;
using Nubix::Example::ColorRingUI;

// Opens the protected index rule.
struct IndexRule : ColorRingBase {
    using ColorRingBase::GetSegmentIndex;
};

class ColorRingTest : public ComponentFixture {
protected:
    // The template and LED size are set before the segment count because sizing the ring is what
    // copies the template and lays the copies out. The scene owns the ring, so the reference is
    // good until its object is destroyed.
    ColorRingSprite& SpriteRing(int segments, float ledSize = 0.4f) {
        auto& ring = scene().CreateObject("Ring").AddComponent<ColorRingSprite>();
        ring.segmentPrefab = runtime.assets().LoadTemplate("templates/led_segment_sprite.json");
        ring.ledSize = ledSize;
        ring.SetNumberOfSegments(segments);
        return ring;
    }
    // The drawn colour at each display position.
    static std::vector<Color> Drawn(const ColorRingSprite& ring) {
        // Read from the sprites, so intensity and rotation are already applied; GetColor on the
        // ring gives the stored colour instead.
        std::vector<Color> out;
        for (auto& s : ring.GetSegments())
            out.push_back(s->color);
        return out;
    }
};

// GetSegmentIndex turns a stored segment number into its display position. One step is 360 /
// segments in whole degrees, at least 1, and a part of a step does not move the pattern: with 24
// segments, 14.999 degrees shift nothing and 15 shift by one.
TEST(ColorRingIndex, PatternMovesOnePositionPerWholeStep) {
    struct Case {
        int segments;
        float rotation;
        int shift;
    };
    // Rotations are first brought into one turn: 432 becomes 72, and 72 / 15 gives 4; -16 becomes
    // 344, which gives 22. Seven segments use 51-degree steps, so 357 is already the seventh step
    // and wraps to 0. Infinity and NaN count as no shift.
    for (const Case& c : std::vector<Case>{{24, 0, 0},
                                           {24, 14, 0},
                                           {24, 14.999f, 0},
                                           {24, 15, 1},
                                           {24, 359, 23},
                                           {24, 360, 0},
                                           {24, 361, 0},
                                           {24, 375, 1},
                                           {24, 432, 4},
                                           {7, 50, 0},
                                           {7, 51, 1},
                                           {7, 356, 6},
                                           {7, 357, 0}, // 7 steps of 51 degrees
                                           {7, 360, 0},
                                           // Left open before: negative rotations shift backwards and rings
                                           // of more than 360 segments step by one degree.
                                           {24, -1, 23},
                                           {24, -15, 23},
                                           {24, -16, 22},
                                           {400, 2.5f, 2},
                                           {24, INFINITY, 0},
                                           {24, NAN, 0}}) {
        SCOPED_TRACE(testing::Message() << c.segments << " segments at " << c.rotation << " degrees");
        EXPECT_EQ(IndexRule::GetSegmentIndex(c.segments, 0, c.rotation), c.shift % c.segments);
        // The last segment covers the wrap: with 24 segments and a shift of 1, segment 23 lands on
        // (23 + 1) % 24 = 0.
        EXPECT_EQ(IndexRule::GetSegmentIndex(c.segments, c.segments - 1, c.rotation),
                  (c.segments - 1 + c.shift) % c.segments);
    }
}

TEST_F(ColorRingTest, DrawnColoursFollowIntensityAndRotation) {
    for (int segments : {24, 7}) {
        SCOPED_TRACE(testing::Message() << segments << " segments");
        ColorRingSprite& ring = SpriteRing(segments);
        // Integer division, as in the index rule: 15 degrees for 24 segments and 51 for 7, where
        // the remaining 3 degrees are dropped.
        const float step = static_cast<float>(360 / segments);
        ring.SetUniformColor(Color::blue());
        ring.SetSegmentColor(0, Color(1, 0.5f, 0, 0.2f));
        ring.SetSegmentColor(segments - 1, Color::green());
        ring.SetIntensity(0.5f);
        std::vector<Color> expected(static_cast<size_t>(segments), Color(0, 0, 0.5f, 1));
        // At intensity 0.5 the channels are halved, 1 and 0.5 becoming 0.5 and 0.25, while the
        // drawn alpha is 1 whatever alpha was stored.
        expected[0] = Color(0.5f, 0.25f, 0, 1);
        expected.back() = Color(0, 0.5f, 0, 1);
        EXPECT_EQ(Drawn(ring), expected);
        EXPECT_EQ(ring.GetColor(0), Color(1, 0.5f, 0, 0.2f)) << "stored unscaled, alpha kept";

        // Two whole steps: stored segment 0 moves to position 2, and the last one wraps round to
        // position 1.
        ring.SetRotation(step * 2);
        std::vector<Color> shifted(static_cast<size_t>(segments), Color(0, 0, 0.5f, 1));
        shifted[2] = Color(0.5f, 0.25f, 0, 1);
        shifted[1] = Color(0, 0.5f, 0, 1);
        EXPECT_EQ(Drawn(ring), shifted) << "two positions towards higher display positions";
        // Setters take stored indices, not positions: segment 1 is drawn at 1 + 2 = 3 while the
        // rotation stands.
        ring.SetSegmentColor(1, Color::red());
        EXPECT_EQ(Drawn(ring)[3], Color(0.5f, 0, 0, 1)) << "a later colour lands where the rotation puts it";

        // A uniform colour replaces the individual ones as well, so the rotation can no longer be
        // seen.
        ring.SetUniformColor(Color::white());
        EXPECT_EQ(Drawn(ring), std::vector<Color>(static_cast<size_t>(segments), Color(0.5f, 0.5f, 0.5f, 1)));
        scene().roots().back()->SetName("Done");
        // The ring was created last and is therefore the last root. It is destroyed before the
        // next segment count gets its own ring, and `ring` must not be used after this.
        Engine::Destroy(*scene().roots().back());
        Frame();
    }
}

TEST_F(ColorRingTest, IndicesOutsideTheRingLogAndChangeNothing) {
    ColorRingSprite& ring = SpriteRing(24);
    ring.SetUniformColor(Color::red());
    // Dropping earlier messages makes the count below exact: two reads and two writes, one log
    // entry each. Index 24 is the first one past the end of this ring.
    log.Clear();
    EXPECT_EQ(ring.GetColor(24), Color::black());
    EXPECT_EQ(ring.GetColor(-1), Color::black());
    ring.SetSegmentColor(24, Color::blue());
    ring.SetSegmentColor(-1, Color::blue());
    EXPECT_EQ(log.Count("Index out of range"), 4u);
    // Also shows that a new ring draws at full intensity, as the red comes out unscaled.
    EXPECT_EQ(Drawn(ring), std::vector<Color>(24, Color::red()));
}

TEST_F(ColorRingTest, SpritesLieOnACircleFromTheBottomClockwise) {
    ColorRingSprite& ring = SpriteRing(24);
    const auto& segments = ring.GetSegments();
    ASSERT_EQ(segments.size(), 24u);
    struct Case {
        int segment;
        Vector3 position;
    };
    // The circle has radius 0.3 and a segment takes 15 degrees. Segment 6 is a quarter turn from
    // the bottom, on the left, so the order is clockwise; segment 3 lies at 45 degrees, where both
    // coordinates are -0.3 times the root of one half.
    for (const Case& c : std::vector<Case>{{0, {0, -0.3f, -0.1f}},
                                           {6, {-0.3f, 0, -0.1f}},
                                           {12, {0, 0.3f, -0.1f}},
                                           {18, {0.3f, 0, -0.1f}},
                                           {3, {-0.3f * std::sqrt(0.5f), -0.3f * std::sqrt(0.5f), -0.1f}}}) {
        SCOPED_TRACE(c.segment);
        Engine::Transform& t = segments[static_cast<size_t>(c.segment)]->transform();
        EXPECT_EQ(t.localPosition(), c.position);
        EXPECT_EQ(t.localScale(), Vector3(0.4f, 0.4f, 0.4f));
        EXPECT_EQ(t.parent(), &ring.transform()) << "segments are children of the ring";
    }
    EXPECT_EQ(segments[0]->color, Color::black()) << "the template's colour until the first draw";
}

TEST_F(ColorRingTest, ResizingAddsOrDropsSegments) {
    // The smaller LED puts the circle further out: radius 0.4 here against 0.3 for a size of 0.4.
    // Both fit 0.5 less half the LED size.
    ColorRingSprite& ring = SpriteRing(3, 0.2f);
    ring.SetUniformColor(Color::red());
    ring.SetNumberOfSegments(5);
    EXPECT_EQ(ring.sceneObject().childCount(), 5u);
    EXPECT_EQ(ring.GetColor(4), Color::black()) << "new segments store opaque black";
    EXPECT_EQ(ring.GetColor(2), Color::red());
    // Segment 1 of five sits 72 degrees clockwise from the bottom, which is -0.4 pi after the
    // starting angle of -pi/2. With three segments it was at 120 degrees, so existing segments
    // have to move when the count changes.
    EXPECT_EQ(ring.GetSegments()[1]->transform().localPosition(),
              Vector3(0.4f * std::cos(-0.4f * Engine::Mathf::PI - Engine::Mathf::PI / 2),
                      0.4f * std::sin(-0.4f * Engine::Mathf::PI - Engine::Mathf::PI / 2), -0.1f))
        << "laid out again for five";

    ring.SetNumberOfSegments(2);
    // Surplus objects are counted after a frame has passed, as removal need not be complete when
    // the resize returns.
    Frame();
    EXPECT_EQ(ring.GetNumberOfSegments(), 2);
    EXPECT_EQ(ring.sceneObject().childCount(), 2u) << "surplus segment objects go";
    log.Clear();
    // Index 2 was valid before shrinking; its stored colour went with the segment, so the read is
    // now logged as out of range.
    ring.GetColor(2);
    EXPECT_TRUE(log.Contains("Index out of range"));
}

TEST_F(ColorRingTest, SegmentTemplateIsRequired) {
    auto& noPrefab = scene().CreateObject("NoPrefab").AddComponent<ColorRingSprite>();
    // Creating a ring without a template is allowed; the error comes when segments are needed.
    EXPECT_THROW(noPrefab.SetNumberOfSegments(24), Engine::NullValueError);

    auto& wrong = scene().CreateObject("Wrong").AddComponent<ColorRingUI>();
    wrong.segmentPrefab = runtime.assets().LoadTemplate("templates/led_segment_sprite.json");
    // Caught by hand because the text matters too: it names the component, the object, the
    // template and the remedy.
    try {
        wrong.SetNumberOfSegments(24);
        FAIL() << "a template without an image made segments";
    } catch (const Engine::MissingComponentError& e) {
        EXPECT_STREQ(e.what(),
                     "ColorRingUI on 'Wrong': segmentPrefab assets/templates/led_segment_sprite.json has "
                     "no Engine.Image on its root; add one");
    }
    // The wrong component is noticed on a copy already made, so the frame lets its removal take
    // effect before children are counted.
    Frame();
    EXPECT_EQ(wrong.sceneObject().childCount(), 0u) << "the useless copy is removed";
}

TEST_F(ColorRingTest, UISegmentsFillTheirShareAndTurnClockwise) {
    auto& ring = scene().CreateObject("Ring").AddComponent<ColorRingUI>();
    ring.segmentPrefab = runtime.assets().LoadTemplate("templates/led_segment_ui.json");
    ring.SetNumberOfSegments(24);
    const auto& images = ring.GetSegments();
    ASSERT_EQ(images.size(), 24u);
    for (int i : {0, 1, 6, 23}) {
        SCOPED_TRACE(i);
        // Every image is a filled wedge of 1/24 of the circle, turned by 15 degrees times its
        // index. The axis points along -z, which makes positive angles clockwise: image 6 is
        // turned by 90 degrees and its up direction becomes +x.
        const Engine::Image& image = *images[static_cast<size_t>(i)];
        EXPECT_FLOAT_EQ(image.fillAmount, 1.0f / 24);
        EXPECT_EQ(image.fillMethod, Engine::Image::FillMethod::Radial360) << "the template's settings stay";
        EXPECT_EQ(image.transform().localRotation(), Engine::Quaternion::AngleAxis(15.0f * i, {0, 0, -1}));
    }
    EXPECT_EQ(images[6]->transform().up(), Vector3(1, 0, 0)) << "a quarter turn clockwise seen along +z";
    ring.SetIntensity(0.5f);
    ring.SetSegmentColor(0, Color::white());
    EXPECT_EQ(images[0]->color, Color(0.5f, 0.5f, 0.5f, 1));
}

TEST_F(ColorRingTest, EmptyRingKeepsStateAndLogsEveryResize) {
    auto& ring = scene().CreateObject("Ring").AddComponent<Lumora::EmptyColorRing>();
    ring.SetNumberOfSegments(24);
    ring.SetSegmentColor(5, Color::red());
    ring.SetRotation(30);
    // Cleared after the first sizing, so the one message expected below belongs to the repeated
    // call with the same count.
    log.Clear();
    ring.SetNumberOfSegments(24);
    EXPECT_THAT(log.Messages(Engine::LogLevel::Info),
                ::testing::ElementsAre("EmptyColorRing setting number of segments"));
    EXPECT_EQ(ring.GetColor(5), Color::red()) << "the same count changes nothing";
    EXPECT_EQ(ring.GetNumberOfSegments(), 24);
    ring.SetNumberOfSegments(26);
    // Growing from 24 to 26 adds black entries at 24 and 25, the same rule as for rings that draw.
    EXPECT_EQ(ring.GetColor(25), Color::black());
    EXPECT_EQ(ring.sceneObject().childCount(), 0u) << "draws nothing";
}

TEST_F(ColorRingTest, LedRingDrivesASpriteMirror) {
    // The LED ring refers to its mirror by component id: colorRing 3 is the sprite ring with id 3
    // on the child object. That ring gets no segment count here; the 24 segments checked below
    // come from the LED ring.
    Json components = Json::array(
        {{{"type", "Nubix.Device"}, {"fields", {{"deviceId", "A1"}}}},
         {{"type", "Nubix.Example.LedRing"}, {"fields", {{"colorRing", 3}, {"uniformColor", {0, 1, 0}}}}}});
    Json mirror = {{"name", "Mirror"},
                   {"components",
                    {{{"type", "Nubix.Example.ColorRingSprite"},
                      {"id", 3},
                      {"fields", {{"segmentPrefab", "templates/led_segment_sprite.json"}}}}}}};
    auto roots = LoadScene(
        {{"objects", Json::array({{{"name", "Dev"}, {"components", components}, {"children", {mirror}}}})}});
    auto& ring = *roots[0]->GetComponent<Nubix::Example::LedRing>();
    auto& sprites = *roots[0]->FindChild("Mirror")->GetComponent<ColorRingSprite>();
    ASSERT_EQ(sprites.GetSegments().size(), 24u);
    // Green 1 is drawn as 0.3 although the scene sets no intensity, so that is what the LED ring
    // starts with.
    EXPECT_EQ(Drawn(sprites)[0], Color(0, 0.3f, 0, 1)) << "the ring's colour at its intensity";
    ring.SetColor(0, Color::red());
    // Sets the frame time before the rotation starts, because its first step is taken inside the
    // start call. That step gives 18 degrees and the next frame 36; 36 / 15 is 2 whole steps, so
    // the red LED is at position 2.
    Frame(0.1);
    ring.StartRotating(2); // 18 degrees per 0.1 s frame: one position per frame
    Frame(0.1);
    EXPECT_EQ(Drawn(sprites)[2], Color(0.3f, 0, 0, 1));
}

} // namespace
} // namespace ComponentTest
