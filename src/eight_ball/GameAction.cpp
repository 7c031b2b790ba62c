/*
 * Builds player actions and converts them to and from JSON. The four factories fill only the
 * fields their kind uses, and ToJson writes just those plus time and method. FromJson reads the
 * method first, since it decides which other fields are required, and checks each one before using
 * it. Every failure goes through Bad, so all errors name the place and the field.
 */
#include "eight_ball/GameAction.h"

#include "engine/core/support/Errors.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace Lumora {

namespace {

// Indexed by Kind, and searched to get the Kind back, so the order must match the enum: index 1 is
// ShootAt in both.
constexpr std::array<const char*, 4> Methods{"Shoot", "ShootAt", "CallPocket", "PlaceCueBall"};
// Indexed by the numeric value of PocketEnum in both directions; reordering either one would
// change the pocket that a written name stands for.
constexpr std::array<const char*, 6> Pockets{"SouthWest", "West", "NorthWest",
                                             "NorthEast", "East", "SouthEast"};

// Being noreturn, it lets ReadPocket end with a call to it instead of a return value.
[[noreturn]] void Bad(const std::string& where, const char* field, const std::string& expected) {
    throw Engine::FormatError(fmt::format("{0}: \"{1}\": expected {2}", where, field, expected));
}

// Returns a reference into the given object, which must therefore outlive the result.
const nlohmann::json& Field(const nlohmann::json& line, const char* field, const std::string& where) {
    if (!line.is_object() || !line.contains(field))
        Bad(where, field, "a field of the action object");
    return line.at(field);
}

float Number(const nlohmann::json& line, const char* field, const std::string& where) {
    const auto& v = Field(line, field, where);
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        Bad(where, field, "a finite number");
    return v.get<float>();
}

Engine::Vector3 Vector(const nlohmann::json& line, const char* field, const std::string& where) {
    const auto& v = Field(line, field, where);
    // The length must be exactly three; a shorter or longer array is refused, not padded or cut.
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
        Bad(where, field, "three numbers [x, y, z]");
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

PocketEnum ReadPocket(const nlohmann::json& line, const std::string& where) {
    const auto& v = Field(line, "pocket", where);
    for (size_t i = 0; i < Pockets.size(); ++i)
        if (v.is_string() && v.get<std::string>() == Pockets[i])
            return static_cast<PocketEnum>(i);
    Bad(where, "pocket", "one of SouthWest, West, NorthWest, NorthEast, East, SouthEast");
}

} // namespace

GameAction GameAction::Shot(Engine::Vector3 direction, float speed) {
    GameAction a;
    a.kind = Kind::Shoot;
    a.vector = direction;
    a.speed = speed;
    return a;
}

GameAction GameAction::AimedShot(int ball, PocketEnum pocket, float speed) {
    GameAction a;
    a.kind = Kind::ShootAt;
    a.ball = ball;
    a.pocket = pocket;
    a.speed = speed;
    return a;
}

GameAction GameAction::Call(PocketEnum pocket) {
    GameAction a;
    a.kind = Kind::CallPocket;
    a.pocket = pocket;
    return a;
}

GameAction GameAction::Placement(Engine::Vector3 position) {
    GameAction a;
    a.kind = Kind::PlaceCueBall;
    a.vector = position;
    return a;
}

nlohmann::json GameAction::ToJson() const {
    // A list of pairs that start with a string becomes a JSON object, while the three plain
    // numbers below become an array. Floats are widened to double: 0.1f is written as
    // 0.10000000149011612 and reads back as the same float.
    nlohmann::json out{{"time", time}, {"method", Methods[static_cast<size_t>(kind)]}};
    const nlohmann::json v{vector.x, vector.y, vector.z};
    switch (kind) {
    case Kind::Shoot:
        out["direction"] = v;
        out["speed"] = speed;
        break;
    case Kind::ShootAt:
        out["ball"] = ball;
        out["pocket"] = Pockets[static_cast<size_t>(pocket)];
        out["speed"] = speed;
        break;
    case Kind::CallPocket:
        out["pocket"] = Pockets[static_cast<size_t>(pocket)];
        break;
    case Kind::PlaceCueBall:
        out["position"] = v;
        break;
    }
    return out;
}

GameAction GameAction::FromJson(const nlohmann::json& line, const std::string& where) {
    // Fields the method does not use keep their defaults, as they do in the factories, so
    // operator== also works between a built and a read action.
    GameAction a;
    const auto& t = Field(line, "time", where);
    if (!t.is_number() || !(t.get<double>() >= 0))
        Bad(where, "time", "a game time in seconds, 0 or more");
    a.time = t.get<double>();
    const auto& method = Field(line, "method", where);
    size_t m = 0;
    // Stops at the matching name or at the end of the table; a method that is not a string matches
    // nothing and so ends up in the same error as an unknown name.
    while (m < Methods.size() && !(method.is_string() && method.get<std::string>() == Methods[m]))
        ++m;
    if (m == Methods.size())
        Bad(where, "method", "one of Shoot, ShootAt, CallPocket, PlaceCueBall");
    a.kind = static_cast<Kind>(m);
    switch (a.kind) {
    case Kind::Shoot:
        a.vector = Vector(line, "direction", where);
        a.speed = Number(line, "speed", where);
        break;
    case Kind::ShootAt: {
        const auto& b = Field(line, "ball", where);
        if (!b.is_number_integer() || b.get<int>() < 1 || b.get<int>() > 15)
            Bad(where, "ball", "an object ball, 1..15");
        a.ball = b.get<int>();
        a.pocket = ReadPocket(line, where);
        a.speed = Number(line, "speed", where);
        break;
    }
    case Kind::CallPocket:
        a.pocket = ReadPocket(line, where);
        break;
    case Kind::PlaceCueBall:
        a.vector = Vector(line, "position", where);
        break;
    }
    return a;
}

} // namespace Lumora
