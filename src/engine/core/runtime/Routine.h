#pragma once

#include "engine/core/objects/Ref.h"

#include <fmt/format.h>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Engine {

class Behaviour;

// What a suspended routine waits for.
struct NextFrame {};
struct WaitSeconds { // scaled game time: pauses with time scale 0
    float seconds;
};
struct WaitRealtime { // real time, whatever the time scale
    float seconds;
};
// Name it before awaiting (`WaitUntil w{[..] {..}}; co_await std::move(w);`): GCC 12 destroys the captures of
// a lambda temporary written inside the co_await expression twice.
struct WaitUntil {
    std::function<bool()> condition;
};

enum class WaitKind { None, NextFrame, GameTime, RealTime, Until };

struct RoutineWait {
    WaitKind kind = WaitKind::None;
    double seconds = 0; // relative; the scheduler turns it into a deadline when the step returns
    std::function<bool()> condition;
};

// The return type of a timed routine: a C++20 coroutine that co_awaits the waits above.
//   Engine::Routine Blink() { for (;;) { Toggle(); co_await Engine::WaitSeconds{0.5f}; } }
// Parameters are copied into the routine; never take references to things that may not outlive it.
class Routine {
public:
    struct promise_type {
        RoutineWait wait;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        struct Awaiter {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            void await_resume() const noexcept {}
        };
        Awaiter await_transform(NextFrame);
        Awaiter await_transform(WaitSeconds w);
        Awaiter await_transform(WaitRealtime w);
        Awaiter await_transform(WaitUntil w);
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Destroy();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    ~Routine() { Destroy(); }

    std::coroutine_handle<promise_type> Release() { return std::exchange(_handle, {}); }
    bool Valid() const { return static_cast<bool>(_handle); }

private:
    explicit Routine(std::coroutine_handle<promise_type> handle) : _handle(handle) {}
    void Destroy() {
        if (_handle)
            _handle.destroy();
        _handle = {};
    }
    std::coroutine_handle<promise_type> _handle;
};

// Identifies one started routine. Stays valid (and printable) after the routine ends.
class RoutineHandle {
public:
    RoutineHandle() = default;
    RoutineHandle(uint64_t id, std::string name) : _id(id), _name(std::move(name)) {}
    // A handle that can tell whether the routine runs: `owner` reaches its runtime's scheduler.
    RoutineHandle(uint64_t id, std::string name, Behaviour* owner);

    uint64_t Id() const { return _id; }
    const std::string& Name() const { return _name; }
    bool IsValid() const { return _id != 0; }
    // Not yet ended and not stopped.
    bool IsRunning() const;
    // "Routine#7 ScoredCoroutine", or "Routine#7" for an unnamed one; "Routine#none" for an empty handle.
    std::string ToString() const;
    bool operator==(const RoutineHandle& other) const { return _id == other._id; }

private:
    uint64_t _id = 0;
    std::string _name;
    Ref<Behaviour> _owner; // a routine ends with its owner
};

} // namespace Engine

template <> struct fmt::formatter<Engine::RoutineHandle> : fmt::formatter<std::string> {
    auto format(const Engine::RoutineHandle& h, format_context& ctx) const {
        return fmt::formatter<std::string>::format(h.ToString(), ctx);
    }
};
