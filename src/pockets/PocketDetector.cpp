/*
 * Turns an object entering a pocket's trigger into a scored ball. The ball number is read from the
 * object's name and passed with the pocket's location to the scene's IOTController; the marker
 * takes the ball's material once that call has returned without an exception. SimulateBallEntry
 * prepares an object and then runs the same trigger step. OnCreate has to cache the renderer
 * first, because both the marker's colour and its material are set through it.
 */
#include "pockets/PocketDetector.h"

#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/SphereCollider.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "pockets/BallDefinition.h"
#include "pockets/IOTController.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view BallPrefix = "Ball";
constexpr std::string_view CueBallMarker = "BallCue";
// A pool ball is 57.15 mm across.
constexpr float BallRadius = 0.028575f;

// The cast is needed because std::isspace is undefined for a negative char, which a non-ASCII byte
// in an object name can be.
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void PocketDetector::Describe(Engine::TypeBuilder<PocketDetector>& t) {
    t.Name("PocketDetector");
    t.Requires<Engine::MeshRenderer>();
    t.Field("pocketLocation", &PocketDetector::pocketLocation);
    t.Field("defaultMaterial", &PocketDetector::defaultMaterial);
    t.Method("SetColor", &PocketDetector::SetColor);
    t.Method("SimulateBallEntry", &PocketDetector::SimulateBallEntry);
}

// Throws on an incomplete setup, so that a missing renderer or material shows at creation and not
// at the first pot.
void PocketDetector::OnCreate() {
    _meshRenderer = GetComponent<Engine::MeshRenderer>();
    if (!_meshRenderer)
        throw Engine::MissingComponentError("MeshRenderer missing");
    if (!defaultMaterial)
        throw Engine::ArgumentError("defaultMaterial is null");
}

std::string PocketDetector::ToString() const {
    return sceneObject().Path() + " (PocketDetector)";
}

void PocketDetector::SetColor(Engine::Color color) {
    Engine::Log::Info("PocketDetector SetColor called with color {0}", color);
    // Tested again although OnCreate did so: defaultMaterial is a public field and can be cleared
    // later.
    if (!_meshRenderer || !defaultMaterial)
        throw Engine::MissingComponentError(
            fmt::format("PocketDetector on '{0}' is unusable: it needs a MeshRenderer and a defaultMaterial",
                        sceneObject().Path()));
    // Going back to defaultMaterial first drops the ball material that the last pot left on the
    // marker. Without this step the colour would go onto a copy of that ball's material.
    _meshRenderer->SetSharedMaterial(defaultMaterial);
    _meshRenderer->material()->color = color;
}

// Reads just the characters at index 4 and 5, so a suffix does no harm: "Ball12 (1)" gives 12,
// "Ball 7" gives 7 and "Ball-3" gives -3. Callers that index a table with the result must check
// its range.
int32_t PocketDetector::BallNumberFromName(std::string_view name) {
    // The number is cut out before the cue-ball test, so a cue ball needs six characters too.
    const size_t start = BallPrefix.size();
    if (name.size() < start + 2)
        throw Engine::ArgumentOutOfRangeError(fmt::format(
            "'{0}' is too short for a ball name: expected \"Ball\" and two digits, as in Ball03", name));
    std::string_view digits = name.substr(start, 2);
    // Has to come before the digits are parsed: "BallCue" would yield "Cu", which is no number.
    if (name.find(CueBallMarker) != std::string_view::npos)
        return 0;

    while (!digits.empty() && IsSpace(digits.front()))
        digits.remove_prefix(1);
    while (!digits.empty() && IsSpace(digits.back()))
        digits.remove_suffix(1);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The empty test is separate because all_of is true for an empty range. Two spaces, or a sign
    // followed by a space, end up empty here and are rejected.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit))
        throw Engine::FormatError(fmt::format(
            "'{0}' has no ball number: characters 4 and 5 are \"{1}\", expected two digits as in Ball03",
            name, name.substr(start, 2)));
    int32_t number = 0;
    // At most two digits get this far, so the value cannot overflow: "15" goes from 0 to 1 to 15.
    for (char c : digits)
        number = number * 10 + (c - '0');
    if (negative)
        number = -number;
    return number;
}

void PocketDetector::OnTriggerEnter(Engine::Collider& other) {
    Engine::SceneObject& ball = other.sceneObject();
    int32_t number = 0;
    try {
        number = BallNumberFromName(ball.name());
    } catch (const Engine::EngineError& e) {
        Engine::Log::Error("{0}: not scored: {1}", ToString(), e.what());
        return;
    }

    Lumora::IOTController* controller = sceneObject().scene().FindObjectOfType<Lumora::IOTController>();
    if (!controller) {
        // A scene may share or show a table without lighting pockets (a session, a table on its own): a pot
        // there is no fault. The first one warns, for a scene that was meant to score; the rest are info.
        const Engine::LogLevel level = _toldUnscored ? Engine::LogLevel::Info : Engine::LogLevel::Warning;
        _toldUnscored = true;
        Engine::Log::Write(
            level, fmt::format("{0}: '{1}' not scored: the scene has no Lumora.IOTController; add one "
                               "(with its NubixManager) to the scene",
                               ToString(), ball.name()));
        return;
    }
    try {
        // The number is cast without a range check, so "Ball42" reaches Scored as the value 42. An
        // exception from the call is logged and leaves the marker as it was.
        controller->Scored(static_cast<Lumora::BallEnum>(number), pocketLocation);
    } catch (const std::exception& e) {
        Engine::Log::Error("{0}: '{1}' not scored: {2}", ToString(), ball.name(), e.what());
        return;
    }

    // Looked up after scoring, so a ball without a renderer still counts and just the marker's
    // change is left out.
    auto* ballRenderer = ball.GetComponent<Engine::MeshRenderer>();
    if (!ballRenderer) {
        Engine::Log::Error("{0}: '{1}' has no MeshRenderer, so the marker keeps its material", ToString(),
                           ball.name());
        return;
    }
    if (!_meshRenderer) {
        Engine::Log::Error("{0} is unusable: it has no MeshRenderer", ToString());
        return;
    }
    // The ball's current material (its own copy, if it has one); the marker never changes it.
    _meshRenderer->SetSharedMaterial(ballRenderer->sharedMaterial());
}

// An object that already exists keeps its position and materials. A created one is not removed
// here, so it stays in the scene after the call.
void PocketDetector::SimulateBallEntry(std::string ballName) {
    Engine::Scene& scene = sceneObject().scene();
    Engine::SceneObject* ball = scene.Find(ballName);
    if (!ball) {
        ball = &scene.CreateObject(ballName);
        ball->transform().SetPosition(transform().position());
        auto& renderer = ball->AddComponent<Engine::MeshRenderer>();
        auto material = std::make_shared<Engine::Material>();
        material->name = ballName;
        try {
            const int32_t number = BallNumberFromName(ballName);
            // A name can yield -9 to 99, so the number is checked before it indexes the table.
            // Outside the table the new material keeps its initial colour.
            if (number >= 0 &&
                number < static_cast<int32_t>(Lumora::BallDefinition::BallDefinitions.Length()))
                material->color =
                    Lumora::BallDefinition::BallDefinitions[static_cast<Lumora::BallEnum>(number)].Color();
        } catch (const Engine::EngineError&) {
            // Not a ball name: the trigger step below reports it.
        }
        renderer.SetSharedMaterial(material);
    }
    Engine::Collider* collider = ball->GetComponent<Engine::Collider>();
    // The trigger step reaches the ball through a collider, so one must exist. A collider that is
    // already there is used as it is, whatever its shape or size.
    if (!collider) {
        auto& sphere = ball->AddComponent<Engine::SphereCollider>();
        sphere.radius = BallRadius;
        collider = &sphere;
    }
    // Called directly, so scoring and the marker's change have been attempted by the time this
    // method returns, without a physics step.
    OnTriggerEnter(*collider);
}
