/*
 * Brings the balls of one table to given end positions in two passes: the first places the listed
 * balls and marks them, the second deals with those left unmarked. Every ball that has a body ends
 * with no motion.
 */
#include "eight_ball_session/TableSettle.h"

#include "engine/physics/Rigidbody.h"

namespace Lumora {

namespace {

void PutAtRest(Engine::Rigidbody& body, Engine::Vector3 at) {
    body.SetPosition(at);
    body.SetVelocity({});
    body.SetAngularVelocity({});
}

} // namespace

void SettleTable(const TableCensus& census, const std::vector<BallPosition>& ends,
                 std::optional<Engine::Vector3> tray) {
    // Indexed by ball number, so the numbers in `ends` must be 0 to 15; the wire readers enforce
    // this.
    std::array<bool, 16> placed{};
    for (const BallPosition& end : ends)
        if (Engine::Rigidbody* body = census.Ball(end.ball)) {
            PutAtRest(*body, end.position);
            placed[static_cast<size_t>(end.ball)] = true;
        }
    for (int ball = 0; ball < 16; ++ball) {
        Engine::Rigidbody* body = census.Ball(ball);
        if (!body || placed[static_cast<size_t>(ball)])
            continue;
        // A ball below the lowest cushion has already dropped from the playing surface and is just
        // stopped. In the tray each number has its own slot, from -22.5 radii for ball 0 to +22.5
        // for ball 15.
        if (tray && body->position().y >= census.lowestCushion())
            // Side by side across the tray, one ball's width apart, so that none lands on another.
            PutAtRest(*body, *tray + Engine::Vector3{(ball - 7.5f) * 3 * BallRadius, BallRadius + 0.005f, 0});
        else
            PutAtRest(*body, body->position());
    }
}

} // namespace Lumora
