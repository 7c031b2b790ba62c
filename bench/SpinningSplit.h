#pragma once

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Bench {

// The same job split into fixed, whole-batch ranges over threads that are already running and spinning, with
// no scheduler at all: the most any job system could get out of this machine for this job. The threads are
// woken before a turn and parked after it, so they take no core from the other figures. Each thread, the
// calling one too while awake, keeps to a core of its own: woken threads otherwise now and then land on one
// core together and take turns there until the next 4 ms scheduler tick.
class SpinningSplit {
public:
    explicit SpinningSplit(int threads) : _threads(threads) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            CPU_ZERO(&_callerCores);
            std::memcpy(&_callerCores, &allowed, sizeof allowed);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &allowed))
                    _cores.push_back(cpu);
        }
        if (static_cast<int>(_cores.size()) < threads)
            _cores.clear(); // fewer cores than threads: no pinning
        for (int t = 1; t < threads; ++t) {
            _workers.emplace_back([this, t] { Work(t); });
            if (!_cores.empty())
                PinTo(_workers.back().native_handle(), _cores[static_cast<size_t>(t)]);
        }
    }
    ~SpinningSplit() {
        {
            std::lock_guard lock(_mutex);
            _quit = true;
            _spin.store(false);
        }
        _wake.notify_all();
        for (auto& w : _workers)
            w.join();
    }
    // Threads spin from here until Park.
    void Wake() {
        if (!_cores.empty())
            PinTo(pthread_self(), _cores[0]);
        {
            std::lock_guard lock(_mutex);
            _awake = true;
            _spin.store(true);
        }
        _wake.notify_all();
        while (_spinning.load() != _threads - 1) {
        }
    }
    void Park() {
        {
            std::lock_guard lock(_mutex);
            _awake = false;
            _spin.store(false);
        }
        if (!_cores.empty())
            pthread_setaffinity_np(pthread_self(), sizeof _callerCores, &_callerCores);
    }
    // Runs range(begin, end) on every thread (this one too) over its share of `count` in whole batches.
    template <class Range> void Run(int count, int batch, const Range& range) {
        _count = count;
        _batch = batch;
        _range = [&range](int begin, int end) { range(begin, end); };
        _done.store(0);
        _generation.fetch_add(1);
        Share(0);
        while (_done.load() != _threads - 1) {
        }
    }

private:
    static void PinTo(pthread_t thread, int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(thread, sizeof one, &one);
    }
    void Share(int t) {
        const int batches = (_count - 1) / _batch + 1;
        const int begin = static_cast<int>(static_cast<long>(batches) * t / _threads) * _batch;
        const int end =
            std::min(_count, static_cast<int>(static_cast<long>(batches) * (t + 1) / _threads) * _batch);
        if (begin < end)
            _range(begin, end);
    }
    void Work(int t) {
        int seen = 0;
        for (;;) {
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _awake || _quit; });
                if (_quit)
                    return;
            }
            ++_spinning;
            for (;;) {
                const int generation = _generation.load();
                if (generation != seen) {
                    seen = generation;
                    Share(t);
                    ++_done;
                    continue;
                }
                if (!_spin.load(std::memory_order_relaxed))
                    break;
            }
            --_spinning;
        }
    }
    int _threads;
    std::vector<int> _cores; // where each thread keeps while awake; empty when not pinned
    cpu_set_t _callerCores;  // the calling thread's own cores, restored at Park
    std::vector<std::thread> _workers;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _awake = false, _quit = false;
    std::atomic<bool> _spin{false}; // read while spinning, without the mutex
    std::atomic<int> _spinning{0}, _done{0}, _generation{0};
    int _count = 0, _batch = 1;
    std::function<void(int, int)> _range;
};

} // namespace Bench
