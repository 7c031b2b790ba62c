#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/runtime/Routine.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "pockets/BallDefinition.h"
#include "pockets/BallEnum.h"
#include "pockets/Pocket.h"
#include "pockets/PocketDefinition.h"
#include "pockets/PocketEnum.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Engine {
class Template;
} // namespace Engine

namespace Nubix {
class NubixManager;
}

namespace Lumora {

// The scoring controller: owns one Pocket per configured table position, created from a template before
// the first frame, and turns each potted ball into a timed routine that animates the matching pocket and
// returns it to rest after scoredFadeTime seconds of game time. The black ball stops every pending reset
// and gives every pocket the end pulse; the next ball clears it. Main thread only.
class IOTController : public Engine::Behaviour {
public:
    // Reports one potted ball. Throws IndexOutOfRangeError for a ball outside 0..15 or a position outside
    // 0..5, before anything is logged or changed.
    void Scored(BallEnum ballEnum, PocketEnum pocketEnum);

    // The pocket created for a position, or nullptr.
    Pocket* GetPocket(PocketEnum pocketEnum) const;
    // The scored routine most recently recorded for a position (it may have ended), or none.
    std::optional<Engine::RoutineHandle> GetCoroutine(PocketEnum pocketEnum);

    void OnCreate() override;
    void OnStart() override;

    static void Describe(Engine::TypeBuilder<IOTController>& t);

    std::shared_ptr<Engine::Template> pocketPrefab;
    Pocket::PocketCommonConfig pocketsCommonConfig;
    std::vector<Pocket::PocketDeviceConfig> pocketsDeviceConfigs;

private:
    Engine::Routine ScoredCoroutine(PocketDefinition pocket, BallDefinition ball);
    Engine::Routine ResetBlack(Engine::Ref<Pocket> pocket);
    void CreatePockets();

    Engine::Ref<Nubix::NubixManager> _nubixManager;
    std::map<PocketEnum, Engine::Ref<Pocket>> _pockets;
    // The lock of this holder guards the whole scoring step.
    Pocket::GenericValueLock<std::map<PocketEnum, Engine::RoutineHandle>> _coroutines{{}};
    std::optional<BallDefinition> _lastBall;
};

} // namespace Lumora
