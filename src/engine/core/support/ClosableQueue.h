#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace Engine {

// A first-in-first-out queue for one thread boundary: one producer thread, one consumer thread.
// Every operation takes the queue's lock, so count, push and pop are safe while both sides run.
// Close() is the stop signal for the thread behind the queue: it wakes every consumer waiting in
// PopFor at once; pushes after Close() are refused (return false) and nothing already queued is
// lost: the consumer can still drain it.
template <class T> class ClosableQueue {
public:
    bool Push(T value) {
        {
            std::lock_guard lock(_mutex);
            if (_closed)
                return false;
            _items.push_back(std::move(value));
        }
        _ready.notify_one();
        return true;
    }

    // Puts a value back at the front (a consumer that could not finish handling it). Allowed after Close().
    void PushFront(T value) {
        std::lock_guard lock(_mutex);
        _items.push_front(std::move(value));
    }

    std::optional<T> TryPop() {
        std::lock_guard lock(_mutex);
        if (_items.empty())
            return std::nullopt;
        T value = std::move(_items.front());
        _items.pop_front();
        return value;
    }

    // Waits up to `timeout` for a value; returns early, empty, when the queue is closed and drained.
    template <class Rep, class Period> std::optional<T> PopFor(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(_mutex);
        ++_waiting;
        _ready.wait_for(lock, timeout, [&] { return !_items.empty() || _closed; });
        --_waiting;
        if (_items.empty())
            return std::nullopt;
        T value = std::move(_items.front());
        _items.pop_front();
        return value;
    }

    void Close() {
        {
            std::lock_guard lock(_mutex);
            _closed = true;
        }
        _ready.notify_all();
    }

    bool IsClosed() const {
        std::lock_guard lock(_mutex);
        return _closed;
    }
    size_t Count() const {
        std::lock_guard lock(_mutex);
        return _items.size();
    }
    bool Empty() const { return Count() == 0; }
    // Consumers inside PopFor right now; lets a test close the queue on a consumer that is really waiting.
    int WaitingConsumers() const {
        std::lock_guard lock(_mutex);
        return _waiting;
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<T> _items;
    bool _closed = false;
    int _waiting = 0;
};

} // namespace Engine
