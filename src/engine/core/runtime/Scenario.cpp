/*
 * Turns a JSON timeline into checked steps and plays them against a running game. Load hands the
 * parsed file to FromJson, which checks keys, field combinations and type, method and field names,
 * then sorts the steps by time. Tick moves _next through that sorted list and passes due steps to
 * Run, which finds the object and calls methods or sets fields through TypeRegistry. Run leans on
 * the load checks, so a rule loosened in FromJson needs a matching check there.
 */
#include "engine/core/runtime/Scenario.h"

#include "engine/base/SafeText.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/support/Log.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <algorithm>

namespace Engine {

Scenario Scenario::Load(const std::filesystem::path& file) {
    std::string display = file.generic_string();
    return FromJson(AssetDatabase::ReadJsonFile(file, display), display);
}

Scenario Scenario::FromJson(const Json& j, const std::string& displayName) {
    LoadContext ctx;
    ctx.file = displayName;
    Scenario s;
    s._file = displayName;
    // The tests run in this order because operator[] on a const Json must not be given a missing
    // key. The reads below rely on the same, and on Fail not returning.
    if (!j.is_object() || !j.contains("steps") || !j["steps"].is_array())
        ctx.Fail("/steps", "expected {\"steps\": [{\"at\": seconds, ...}, ...]}");
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "steps" && it.key() != "name")
            ctx.Fail("/" + it.key(), "unknown key of a scenario (keys: name, steps)");
    if (j.contains("name") && !j["name"].is_string())
        ctx.Fail("/name", "expected the scenario's name as a string, got " + Detail::JsonTypeName(j["name"]));
    const Json& steps = j["steps"];
    for (size_t i = 0; i < steps.size(); ++i) {
        const Json& st = steps[i];
        std::string p = "/steps/" + std::to_string(i);
        if (!st.is_object())
            ctx.Fail(p, "expected a step object");
        Step step;
        step.pointer = p;
        for (auto it = st.begin(); it != st.end(); ++it) {
            const std::string& k = it.key();
            const Json& v = it.value();
            std::string kp = p + "/" + k;
            // Captures v and kp by reference, so it is built anew for each key and reports that
            // key's own pointer.
            auto text = [&](std::string& out) {
                if (!v.is_string())
                    ctx.Fail(kp, "expected a string, got " + Detail::JsonTypeName(v));
                out = v.get<std::string>();
            };
            if (k == "at") {
                if (!v.is_number() || v.get<double>() < 0)
                    ctx.Fail(kp, "expected game time in seconds (0 or more)");
                step.at = v.get<double>();
            } else if (k == "object")
                text(step.object);
            else if (k == "tag")
                text(step.tag);
            else if (k == "component")
                text(step.component);
            else if (k == "method")
                text(step.method);
            else if (k == "log")
                text(step.log);
            else if (k == "args")
                step.args = v;
            else if (k == "set") {
                if (!v.is_object())
                    ctx.Fail(kp, "expected an object of field values");
                step.set = v;
            } else if (k == "quit") {
                if (!v.is_boolean())
                    ctx.Fail(kp, "expected true or false");
                step.quit = v.get<bool>();
            } else {
                ctx.Fail(
                    kp,
                    "unknown key of a step (keys: at, object, tag, component, method, args, set, log, quit)");
            }
        }
        // Step::at defaults to 0, so a forgotten "at" would otherwise run as a step at time 0.
        if (!st.contains("at"))
            ctx.Fail(p + "/at", "every step needs \"at\" (game seconds)");
        // A null set means the key was absent. An empty object is not null, so "set": {} still
        // counts as acting and needs a target, while an empty "method" string counts as none.
        bool acts = !step.method.empty() || !step.set.is_null();
        if (acts && step.object.empty() && step.tag.empty())
            ctx.Fail(p, "a step with a method or \"set\" needs an \"object\" or a \"tag\"");
        if (!acts && !step.quit && step.log.empty())
            ctx.Fail(p, "a step needs a \"method\", \"set\", \"log\" or \"quit\"");
        if (!step.method.empty() && !step.set.is_null())
            ctx.Fail(p, "a step has either a \"method\" or \"set\", not both");
        if (!step.set.is_null() && step.component.empty())
            ctx.Fail(p + "/set", "setting fields needs a \"component\"");
        // Resolving names here reports a typo at load instead of in mid-run. Without a component
        // there is no type to check against, so Run looks the method up on the object itself.
        if (!step.component.empty()) {
            const TypeInfo* type = TypeRegistry::Find(step.component);
            if (!type || type->kind != TypeKind::Component)
                ctx.Fail(p + "/component",
                         "unknown component type '" + SafeText::ForLog(step.component) + "'");
            if (!step.method.empty() && !type->FindMethod(step.method))
                ctx.Fail(p + "/method", fmt::format("{0} has no method '{1}' (methods: {2})", step.component,
                                                    SafeText::ForLog(step.method), type->MethodNames()));
            // The null test keeps steps without "set" out of the loop.
            for (auto it = step.set.begin(); !step.set.is_null() && it != step.set.end(); ++it)
                if (!type->FindField(it.key()))
                    ctx.Fail(p + "/set/" + it.key(),
                             fmt::format("{0} has no field '{1}' (fields: {2})", step.component, it.key(),
                                         type->FieldNames()));
        }
        s._steps.push_back(std::move(step));
    }
    // Stable, so steps with equal times keep their file order: times 2, 1, 1 run as /steps/1,
    // /steps/2, /steps/0. Each pointer was stored before sorting and still names the place in the
    // file.
    std::stable_sort(s._steps.begin(), s._steps.end(),
                     [](const Step& a, const Step& b) { return a.at < b.at; });
    return s;
}

void Scenario::Tick(Runtime& runtime) {
    // The small tolerance absorbs floating-point error in summed frame times: a step at 1.0 runs
    // when the time is 0.9999999999 instead of one frame later. A long frame can run several steps
    // here.
    while (_next < _steps.size() && _steps[_next].at <= runtime.time().time + 1e-9) {
        // _next advances before the step runs, so a step that throws is not tried again and the
        // ones after it still get their turn.
        const Step& step = _steps[_next++];
        try {
            Run(runtime, step);
        } catch (const std::exception& e) {
            Log::Error("{0}: {1}: step failed: {2}", _file, step.pointer, e.what());
        }
    }
}

void Scenario::Run(Runtime& runtime, const Step& step) {
    if (!step.log.empty())
        Log::Info("Scenario: {0}", step.log);
    if (step.method.empty() && step.set.is_null()) {
        if (step.quit)
            runtime.RequestQuit();
        return;
    }
    // The object path wins when a step gives both an object and a tag.
    SceneObject* object = !step.object.empty() ? runtime.scene().Find(step.object, true)
                                               : runtime.scene().FindWithTag(step.tag);
    if (!object) {
        Log::Error("{0}: {1}: no object {2} '{3}' in the scene", _file, step.pointer,
                   step.object.empty() ? "tagged" : "named", step.object.empty() ? step.tag : step.object);
    } else if (!step.component.empty()) {
        // Used without a null check because FromJson rejects unknown component types.
        const TypeInfo* type = TypeRegistry::Find(step.component);
        Component* c = object->GetComponent(*type);
        if (!c) {
            Log::Error("{0}: {1}: '{2}' has no {3}", _file, step.pointer, object->Path(), step.component);
        } else if (!step.set.is_null()) {
            // Fields are set one at a time, so if one throws, those before it stay set.
            for (auto it = step.set.begin(); it != step.set.end(); ++it)
                TypeRegistry::SetField(*c, it.key(), it.value());
        } else {
            LoadContext ctx;
            ctx.file = _file;
            ctx.assets = &runtime.assets();
            TypeRegistry::CallMethod(*c, step.method, step.args, &ctx);
        }
    } else {
        // Only method steps get here, since "set" requires a component. Components lacking the
        // method are passed over, and it is an error only if none has it.
        int called = 0;
        for (auto& c : object->components()) {
            const TypeInfo* type = c->GetTypeInfo();
            if (!type || !type->FindMethod(step.method))
                continue;
            LoadContext ctx;
            ctx.file = _file;
            ctx.assets = &runtime.assets();
            TypeRegistry::CallMethod(*c, step.method, step.args, &ctx);
            ++called;
        }
        if (called == 0)
            Log::Error("{0}: {1}: no component of '{2}' has a method '{3}'", _file, step.pointer,
                       object->Path(), step.method);
    }
    // Also reached when the object, component or method was not found, so a mistyped target does
    // not keep the run from ending.
    if (step.quit)
        runtime.RequestQuit();
}

} // namespace Engine
