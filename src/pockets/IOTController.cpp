/*
 * Turns reported balls into light shows on the pockets. OnStart builds a Pocket per config into
 * _pockets, where the scoring routines look them up by position. Scored stops or resets what the
 * previous ball left running, starts ScoredCoroutine and records its handle under the position.
 * That routine hands the ball to the Pocket, waits out the fade time and resets it. _coroutines
 * and _lastBall carry the state from one ball to the next and change under the same lock.
 */
#include "pockets/IOTController.h"

#include "device_link/NubixManager.h"
#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/SceneObject.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <string>

namespace Lumora {

void IOTController::Describe(Engine::TypeBuilder<IOTController>& t) {
    t.Name("Lumora.IOTController");
    t.Requires<Nubix::NubixManager>();
    t.Field("pocketPrefab", &IOTController::pocketPrefab);
    t.Field("pocketsCommonConfig", &IOTController::pocketsCommonConfig);
    t.Field("pocketsDeviceConfigs", &IOTController::pocketsDeviceConfigs);
    t.Method("Scored", &IOTController::Scored);
}

// Both checks run here because CreatePockets later dereferences the template and the manager
// without testing them.
void IOTController::OnCreate() {
    if (!pocketPrefab)
        throw Engine::ArgumentNullError("pocketPrefab is not set; give it a pocket template such as "
                                        "\"templates/pocket.json\"");
    _nubixManager = GetComponent<Nubix::NubixManager>();
    if (!_nubixManager)
        throw Engine::MissingComponentError("IOTController needs a Nubix.NubixManager on its own object");
}

void IOTController::OnStart() {
    CreatePockets();
}

void IOTController::CreatePockets() {
    const size_t recommended = PocketDefinition::PocketDefinitions.Length();
    if (pocketsDeviceConfigs.size() < recommended)
        Engine::Log::Warning("{0} devices recommended, only {1} configured", recommended,
                             pocketsDeviceConfigs.size());

    for (size_t i = 0; i < pocketsDeviceConfigs.size(); ++i) {
        const Pocket::PocketDeviceConfig& entry = pocketsDeviceConfigs[i];
        // A failing entry ends creation there (earlier pockets keep working) but must not break the
        // controller: scoring still runs for them.
        try {
            Engine::SceneObject& object = Engine::SceneLoader::Instantiate(runtime(), *pocketPrefab);
            Pocket* pocket = object.GetComponent<Pocket>();
            if (!pocket)
                throw Engine::MissingComponentError(fmt::format(
                    "the template '{0}' has no Lumora.Pocket on its root object", pocketPrefab->path()));
            pocket->Initialize(entry, pocketsCommonConfig, *_nubixManager);
            // emplace does not replace an existing entry, so with two configs for one position the
            // first pocket stays in the map and the second ends the loop.
            if (!_pockets.emplace(entry.pocketLocation, Engine::Ref<Pocket>(pocket)).second)
                throw Engine::DuplicateKeyError(fmt::format(
                    "pocketsDeviceConfigs/{0}: a pocket for {1} already exists; give every config its own "
                    "pocketLocation",
                    i, entry.pocketLocation));
        } catch (const std::exception& e) {
            Engine::Log::Error(
                "IOTController on '{0}' stopped creating pockets at pocketsDeviceConfigs/{1} ({2}): "
                "{3}",
                sceneObject().Path(), i, entry.pocketLocation, e.what());
            // With six configs and a failure at index 2, pockets 0 and 1 stay registered and 3 to
            // 5 are not attempted.
            return;
        }
    }
}

Pocket* IOTController::GetPocket(PocketEnum pocketEnum) const {
    const auto it = _pockets.find(pocketEnum);
    return it == _pockets.end() ? nullptr : it->second.Get();
}

std::optional<Engine::RoutineHandle> IOTController::GetCoroutine(PocketEnum pocketEnum) {
    std::scoped_lock lock(_coroutines);
    const auto it = _coroutines.Value.find(pocketEnum);
    if (it == _coroutines.Value.end())
        return std::nullopt;
    return it->second;
}

void IOTController::Scored(BallEnum ballEnum, PocketEnum pocketEnum) {
    const BallDefinition ball = BallDefinition::BallDefinitions[ballEnum];
    const PocketDefinition pocket = PocketDefinition::PocketDefinitions[pocketEnum];
    Engine::Log::Info("IOTController Scored: {0} shot down in {1}", ball.Name(), pocket.Name());
    Engine::Log::Info("IOTController Scored starting coroutine");

    // Re-entrant: the routine's first step runs inside this lock and takes the pocket's own lock.
    std::scoped_lock lock(_coroutines);
    Engine::Log::Info("IOTController Scored locked _coroutines");
    auto& coroutines = _coroutines.Value;
    if (ball.Enum() == BallEnum::Black) {
        // A pending reset would otherwise cut into the end pulse: after a ball at 0 s with a 10 s
        // fade and the black at 3 s, that pocket would go to rest at 10 s.
        StopAllRoutines();
    } else if (_lastBall && _lastBall->Enum() == BallEnum::Black) {
        // The black ball lit all the pockets, so the reset goes to all of them; a pocket whose
        // last ball is not black ignores it.
        for (const auto& [location, target] : _pockets)
            StartRoutine(ResetBlack(target), "ResetBlack");
    } else if (const auto old = coroutines.find(pocketEnum); old != coroutines.end()) {
        // Without this stop, balls at 0 s and 6 s in one pocket with a 10 s fade would have the
        // first routine reset the second ball after 4 s. The handle is copied out because erase
        // invalidates the iterator.
        const Engine::RoutineHandle handle = old->second;
        coroutines.erase(old);
        Engine::Log::Info("IOTController Scored stopping old coroutine {0}", handle);
        StopRoutine(handle);
    }

    const Engine::RoutineHandle handle = StartRoutine(ScoredCoroutine(pocket, ball), "ScoredCoroutine");
    _lastBall = ball;
    Engine::Log::Info("IOTController Scored adding coroutine {0}", handle);
    // The two black-ball branches can leave an older handle for this position in the map, and a
    // plain insert would keep it.
    coroutines.insert_or_assign(pocketEnum, handle);
}

Engine::Routine IOTController::ResetBlack(Engine::Ref<Pocket> pocket) {
    if (pocket)
        pocket->ResetBlack();
    co_return;
}

// Parameters are taken by value so that they live in the coroutine frame across the wait. The
// black ball returns without waiting, so its pulse has no timed reset and stays until a later ball
// clears it.
Engine::Routine IOTController::ScoredCoroutine(PocketDefinition pocket, BallDefinition ball) {
    Engine::Log::Info("IOTController Coroutine entered");
    if (ball.Enum() == BallEnum::Black) {
        // Every physical pocket ends the game, whichever one the black ball went into.
        for (const auto& [location, target] : _pockets)
            if (target)
                target->ScoreBlack();
        co_return;
    }

    const auto found = _pockets.find(pocket.Enum());
    if (found == _pockets.end() || !found->second) {
        Engine::Log::Warning(
            "IOTController Coroutine scored in pocket {0} with no configured device, ignoring",
            pocket.Enum());
        co_return;
    }
    const Engine::Ref<Pocket> target = found->second;
    // False means the device is not linked; nothing was shown, so there is nothing to wait for or
    // reset.
    if (!target->Scored(ball))
        co_return;

    const int32_t fadeTime = pocketsCommonConfig.scoredFadeTime;
    Engine::Log::Info("IOTController Coroutine [{0}, {1}] waiting for {2} seconds", pocket.Name(),
                      ball.Name(), fadeTime);
    co_await Engine::WaitSeconds{static_cast<float>(fadeTime)};

    Engine::Log::Info("IOTController Coroutine for [" + std::string(pocket.Name()) + ", " +
                      std::string(ball.Name()) + "] resuming and shutting down");
    // Tested again because the pocket may have gone during the wait.
    if (target)
        target->ResetScored();
}

} // namespace Lumora
