/*
 * Keeps a score and the highest score reached, and raises a hook on every set, even when the value
 * is the same. SetScore leads into SetHighScore when the record is beaten.
 */
#include "device_components/ScoreKeeper.h"

#include "engine/core/reflection/FieldCodec.h"

namespace Nubix::Example {

void ScoreKeeper::Describe(Engine::TypeBuilder<ScoreKeeper>& t) {
    t.Name("Nubix.Example.ScoreKeeper");
    t.Field("_score", &ScoreKeeper::_score);
    t.Field("OnScoreUpdate", &ScoreKeeper::OnScoreUpdate);
    t.Field("_highscore", &ScoreKeeper::_highscore);
    t.Field("OnHighScoreUpdate", &ScoreKeeper::OnHighScoreUpdate);
    t.Method("SetScore", &ScoreKeeper::SetScore);
    t.Method("SetHighScore", &ScoreKeeper::SetHighScore);
    t.Method("Reset", &ScoreKeeper::Reset);
}

void ScoreKeeper::SetScore(int32_t score) {
    _score = score;
    OnScoreUpdate.Invoke(score);
    // Strictly greater: with a high score of 50, a score of 50 raises nothing more, while 51
    // becomes the new record.
    if (_highscore < score)
        SetHighScore(score);
}

void ScoreKeeper::SetHighScore(int32_t highScore) {
    _highscore = highScore;
    OnHighScoreUpdate.Invoke(highScore);
}

void ScoreKeeper::Reset() {
    SetScore(0);
    // Needed because SetScore(0) cannot lower a positive high score.
    SetHighScore(0);
}

void ScoreKeeper::OnStart() {
    Reset();
}

void ScoreKeeper::OnSettingChanged(std::string_view field) {
    if (field == "_score")
        SetScore(_score);
    else if (field == "_highscore")
        SetHighScore(_highscore);
}

} // namespace Nubix::Example
