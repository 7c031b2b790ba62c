#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"
#include "pockets/PocketEnum.h"

#include <memory>
#include <string>
#include <string_view>

namespace Engine {
class Collider;
class Material;
class MeshRenderer;
} // namespace Engine

// One virtual pocket of the table: a trigger volume with a visible marker mesh, standing for one table
// position. A ball entering it is reported to the scoring controller and the marker takes the ball's
// material; the pocket devices colour the marker when their devices link and unlink. Belongs with the
// table's scene components, so it has no namespace. Main thread only.
class PocketDetector : public Engine::Behaviour {
public:
    Lumora::PocketEnum GetPocketLocation() const { return pocketLocation; }

    // Shows the colour on a private copy of defaultMaterial; the shared material is never changed.
    void SetColor(Engine::Color color);

    // The trigger-entry step: reads the ball number from the entering object's name, reports it, and puts
    // that object's material on the marker. Names that are no ball are logged and skipped; nothing here
    // throws, so one stray object cannot disable the pocket.
    void OnTriggerEnter(Engine::Collider& other) override;

    // Stands in for physics: finds the scene object named ballName (or creates it at this pocket, with a
    // sphere collider and a mesh renderer) and runs the trigger-entry step with its collider. For scenarios
    // and tests.
    void SimulateBallEntry(std::string ballName);

    // The ball number in an object name: the two characters after "Ball" read as a decimal integer
    // (sign and surrounding spaces allowed), or 0 when the name contains "BallCue". Throws
    // ArgumentOutOfRangeError for a name shorter than six characters and FormatError when the two
    // characters are no number. The range of the number is not checked here.
    static int32_t BallNumberFromName(std::string_view name);

    // "<object path> (PocketDetector)", as log lines show a detector.
    std::string ToString() const;

    void OnCreate() override;

    static void Describe(Engine::TypeBuilder<PocketDetector>& t);

    Lumora::PocketEnum pocketLocation{};
    std::shared_ptr<Engine::Material> defaultMaterial;

private:
    Engine::Ref<Engine::MeshRenderer> _meshRenderer;
    bool _toldUnscored = false;
};
