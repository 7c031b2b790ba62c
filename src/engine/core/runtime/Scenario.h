#pragma once

#include "engine/core/runtime/RuntimeService.h"
#include "engine/core/reflection/TypeInfo.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace Engine {

class Runtime;

// A timeline of by-name calls that drives a run without a headset (README: "Scenario files").
// Each step names an object by path or tag, optionally a component type, and either a method with
// arguments, field values to set, or the end of the run; it runs in the first frame whose game time has
// reached its "at". Added to a runtime (AddService), its due steps run in the Update slot: right after
// every OnUpdate of the frame and before routines resume, so a scripted call sees what OnUpdate saw.
class Scenario : public RuntimeService {
public:
    Scenario() : RuntimeService(Slot::Update) {}

    struct Step {
        double at = 0;
        std::string object; // path or name
        std::string tag;
        std::string component; // type name; empty: every behaviour of the object that offers the method
        std::string method;
        Json args;
        Json set; // field values
        std::string log;
        bool quit = false;
        std::string pointer;
    };

    static Scenario Load(const std::filesystem::path& file);
    static Scenario FromJson(const Json& scenario, const std::string& displayName);

    // Runs the steps due at the runtime's game time. A step that cannot run is logged as an error and
    // skipped.
    void Tick(Runtime& runtime);
    void RunSlot(Runtime& runtime) override { Tick(runtime); }
    bool Finished() const { return _next >= _steps.size(); }
    const std::vector<Step>& steps() const { return _steps; }
    size_t executed() const { return _next; }

private:
    void Run(Runtime& runtime, const Step& step);
    std::string _file;
    std::vector<Step> _steps;
    size_t _next = 0;
};

} // namespace Engine
