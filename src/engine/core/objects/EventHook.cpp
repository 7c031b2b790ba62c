#include "engine/core/objects/EventHook.h"

#include "engine/core/objects/SceneObject.h"

#include <algorithm>
#include <limits>

namespace Engine::Detail {

namespace {

struct HookCall {
    const void* hook;
    const std::vector<HookBinding>* bindings;
    size_t index;
};

constexpr size_t NotCutting = std::numeric_limits<size_t>::max();

// Per thread: every runtime's hooks run on the thread that steps it.
thread_local std::vector<HookCall> t_calls;
// While a loop is cut: the depth of its first call; nothing runs until the calls unwind to it.
thread_local size_t t_cutTo = NotCutting;

std::string Describe(const HookCall& call) {
    if (call.index >= call.bindings->size())
        return "a listener added in code";
    const HookBinding& binding = (*call.bindings)[call.index];
    const SceneObject* target = binding.target.Get();
    return binding.componentType + "." + binding.method + " on '" + (target ? target->Path() : "?") + "'";
}

// The calls of one round of the loop, from `first` (the hook's outermost call) to its next call.
std::string Chain(size_t first) {
    std::string chain;
    for (size_t i = first; i < t_calls.size(); ++i) {
        if (i > first && t_calls[i].hook == t_calls[first].hook)
            break;
        chain += Describe(t_calls[i]) + " -> ";
    }
    return chain + "the same event again";
}

} // namespace

bool HookCalls::Enter(const void* hook, const std::vector<HookBinding>& bindings, size_t index) {
    if (t_cutTo != NotCutting)
        return false;
    const auto depth = std::count_if(t_calls.begin(), t_calls.end(), [&](auto& c) { return c.hook == hook; });
    if (depth >= MaxDepth) {
        auto first = std::find_if(t_calls.begin(), t_calls.end(), [&](auto& c) { return c.hook == hook; });
        t_cutTo = static_cast<size_t>(first - t_calls.begin());
        Log::Error("An event raises itself: {0}; stopped at {1} rounds deep, and the event's calls under way "
                   "return. Change the bindings so that no call raises the event that called it",
                   Chain(t_cutTo), MaxDepth);
        return false;
    }
    t_calls.push_back({hook, &bindings, index});
    return true;
}

void HookCalls::Leave() {
    t_calls.pop_back();
    if (t_calls.size() == t_cutTo)
        t_cutTo = NotCutting;
}

} // namespace Engine::Detail
