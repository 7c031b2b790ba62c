/*
 * Turns the lines of a game record into typed values and back. Read loads the file within its size
 * limit, splits it into lines and passes each to ParseGameRecordLine, which picks the kind of line
 * by the key it holds; the checked value then goes to the run, the actions, the outcomes or the
 * end. The readers are handed `where`, the "PATH:LINE" text, so that an error found deep inside
 * still names its line. The ToJson methods write the same keys that the readers look up, so a key
 * must change on both sides together.
 */
#include "eight_ball/GameRecordLine.h"

#include "engine/base/FileReader.h"
#include "engine/base/JsonNesting.h"
#include "engine/core/support/Errors.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>
#include <type_traits>

namespace Lumora {

namespace {

[[noreturn]] void BadRecordField(const std::string& where, const char* field, const char* expected) {
    throw Engine::FormatError(fmt::format("{0}: \"{1}\": expected {2}", where, field, expected));
}

// The field must be present: both callers ask contains first. The type test leads because
// get<double>() throws on text or a list.
double RecordTime(const nlohmann::json& line, const char* field, const std::string& where) {
    const auto& v = line.at(field);
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
        BadRecordField(where, field, "a game time in seconds, 0 or more");
    return v.get<double>();
}

RecordedRun ReadRun(const nlohmann::json& line, const std::string& where) {
    RecordedRun run;
    // A value that is not text compares unequal as well, so {"record": 1} ends here too.
    if (line["record"] != "eight-ball")
        BadRecordField(where, "record", "\"eight-ball\" (a record of another kind of game cannot be replayed)");
    if (line.contains("scene")) {
        if (!line["scene"].is_string())
            BadRecordField(where, "scene", "the scene file as text");
        run.scene = line["scene"].get<std::string>();
    }
    // A key left out keeps RecordedRun's default: a line with "record" alone gives an empty scene,
    // fps 0 and time scale 1.
    if (line.contains("fps")) {
        const auto& fps = line["fps"];
        // Both bounds pass, and the negated form also refuses a NaN, for which each comparison is
        // false. 0 is refused, so an unknown frame rate can only be told by leaving the key out.
        if (!fps.is_number() || !(fps.get<double>() >= 1 && fps.get<double>() <= 10000))
            BadRecordField(where, "fps", "frames per second, 1 to 10000");
        run.fps = fps.get<double>();
    }
    if (line.contains("timeScale")) {
        const auto& scale = line["timeScale"];
        if (!scale.is_number() || !(scale.get<double>() >= 0 && scale.get<double>() <= 100000))
            BadRecordField(where, "timeScale", "a time scale, 0 to 100000");
        run.timeScale = scale.get<double>();
    }
    return run;
}

RecordedOutcome ReadOutcome(const nlohmann::json& line, const std::string& where) {
    RecordedOutcome out;
    // A whole number written as 2.0 is a float to the JSON library and is refused.
    if (!line["shot"].is_number_integer() || line["shot"].get<int>() < 1)
        BadRecordField(where, "shot", "the shot's number, 1 or more");
    out.shot = line["shot"].get<int>();
    if (line.contains("time"))
        out.time = RecordTime(line, "time", where);
    // Looking up a missing key with [] on a const object is not allowed, so contains has to come
    // first. The call is required because a replay compares by it; "time" and "events" may be
    // absent.
    if (!line.contains("call") || !line["call"].is_string())
        BadRecordField(where, "call", "the referee's call as text");
    out.call = line["call"].get<std::string>();
    if (line.contains("events")) {
        if (!line["events"].is_array())
            BadRecordField(where, "events", "a list of the shot's events as text");
        for (const auto& e : line["events"]) {
            if (!e.is_string())
                BadRecordField(where, "events", "a list of the shot's events as text");
            out.events.push_back(e.get<std::string>());
        }
    }
    return out;
}

} // namespace

nlohmann::json RecordedRun::ToJson() const {
    nlohmann::json out{{"record", "eight-ball"}};
    if (!scene.empty())
        out["scene"] = scene;
    // An fps of 0 has to be left out, not written: ReadRun would refuse it.
    if (fps > 0)
        out["fps"] = fps;
    out["timeScale"] = timeScale;
    return out;
}

nlohmann::json RecordedOutcome::ToJson() const {
    return {{"shot", shot}, {"time", time}, {"events", events}, {"call", call}};
}

nlohmann::json RecordedEnd::ToJson() const {
    return {{"end", time}};
}

GameRecordLine ParseGameRecordLine(const std::string& text, const std::string& where) {
    // The last argument turns the parser's exceptions off. Bad text comes back as a discarded
    // value, and the caller gets a FormatError with `where` in it.
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object())
        throw Engine::FormatError(
            where + ": not a JSON object; each line of a game record is one, as lumora --record writes them");
    // The first key found decides. "time" cannot tell the kinds apart, since actions and outcomes
    // both carry it. A line with none of the three keys is taken for an action, so
    // GameAction::FromJson has the last word on it.
    if (line.contains("record"))
        return ReadRun(line, where);
    if (line.contains("shot"))
        return ReadOutcome(line, where);
    if (line.contains("end")) {
        RecordedEnd end;
        end.time = RecordTime(line, "end", where);
        return end;
    }
    return GameAction::FromJson(line, where);
}

GameRecordFile GameRecordFile::Read(const std::string& path) {
    const Engine::FileReader::Result read = Engine::FileReader::Read(path, MaxGameRecordBytes);
    if (read.status == Engine::FileReader::Status::CannotOpen)
        throw Engine::ArgumentError(
            fmt::format("cannot read the game record '{0}'; give the file a game was recorded to", path));
    if (!read)
        throw Engine::ArgumentError(fmt::format("the game record '{0}' {1}", path, read.error));
    std::istringstream in(read.contents);
    GameRecordFile file;
    std::string text;
    // Blank lines are skipped but still counted, so the number in an error is the line's place in
    // the file. It follows that a run's line after one blank line is number 2 and is refused.
    for (int number = 1; std::getline(in, text); ++number) {
        if (text.empty())
            continue;
        const std::string where = fmt::format("{0}:{1}", path, number);
        // Depth is checked on the raw text, before the parser sees the line.
        if (const auto deep = Engine::JsonNesting::FindTooDeep(text))
            throw Engine::FormatError(fmt::format("{0}: {1}: {2}", where, *deep, Engine::JsonNesting::Describe()));
        std::visit(
            [&](auto&& line) {
                using Line = std::decay_t<decltype(line)>;
                if constexpr (std::is_same_v<Line, RecordedRun>) {
                    if (number != 1)
                        throw Engine::FormatError(where + ": \"record\": expected on the first line only");
                    file.run = line;
                } else if constexpr (std::is_same_v<Line, GameAction>) {
                    file.actions.push_back(line);
                } else if constexpr (std::is_same_v<Line, RecordedOutcome>) {
                    file.outcomes.push_back(line);
                } else {
                    // Only RecordedEnd is left for this branch. A later end line replaces an
                    // earlier one.
                    file.end = line.time;
                }
            },
            ParseGameRecordLine(text, where));
    }
    return file;
}

} // namespace Lumora
