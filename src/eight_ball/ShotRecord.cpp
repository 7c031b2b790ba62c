/*
 * Gives balls and shot events their text form, an event as its kind followed by the ball, the
 * pocket or both.
 */
#include "eight_ball/ShotRecord.h"

#include <fmt/format.h>

namespace Lumora {

std::string BallName(int ball) {
    // Two digits with a leading zero, so 3 gives "Ball03" and 12 gives "Ball12"; the number is not
    // range checked.
    return ball == 0 ? std::string("BallCue") : fmt::format("Ball{0:02d}", ball);
}

std::string ShotEvent::ToString() const {
    switch (kind) {
    case Kind::FirstContact:
        return "first contact " + BallName(ball);
    case Kind::Cushion:
        return "cushion " + BallName(ball);
    case Kind::Pot:
        return fmt::format("pot {0} {1}", BallName(ball), pocket);
    case Kind::OffTable:
        return "off table " + BallName(ball);
    case Kind::CueBallPocketed:
        return fmt::format("cue ball pocketed {0}", pocket);
    }
    return "?";
}

} // namespace Lumora
