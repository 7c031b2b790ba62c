#pragma once

#include "eight_ball/BallPlacer.h"
#include "eight_ball/GameAction.h"
#include "eight_ball/TableCensus.h"

#include <deque>
#include <functional>

namespace Lumora {

class EightBallGame;

// One player's plan in a session game: the actions a scenario queued, each done at the peer's next turn in
// the order given, a shot ending that turn's part. With ball in hand and the cue ball off the cloth, a shot
// planned without a placement first puts the cue ball on the head spot or the first free place behind it
// (toward the head cushion), so that an unattended plan does not stall on a scratch. Main thread only.
class TurnPlan {
public:
    void Add(GameAction action) { _actions.push_back(action); }
    void Clear() { _actions.clear(); }
    bool empty() const { return _actions.empty(); }

    // Does the actions due while `mayAct` holds and no shot is under way. An action the game refuses is
    // dropped (the game has logged why).
    void Play(EightBallGame& game, const TableCensus& census, const BallPlacer& placer,
              const std::function<bool()>& mayAct);

private:
    static void PutCueBallInHand(EightBallGame& game, const TableCensus& census, const BallPlacer& placer);

    std::deque<GameAction> _actions;
};

} // namespace Lumora
