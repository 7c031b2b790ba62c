/*
 * Checks whether a ball fits at a place on the cloth and moves it there at rest. WhyNot is the one
 * test of a free place: Put asserts it, and Spot runs it along a line through the foot spot until
 * it finds room. Ball positions are read from the table's bodies at every call, so each answer
 * holds only until a ball moves. The census is kept by reference and must outlive the placer.
 */
#include "eight_ball/BallPlacer.h"

#include "eight_ball/ShotRecord.h"
#include "engine/core/support/Errors.h"
#include "engine/physics/Rigidbody.h"

#include <fmt/format.h>

namespace Lumora {

namespace {

// Between a placed ball and its neighbour, so that they do not start out touching.
constexpr float Gap = 0.001f;

} // namespace

BallPlacer::BallPlacer(const TableCensus& census, float restHeight)
    : _census(census), _restHeight(restHeight) {}

Engine::Vector3 BallPlacer::footSpot() const {
    // On a cloth with z from -1 to 1 this gives z = -1 + 2 * 0.75 = 0.5; the head spot gets -0.5.
    const Engine::Vector3 lo = _census.clothMin(), hi = _census.clothMax();
    return OnSlate({(lo.x + hi.x) / 2, 0, lo.z + (hi.z - lo.z) * 0.75f});
}

Engine::Vector3 BallPlacer::headSpot() const {
    const Engine::Vector3 lo = _census.clothMin(), hi = _census.clothMax();
    return OnSlate({(lo.x + hi.x) / 2, 0, lo.z + (hi.z - lo.z) * 0.25f});
}

std::optional<std::string> BallPlacer::WhyNot(int ball, Engine::Vector3 at) const {
    const Engine::Vector3 p = OnSlate(at);
    const Engine::Vector3 lo = _census.clothMin(), hi = _census.clothMax();
    // Written as a negated "inside" test so that a NaN coordinate, which fails every comparison,
    // is refused too.
    if (!(p.x - BallRadius >= lo.x && p.x + BallRadius <= hi.x && p.z - BallRadius >= lo.z && p.z + BallRadius <= hi.z))
        return fmt::format("({0:.3f}, {1:.3f}) is not on the cloth; x must lie in {2:.3f}..{3:.3f} and z in "
                           "{4:.3f}..{5:.3f}",
                           p.x, p.z, lo.x + BallRadius, hi.x - BallRadius, lo.z + BallRadius, hi.z - BallRadius);
    for (int other = 0; other <= 15; ++other) {
        const Engine::Rigidbody* body = _census.Ball(other);
        // The ball being placed never blocks itself, and a ball without a body takes no room.
        if (other == ball || !body)
            continue;
        if ((body->position() - p).Magnitude() < 2 * BallRadius + Gap)
            return fmt::format("({0:.3f}, {1:.3f}) overlaps {2} at ({3:.3f}, {4:.3f})", p.x, p.z,
                               BallName(other), body->position().x, body->position().z);
    }
    return std::nullopt;
}

void BallPlacer::Put(int ball, Engine::Vector3 at) const {
    ENGINE_ASSERT(!WhyNot(ball, at), "BallPlacer::Put on a place that is not free");
    Engine::Rigidbody* body = _census.Ball(ball);
    ENGINE_ASSERT(body != nullptr, "BallPlacer::Put for a ball the table does not have");
    body->SetPosition(OnSlate(at));
    body->SetVelocity({});
    body->SetAngularVelocity({});
}

std::vector<Engine::Vector3> BallPlacer::Spot(const std::vector<int>& balls) const {
    std::vector<Engine::Vector3> placed;
    // One step is longer than the 2 * BallRadius + Gap that WhyNot demands, so a ball exactly on
    // the foot spot does not block the next place tried.
    const float step = 2 * BallRadius + 2 * Gap;
    for (int ball : balls) {
        const Engine::Vector3 spot = footSpot();
        std::optional<Engine::Vector3> free;
        for (float dz = 0; !free && spot.z + dz + BallRadius <= _census.clothMax().z; dz += step)
            if (!WhyNot(ball, spot + Engine::Vector3{0, 0, dz}))
                free = spot + Engine::Vector3{0, 0, dz};
        // Starts one step out, since the loop above has already tried dz = 0.
        for (float dz = -step; !free && spot.z + dz - BallRadius >= _census.clothMin().z; dz -= step)
            if (!WhyNot(ball, spot + Engine::Vector3{0, 0, dz}))
                free = spot + Engine::Vector3{0, 0, dz};
        ENGINE_ASSERT(free.has_value(), "no free place on the long string for a spotted ball");
        // Placed before the next ball is searched for, so that balls spotted together do not land
        // on each other.
        Put(ball, *free);
        placed.push_back(OnSlate(*free));
    }
    return placed;
}

} // namespace Lumora
