// The broker link's hot paths, each against a like-for-like baseline measured in the same run, on one
// private broker on 127.0.0.1. Prints each figure (min / median / max over --runs) and each goal beside its
// median figure with whether it is met; exits 1 when a goal is not met.
//  (a) throughput of Device.SendAction -> link -> broker -> subscriber, against a bare client publishing
//      the same messages from a send thread of its own, as the link must (and, for reference, the bare
//      client on the main thread with Nagle on and off, and the library's bare C interface);
//  (b) latency p50/p99/max of the same path at 1 kHz, against the library's bare C interface with
//      TCP_NODELAY set as the link sets it, in interleaved rounds of 1 s, 10 s each in all, so that
//      keep-alive pings (every ~2 s) fall inside the run;
//  (c) Update() per message with 6 and with 1000 registered devices, the messages for the first device
//      in the list, the last, or each in turn, against a bare queue pop plus a split into views, and
//      against the least a router does besides (the device by id in a hash map, the component's call).
// The files: BrokerPaths.cpp (a, b), LinkClients.h (the baselines' clients), Dispatch.cpp (c), Goals.cpp.
// Usage: device_link [--runs N] [--only throughput|latency|dispatch]... (see Usage below).
#include "LinkBench.h"

#include "device_link/DeviceLinkTypes.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/core/support/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

using namespace LinkBench;

constexpr const char* Usage = R"(usage: %s [--runs N] [--only CASE]...
  --runs N     run every case N times; with N > 1 each figure is given as min / median / max
  --only CASE  run only this case (repeat to pick several); CASE is one of
                 throughput  messages/s through the link against a bare client publishing from a
                             send thread of its own (and, for reference, from the main thread with Nagle
                             on and off, and the bare C interface)
                 latency     p50 / p99 / max at 1 kHz, 10 rounds of 1 s interleaved with the bare C
                             interface with TCP_NODELAY
                 dispatch    Update() per message with 6 and 1000 devices against a bare pop and a
                             split into views, and against that plus a look-up by id and the call
  --help       this text
Each goal is printed beside its figure (min / median / max) with whether its median meets it; the exit
status is 1 when one does not.
)";

namespace {

// The runs and cases the command line asks for; an exit status when it asks for none (--help, a mistake).
struct Options {
    int runs = 1;
    Cases cases;
    std::optional<int> exit;
};

Options Parse(int argc, char** argv) {
    Options options;
    bool picked = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            if (!picked)
                options.cases = Cases{false, false, false};
            picked = true;
            const std::string_view name = argv[++i];
            bool* pick = name == "throughput" ? &options.cases.throughput
                         : name == "latency"  ? &options.cases.latency
                         : name == "dispatch" ? &options.cases.dispatch
                                              : nullptr;
            if (!pick) {
                std::fprintf(stderr,
                             "%s: unknown case '%s' after --only; pick throughput, latency or dispatch\n",
                             argv[0], argv[i]);
                options.exit = 2;
                return options;
            }
            *pick = true;
        } else {
            const bool help = std::strcmp(argv[i], "--help") == 0;
            std::fprintf(help ? stdout : stderr, Usage, argv[0]);
            options.exit = help ? 0 : 2;
            return options;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    if (options.exit)
        return *options.exit;
    // The link logs every arrival; the console would dominate what is measured.
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    Nubix::RegisterDeviceLinkTypes();
    Engine::TypeRegistry::Register<BenchComponent>();
    std::vector<Figures> results;
    for (int run = 0; run < options.runs; ++run) {
        Figures figures;
        if (options.cases.throughput || options.cases.latency)
            BrokerPaths(options.cases, figures);
        if (options.cases.dispatch)
            UpdateCost(figures);
        results.push_back(std::move(figures));
        if (options.runs > 1)
            std::fprintf(stderr, "run %d of %d done\n", run + 1, options.runs);
    }
    Print(results);
    return PrintGoals(results) ? 0 : 1;
}
