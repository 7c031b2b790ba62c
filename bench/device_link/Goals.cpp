// The broker link's bench figures: each as min / median / max over the runs, and each goal beside its
// median with whether it is met.
#include "LinkBench.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace LinkBench {

namespace {

// A figure's values over the runs, smallest first.
std::vector<double> Sorted(const std::vector<Figures>& runs, const std::string& name) {
    std::vector<double> values;
    for (const auto& run : runs)
        values.push_back(run.at(name));
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

void Print(const std::vector<Figures>& runs) {
    for (const auto& [name, value] : runs.front()) {
        const auto values = Sorted(runs, name);
        if (runs.size() == 1)
            std::printf("%-60s %10.3f\n", name.c_str(), values[0]);
        else
            std::printf("%-60s min %10.3f  median %10.3f  max %10.3f\n", name.c_str(), values.front(),
                        values[values.size() / 2], values.back());
    }
}

namespace {

struct Goal {
    std::string figure;
    bool atMost;
    double bound;
};

std::vector<Goal> Goals() {
    std::vector<Goal> goals = {
        {"throughput ratio link/bare own send thread", false, 0.9},
        // The link publishes from a send thread of its own: a message waits for one more thread to wake than
        // the bare client's, which costs about 0.1 ms of 0.4-0.6 at the median on a loaded machine and far
        // less on a quiet one.
        {"latency ratio link/bare C no-delay p50", true, 1.5},
        {"latency ratio link/bare C no-delay p99", true, 1.5},
        // Of the link's own: on a shared machine the bare client's longest wait is the scheduler's, many
        // milliseconds at times, and falls on either side; what the link may add beyond it is bounded.
        {"latency max link - bare C no-delay ms", true, 5.0},
    };
    for (const char* target : {"first", "last", "round-robin"}) {
        // Against the least a router does (split into views, the device by id, the component's call): the
        // bare view split routes nowhere, so it is printed without a goal, and 1000 devices in turn cost any
        // router the cache misses of touching 1000 of them.
        for (const char* devices : {"6", "1000"})
            goals.push_back(
                {std::string("dispatch ") + devices + " devices " + target + " / pop+view split+id lookup",
                 true, 1.3});
        // Flat: the look-up by id keeps the cost per message from growing with the device count, beyond what
        // the memory of 1000 devices costs the router too (in turn, 1.05-1.39 for the link alone).
        goals.push_back({std::string("dispatch ") + target + " 1000 / 6 devices, beyond the router's", true, 1.3});
    }
    return goals;
}

} // namespace

bool PrintGoals(const std::vector<Figures>& runs) {
    bool allMet = true;
    std::printf("\ngoals (judged on the median of %zu run%s; min / median / max):\n", runs.size(),
                runs.size() == 1 ? "" : "s");
    for (const Goal& goal : Goals()) {
        if (!runs.front().contains(goal.figure))
            continue;
        const auto values = Sorted(runs, goal.figure);
        const double median = values[values.size() / 2];
        const bool met = goal.atMost ? median <= goal.bound : median >= goal.bound;
        allMet = allMet && met;
        std::printf("%-60s %8.3f / %8.3f / %8.3f  goal %s %.2f  %s\n", goal.figure.c_str(), values.front(),
                    median, values.back(), goal.atMost ? "<=" : ">=", goal.bound, met ? "met" : "NOT MET");
    }
    return allMet;
}

} // namespace LinkBench
