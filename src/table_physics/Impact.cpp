/*
 * Gives a rebound record its text form, exact equality and a matching hash. Hash folds the members
 * one after another into a seed and operator== compares the same members, so a member added to one
 * has to be added to the other.
 */
#include "table_physics/Impact.h"

#include "engine/math/Mathf.h"

#include <fmt/format.h>

#include <typeinfo>

namespace {

bool Same(const Engine::Vector3& a, const Engine::Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The running seed takes part in the mixing, so the order of the calls affects the result.
void Combine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

void Combine(size_t& seed, float value) {
    // +0 and -0 are equal, so they must hash alike.
    Combine(seed, std::hash<float>{}(value == 0.0f ? 0.0f : value));
}

void Combine(size_t& seed, const Engine::Vector3& v) {
    Combine(seed, v.x);
    Combine(seed, v.y);
    Combine(seed, v.z);
}

} // namespace

std::string Impact::ToString() const {
    return fmt::format("Impact {{ Point = {0}, BallPosition = {1}, V0 = {2}, V = {3}, I = {4}, N = {5}, "
                       "StartTime = {6} }}",
                       Point, BallPosition, V0, V, I, N, Engine::Mathf::FormatFloat(StartTime));
}

size_t Impact::Hash() const {
    // The type's hash code may differ between runs of the program, so the result is not fit for
    // storing.
    size_t seed = typeid(Impact).hash_code();
    Combine(seed, Point);
    Combine(seed, BallPosition);
    Combine(seed, V0);
    Combine(seed, V);
    Combine(seed, I);
    Combine(seed, N);
    Combine(seed, StartTime);
    return seed;
}

bool operator==(const Impact& a, const Impact& b) {
    return Same(a.Point, b.Point) && Same(a.BallPosition, b.BallPosition) && Same(a.V0, b.V0) &&
           Same(a.V, b.V) && Same(a.I, b.I) && Same(a.N, b.N) && a.StartTime == b.StartTime;
}
