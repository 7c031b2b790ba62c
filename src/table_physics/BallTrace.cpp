/*
 * Records ball motion to a text stream. Install opens the file and hands the stream to a new trace
 * owned by the runtime; the constructor writes the column line, and RunSlot then collects one
 * step's rows in memory and writes them at once. A write error sets a flag that makes later steps
 * return immediately, and the destructor flushes what is still buffered.
 */
#include "table_physics/BallTrace.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

namespace {

constexpr std::string_view BallPrefix = "Ball";
constexpr std::string_view CueBallMarker = "BallCue";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A name with a comma, quote or line break is quoted, so that it stays one column.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the text is doubled, so that a CSV reader does not take it for the end of
        // the field.
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

BallTrace::BallTrace(std::unique_ptr<std::ostream> out)
    : Engine::RuntimeService(Slot::FixedStep), _out(std::move(out)) {
    ENGINE_ASSERT(_out != nullptr, "a ball trace needs a stream");
    *_out << Header << '\n';
}

BallTrace::~BallTrace() {
    _out->flush();
}

BallTrace& BallTrace::Install(Engine::Runtime& runtime, const std::string& path) {
    auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    // Checked before the trace is made, so a path that cannot be opened adds no service to the
    // runtime.
    if (!file->is_open())
        throw Engine::ArgumentError(
            fmt::format("--trace {0}: cannot open it for writing ({1}); give a path in "
                        "a writable folder",
                        path, std::strerror(errno)));
    return runtime.AddService(std::make_unique<BallTrace>(std::move(file)));
}

bool BallTrace::IsBallName(std::string_view name) {
    if (name.find(CueBallMarker) != std::string_view::npos)
        return true;
    // Needs two digits right after the prefix and ignores what follows: Ball07 and Ball07b match,
    // Ball7 does not. The size test comes first so that both index reads stay inside the name.
    return name.size() >= BallPrefix.size() + 2 && name.substr(0, BallPrefix.size()) == BallPrefix &&
           IsDigit(name[BallPrefix.size()]) && IsDigit(name[BallPrefix.size() + 1]);
}

void BallTrace::RunSlot(Engine::Runtime& runtime) {
    const Engine::PhysicsWorld* world = Engine::PhysicsWorld::Of(runtime);
    if (!world || _failed)
        return;
    // Counted before looking for balls, so a step without any still advances the number.
    ++_steps;
    fmt::memory_buffer rows;
    // During the fixed-step services the fixed time is still that of the step's start.
    const double time = runtime.time().fixedTime + runtime.time().fixedDeltaTime;
    for (const Engine::Rigidbody* body : world->activeBodies()) {
        const std::string& name = body->sceneObject().name();
        if (!IsBallName(name))
            continue;
        const Engine::Vector3 p = body->position(), v = body->velocity();
        fmt::format_to(std::back_inserter(rows),
                       "{0},{1:.9g},{2},{3:.9g},{4:.9g},{5:.9g},{6:.9g},{7:.9g},{8:.9g}\n", _steps, time,
                       CsvField(name), p.x, p.y, p.z, v.x, v.y, v.z);
    }
    _out->write(rows.data(), static_cast<std::streamsize>(rows.size()));
    if (!*_out) {
        _failed = true;
        Engine::Log::Error("BallTrace: writing the trace failed after {0} steps; the rest of the run is not "
                           "traced (is the disk full?)",
                           _steps);
    }
}
