/*
 * Runs a thread that waits on one epoll set and calls back the clients registered with it. Each
 * pass runs the posted tasks, ticks the clients if the period is over, then waits for socket
 * events until the next tick is due. Other threads touch only the task queue and the stop flag,
 * both under the mutex, and wake the wait through an eventfd; the client table needs no lock
 * because the loop thread alone uses it. A client is added first, then watched, and removed before
 * the loop is destroyed.
 */
#include "NetworkLoop.h"

#include <fmt/format.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>

namespace NubixSim {
namespace {

constexpr std::uint64_t WakeTag = 0; // client ids start at 1

[[noreturn]] void SystemError(const char* what) {
    throw std::runtime_error(fmt::format("network loop: {}: {}", what, std::strerror(errno)));
}

} // namespace

NetworkLoop::NetworkLoop() {
    _epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (_epoll < 0) {
        SystemError("epoll_create1");
    }
    _wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A destructor does not run for an object whose constructor throws, so the epoll descriptor is
    // closed here.
    if (_wake < 0) {
        ::close(_epoll);
        SystemError("eventfd");
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = WakeTag;
    ::epoll_ctl(_epoll, EPOLL_CTL_ADD, _wake, &event);
    // Started last, since Run uses both descriptors at once.
    _thread = std::thread([this] { Run(); });
}

NetworkLoop::~NetworkLoop() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(_wake, &one, sizeof one);
    // Run returns only when the queue is empty, so tasks posted earlier still run. The descriptors
    // stay open until the thread has ended.
    _thread.join();
    assert(_clients.empty() && "NetworkLoop destroyed with clients still added");
    ::close(_wake);
    ::close(_epoll);
}

void NetworkLoop::Post(std::function<void()> task) {
    bool first = false;
    {
        std::lock_guard lock(_mutex);
        first = _posted.empty();
        _posted.push_back(std::move(task));
    }
    // One wake-up serves the whole batch: RunPosted takes everything queued, so later posts need
    // no write until the queue has been emptied.
    if (first) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(_wake, &one, sizeof one);
    }
}

void NetworkLoop::Call(const std::function<void()>& task) {
    // Waiting here on the loop thread would block the very thread that has to run the task.
    if (InLoopThread()) {
        task();
        return;
    }
    std::promise<void> done;
    Post([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception()); // thrown again to the caller, not on the loop
        }
    });
    // Blocks until the task is over, which keeps the references captured above valid.
    done.get_future().get();
}

NetworkLoop::ClientId NetworkLoop::Add(Client& client) {
    assert(InLoopThread() && "NetworkLoop::Add off the loop thread");
    ClientId id = _nextId++;
    _clients[id] = Entry{&client};
    return id;
}

void NetworkLoop::Remove(ClientId id) {
    assert(InLoopThread() && "NetworkLoop::Remove off the loop thread");
    // Takes the descriptor out of the epoll set while the entry still knows its number. An unknown
    // id passes through without effect.
    Watch(id, -1, false);
    _clients.erase(id);
}

void NetworkLoop::Watch(ClientId id, int fd, bool write) {
    assert(InLoopThread() && "NetworkLoop::Watch off the loop thread");
    auto it = _clients.find(id);
    if (it == _clients.end()) {
        return;
    }
    Entry& entry = it->second;
    if (entry.fd == fd && entry.write == write) {
        return;
    }
    if (entry.fd >= 0 && entry.fd != fd) {
        // Fails harmlessly when the owner already closed it (and the kernel dropped it from the set).
        ::epoll_ctl(_epoll, EPOLL_CTL_DEL, entry.fd, nullptr);
    }
    if (fd >= 0) {
        epoll_event event{};
        event.events = EPOLLIN | (write ? EPOLLOUT : 0u);
        event.data.u64 = id;
        // Changing fails if the number was closed and reopened, adding fails if it is already in
        // the set; the second attempt uses the other operation.
        if (::epoll_ctl(_epoll, entry.fd == fd ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0) {
            // A descriptor number reused after a close the loop did not see.
            ::epoll_ctl(_epoll, errno == EEXIST ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
        }
    }
    entry.fd = fd;
    entry.write = write;
}

void NetworkLoop::RunPosted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(_mutex);
        // Taken under the lock but run outside it, so a task may call Post. What it posts runs in
        // the next pass, which the new wake-up brings on at once.
        tasks.swap(_posted);
    }
    for (auto& task : tasks) {
        task();
    }
}

void NetworkLoop::Dispatch(int timeoutMs) {
    std::array<epoll_event, 256> events{};
    // Takes up to 256 events. Sockets left over are still ready, so the next wait reports them. On
    // failure n is negative and the loop below is skipped.
    int n = ::epoll_wait(_epoll, events.data(), static_cast<int>(events.size()), timeoutMs);
    for (int i = 0; i < n; ++i) {
        const epoll_event& event = events[static_cast<std::size_t>(i)];
        if (event.data.u64 == WakeTag) {
            std::uint64_t count = 0;
            // Reading sets the counter back to zero; otherwise the eventfd would stay ready and
            // every wait would return at once.
            [[maybe_unused]] auto r = ::read(_wake, &count, sizeof count);
            continue;
        }
        auto it = _clients.find(event.data.u64);
        if (it == _clients.end()) {
            continue;
        }
        it->second.client->Ready((event.events & EPOLLIN) != 0, (event.events & EPOLLOUT) != 0,
                                 (event.events & (EPOLLERR | EPOLLHUP)) != 0);
    }
}

void NetworkLoop::TickAll(TimePoint now) {
    // Ids first: a tick may remove its own client (or add one).
    std::vector<ClientId> ids;
    ids.reserve(_clients.size());
    for (const auto& [id, entry] : _clients) {
        ids.push_back(id);
    }
    for (ClientId id : ids) {
        if (auto it = _clients.find(id); it != _clients.end()) {
            it->second.client->Tick(now);
        }
    }
}

void NetworkLoop::Run() {
    auto nextTick = std::chrono::steady_clock::now();
    while (true) {
        {
            std::lock_guard lock(_mutex);
            if (_stop && _posted.empty()) {
                return;
            }
        }
        RunPosted();
        auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            TickAll(now);
            // Counted from now, not from the missed deadline, so a slow pass is not followed by a
            // burst of ticks: due at 100 ms but run at 350, the next comes at 450.
            nextTick = now + TickPeriod;
        }
        // Posts and events wake it earlier.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - std::chrono::steady_clock::now());
        // A tick already overdue must give 0, as epoll_wait takes -1 as waiting without limit.
        Dispatch(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
    }
}

} // namespace NubixSim
