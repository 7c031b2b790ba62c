/*
 * Tests the detector that turns a ball entering a pocket into a score and a new look for the
 * pocket's marker. The number is read from the ball object's name, the scene's controller shows
 * the score on that pocket's device, and the marker takes over the ball's material. Entries arrive
 * through a direct OnTriggerEnter with a collider, through SimulateBallEntry with a name, or from
 * a falling body in a physics world. Tests that expect ring commands call LoadController and then
 * LinkAll before any ball goes in.
 */
#include "PocketsFixture.h"

#include "engine/core/support/Errors.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"

#include <variant>

using namespace PocketsTest;
using Engine::Color;
using Lumora::BallEnum;
using Lumora::PocketEnum;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(PocketDetectorNames, BallNumberFromName) {
    struct Case {
        const char* name;
        std::variant<int, const char*> result; // the number, or the error kind
    };
    // The fifth and sixth characters hold the number, so a name with fewer than six gives the
    // range error: "Ball1" has five. The two characters together must form a whole number, with a
    // leading space or sign allowed, which is why "Ball 7" is 7 and "Ball1x" is a format error.
    // The cue ball is a case of its own and gives 0.
    const std::vector<Case> cases = {
        {"Ball03", 3},
        {"Ball15(Clone)", 15}, // whatever follows the sixth character is ignored
        {"Ball08", 8},
        {"BallCue", 0},
        {"BallCue(Clone)", 0},
        {"Ball 7", 7},
        {"Ball+5", 5},
        {"Ball-1", -1}, // a number, just not a ball: the catalogue rejects it
        {"Ball1", "ArgumentOutOfRangeError"},
        {"Cue", "ArgumentOutOfRangeError"},
        {"", "ArgumentOutOfRangeError"},
        {"BallXY", "FormatError"},
        {"Ball  ", "FormatError"},
        {"Ball+-", "FormatError"},
        {"Ball1x", "FormatError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::holds_alternative<int>(c.result)) {
            EXPECT_EQ(PocketDetector::BallNumberFromName(c.name), std::get<int>(c.result));
            continue;
        }
        // The kind is compared as a string, so the error is caught by its base type; ADD_FAILURE
        // is reached only when nothing was thrown.
        try {
            PocketDetector::BallNumberFromName(c.name);
            ADD_FAILURE() << "parsed";
        } catch (const Engine::EngineError& e) {
            EXPECT_STREQ(e.Kind(), std::get<const char*>(c.result)) << e.what();
        }
    }
}

namespace {

class PocketDetectorTest : public PocketsFixture {
protected:
    Engine::MeshRenderer& Marker(const std::string& location) {
        return *scene().Find(location + "Marker")->GetComponent<Engine::MeshRenderer>();
    }
    PocketDetector& DetectorAt(const std::string& location) {
        return *scene().Find(location + "Marker")->GetComponent<PocketDetector>();
    }
    // A ball object with its own material, as the table's balls have.
    Engine::SceneObject& MakeBall(const std::string& name, bool withRenderer = true) {
        auto& ball = scene().CreateObject(name);
        ball.AddComponent<Engine::SphereCollider>();
        if (withRenderer) {
            // Each ball gets a new material, so comparing pointers tells whose material a marker
            // shows. Without a renderer the ball has only its collider.
            auto material = std::make_shared<Engine::Material>();
            material->name = name + "Material";
            ball.AddComponent<Engine::MeshRenderer>().SetSharedMaterial(material);
        }
        return ball;
    }
};

} // namespace

TEST_F(PocketDetectorTest, SetColorUsesAPrivateCopyOfTheDefaultMaterial) {
    LoadScene({{"objects", {Detector("West"), Detector("East")}}});
    auto shared = Marker("West").sharedMaterial();
    // Both markers must start on one material object, or the later checks on East would prove
    // nothing.
    ASSERT_EQ(shared, Marker("East").sharedMaterial());
    const Color before = shared->color;

    DetectorAt("West").SetColor(Color(1, 0, 0, 1));
    // Repeating the same colour is not skipped, hence the count of 2 in the log.
    DetectorAt("West").SetColor(Color(1, 0, 0, 1));
    EXPECT_EQ(Marker("West").material()->color, Color(1, 0, 0, 1));
    EXPECT_EQ(Marker("East").material()->color, before) << "the other marker keeps its colour";
    EXPECT_EQ(shared->color, before) << "the shared material is untouched";
    EXPECT_EQ(log.Count("PocketDetector SetColor called with color RGBA(1.000, 0.000, 0.000, 1.000)"), 2u);
}

TEST_F(PocketDetectorTest, DetectorsNeedADefaultMaterial) {
    LoadScene(
        {{"objects",
          {{{"name", "Bare"},
            {"components", {{{"type", "PocketDetector"}, {"fields", {{"pocketLocation", "East"}}}}}}}}}});
    // The failure is logged and loading goes on. The object lists no MeshRenderer yet has one
    // afterwards, because the detector requires it.
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error,
                             "PocketDetector on 'Bare' failed in OnCreate: defaultMaterial is null"));
    EXPECT_NE(scene().Find("Bare")->GetComponent<Engine::MeshRenderer>(), nullptr)
        << "the renderer is required";
}

TEST_F(PocketDetectorTest, APottedBallIsScoredAndTheMarkerShowsItsMaterial) {
    LoadController();
    LinkAll();
    auto& ball = MakeBall("Ball11(Clone)");
    // A plain pointer is enough for comparing; the ball stays in the scene and its renderer keeps
    // the material alive.
    auto* material = ball.GetComponent<Engine::MeshRenderer>()->sharedMaterial().get();
    DetectorAt("West").OnTriggerEnter(*ball.GetComponent<Engine::Collider>());
    EXPECT_TRUE(log.Contains("IOTController Scored: StripedRed shot down in West"));
    EXPECT_EQ(For(Sent(), "West").back(), "start_rotating 2000");
    // The marker holds the same material object as the ball, so colouring it in place would
    // recolour the ball too; the checks after SetColor rule that out.
    EXPECT_EQ(Marker("West").sharedMaterial().get(), material);

    // Recolouring puts the default material back, coloured.
    DetectorAt("West").SetColor(Color(0, 1, 0, 1));
    EXPECT_NE(Marker("West").sharedMaterial().get(), material);
    EXPECT_THAT(Marker("West").material()->name, HasSubstr("PocketMarker"));
    EXPECT_EQ(Marker("West").material()->color, Color(0, 1, 0, 1));
    EXPECT_EQ(material->color, Color::white()) << "the ball's material is not recoloured";
}

TEST_F(PocketDetectorTest, TheCueBallScoresAsWhite) {
    LoadController();
    LinkAll();
    // The name gives number 0, which is White, and the cue ball is shown like a solid one: a
    // pulse, not a rotation.
    DetectorAt("SouthWest").SimulateBallEntry("BallCue");
    EXPECT_TRUE(log.Contains("IOTController Scored: White shot down in South-West"));
    EXPECT_EQ(For(Sent(), "SouthWest").back(), "start_pulse 255/255/255/0/50/2000");
    EXPECT_EQ(Marker("SouthWest").sharedMaterial()->name, "BallCue");
}

TEST_F(PocketDetectorTest, ObjectsThatAreNoBallAreLoggedAndSkipped) {
    LoadController();
    LinkAll();
    auto* markerMaterial = Marker("East").sharedMaterial().get();
    // Two names are too short, one holds no number, and 16 and -1 parse but name no ball. All five
    // must fail before any ring command or change of material.
    for (const char* name : {"Cue", "Ball1", "BallXY", "Ball16", "Ball-1"}) {
        SCOPED_TRACE(name);
        log.Clear();
        DetectorAt("East").OnTriggerEnter(*MakeBall(name).GetComponent<Engine::Collider>());
        ASSERT_EQ(log.Messages(Engine::LogLevel::Error).size(), 1u);
        EXPECT_THAT(log.Messages(Engine::LogLevel::Error)[0], HasSubstr("EastMarker (PocketDetector): "));
        EXPECT_FALSE(log.Contains("IOTController Scored starting coroutine"));
        EXPECT_EQ(Marker("East").sharedMaterial().get(), markerMaterial);
    }
    EXPECT_THAT(Sent(), IsEmpty());
    // The detector still works afterwards.
    DetectorAt("East").SimulateBallEntry("Ball04");
    EXPECT_EQ(For(Sent(), "East").back(), "start_pulse 128/0/128/0/50/2000");
}

TEST_F(PocketDetectorTest, ABallWithoutARendererIsScoredButLeavesTheMarkerAlone) {
    LoadController();
    LinkAll();
    auto* markerMaterial = Marker("NorthEast").sharedMaterial().get();
    // Scoring needs the name alone; the missing renderer costs only the change of material and is
    // logged as an error.
    DetectorAt("NorthEast").OnTriggerEnter(*MakeBall("Ball02", false).GetComponent<Engine::Collider>());
    EXPECT_EQ(For(Sent(), "NorthEast").back(), "start_pulse 0/0/255/0/50/2000");
    EXPECT_TRUE(log.Contains(
        Engine::LogLevel::Error,
        "NorthEastMarker (PocketDetector): 'Ball02' has no MeshRenderer, so the marker keeps its material"));
    EXPECT_EQ(Marker("NorthEast").sharedMaterial().get(), markerMaterial);
}

// A scene without scoring (a shared session, a table alone) is legitimate: its first pot warns with the
// fix for a scene that was meant to score, later pots are info lines.
TEST_F(PocketDetectorTest, WithoutAControllerNothingIsScoredAndOnlyTheFirstPotWarns) {
    LoadScene({{"objects", {Detector("East")}}});
    DetectorAt("East").SimulateBallEntry("Ball03");
    DetectorAt("East").SimulateBallEntry("Ball04");
    auto unscored = [](const std::string& ball) {
        return "EastMarker (PocketDetector): '" + ball +
               "' not scored: the scene has no Lumora.IOTController; add one (with its NubixManager) to the "
               "scene";
    };
    // Comparing the whole list shows that Ball03 gives the sole warning; Ball04 gets the same text
    // at Info level.
    EXPECT_EQ(log.Messages(Engine::LogLevel::Warning), std::vector<std::string>{unscored("Ball03")});
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, unscored("Ball04")));
    EXPECT_TRUE(log.Messages(Engine::LogLevel::Error).empty());
}

// The game runs every scene with a physics world. A simulated ball is a collider without a body, so it
// must not also enter the pocket's trigger when the world next steps: the ball is scored once. A real ball
// falling into the same trigger is scored by physics alone.
TEST_F(PocketDetectorTest, WithPhysicsASimulatedBallIsScoredOnceAndARealBallByTheTrigger) {
    Engine::PhysicsWorld::Install(runtime);
    LoadController();
    LinkAll();
    auto& trigger = scene().Find("WestMarker")->AddComponent<Engine::BoxCollider>();
    trigger.isTrigger = true;
    trigger.size = {0.12f, 0.1f, 0.12f};
    RunFor(0.1);

    DetectorAt("West").SimulateBallEntry("Ball03");
    // Gives the world time to step; a second entry of the simulated ball would raise the count to
    // 2.
    RunFor(0.2);
    EXPECT_EQ(log.Count("IOTController Scored: SolidRed shot down in West"), 1u);

    auto& ball = MakeBall("Ball05");
    ball.GetComponent<Engine::SphereCollider>()->radius = 0.028575f;
    ball.transform().SetPosition({0, 0.2f, 0});
    // The body is what lets the world move the ball from its height of 0.2 into the trigger, with
    // no direct call to the detector.
    ball.AddComponent<Engine::Rigidbody>().SetMass(0.17f);
    RunFor(0.5);
    EXPECT_EQ(log.Count("IOTController Scored: SolidOrange shot down in West"), 1u);
    EXPECT_EQ(log.Count("IOTController Scored: SolidRed shot down in West"), 1u);
}
