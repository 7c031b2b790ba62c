#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <cstdint>
#include <string_view>

namespace Nubix::Example {

// A score and its high score for the example games; each change raises its hook. Nothing is kept between
// runs: both start at 0. Main thread only.
class ScoreKeeper : public Engine::Behaviour {
public:
    int32_t Score() const { return _score; }
    // Stores and raises OnScoreUpdate, then raises the high score when the new score passes it.
    void SetScore(int32_t score);
    int32_t HighScore() const { return _highscore; }
    void SetHighScore(int32_t highScore);
    // Score := 0, then HighScore := 0; both hooks fire.
    void Reset();

    void OnStart() override;
    // A score or high score edited in the inspector is set as by the setters, so its hooks fire.
    void OnSettingChanged(std::string_view field) override;

    static void Describe(Engine::TypeBuilder<ScoreKeeper>& t);

    Engine::EventHook<int32_t> OnScoreUpdate;
    Engine::EventHook<int32_t> OnHighScoreUpdate;

private:
    int32_t _score = 0;
    int32_t _highscore = 0;
};

} // namespace Nubix::Example
