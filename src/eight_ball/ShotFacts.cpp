/*
 * Reduces a shot's event list to the facts the rules ask about, in one pass from first event to
 * last. The order of the list carries meaning: the earliest first contact is kept, and a cushion
 * counts as after the contact only if it stands later in the list.
 */
#include "eight_ball/ShotFacts.h"

#include <algorithm>

namespace Lumora {

namespace {

void AddOnce(std::vector<int>& balls, int ball) {
    if (std::find(balls.begin(), balls.end(), ball) == balls.end())
        balls.push_back(ball);
}

} // namespace

ShotFacts ShotFacts::Of(const ShotRecord& shot) {
    ShotFacts facts;
    std::vector<int> atCushion;
    for (const ShotEvent& e : shot.events) {
        switch (e.kind) {
        case ShotEvent::Kind::FirstContact:
            if (!facts.firstContact)
                facts.firstContact = e.ball;
            break;
        case ShotEvent::Kind::Cushion:
            if (facts.firstContact)
                facts.cushionAfterContact = true;
            // A cue ball cushion counts for cushionAfterContact above but not here. Cushions by
            // balls 3, 5, 3 and 0 give objectBallsAtCushion = 2.
            if (e.ball != 0)
                AddOnce(atCushion, e.ball);
            break;
        case ShotEvent::Kind::Pot:
            AddOnce(facts.potted, e.ball);
            if (e.ball == 8 && !facts.eightPocket)
                facts.eightPocket = e.pocket;
            break;
        case ShotEvent::Kind::OffTable:
            if (e.ball == 0)
                facts.cueBallOffTable = true;
            else
                AddOnce(facts.offTable, e.ball);
            break;
        case ShotEvent::Kind::CueBallPocketed:
            facts.cueBallPocketed = true;
            break;
        }
    }
    facts.objectBallsAtCushion = static_cast<int>(atCushion.size());
    return facts;
}

} // namespace Lumora
