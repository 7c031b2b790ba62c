#pragma once

#include "engine/core/support/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace NetTesting {

// What every session fixture does with its peers (each in a runtime of its own on a manual clock): a frame
// on all of them, frames until something holds, and the log lines they wrote.
template <class PeerT> class PeerPump {
protected:
    // One frame on every peer (and `extra`, such as a bare ENet peer).
    void Frame() {
        for (PeerT* p : peers)
            p->runtime.Step(0.02);
        if (extra)
            extra();
    }
    // Frames until `done` holds; false when it has not within `seconds` of real time.
    bool PumpUntil(const std::function<bool()>& done, double seconds = 5) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Frame();
        }
        return true;
    }
    // `peer` joins `server`: it starts as a client (`start`, true when it started) on the server's port,
    // is stepped from then on, and the frames run until the server has welcomed it.
    template <class Start> void JoinServer(PeerT& peer, const PeerT& server, Start&& start) {
        peer.transport->SetPort(server.transport->boundPort());
        EXPECT_TRUE(start());
        if (std::find(peers.begin(), peers.end(), &peer) == peers.end())
            peers.push_back(&peer);
        EXPECT_TRUE(PumpUntil([&] { return peer.manager->IsConnectedClient(); }));
    }
    // The peer is no longer stepped (it went, or a case stops serving it).
    void Forget(PeerT* peer) { std::erase(peers, peer); }
    // Whether a line of that level contains `part`.
    bool Logged(Engine::LogLevel level, const std::string& part) const { return Count(level, part) > 0; }
    int Count(Engine::LogLevel level, const std::string& part) const {
        auto lines = log.Messages(level);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& m) {
            return m.find(part) != std::string::npos;
        }));
    }

    // First, so that each case starts with every log site's full allowance.
    Engine::LogCapture log;
    std::vector<PeerT*> peers;
    std::function<void()> extra;
};

} // namespace NetTesting
