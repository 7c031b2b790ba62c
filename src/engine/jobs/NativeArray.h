#pragma once

#include "engine/core/support/Errors.h"
#include "engine/jobs/Allocator.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Engine {

namespace Detail {
// Live Persistent allocations, for leak checks.
inline std::atomic<long>& PersistentNativeAllocations() {
    static std::atomic<long> count{0};
    return count;
}
} // namespace Detail

// A fixed-length block of plain values that jobs read and write from worker threads: each job index touches
// only its own elements, so no locking is needed. Move-only; the block is released by Dispose or the
// destructor. Elements must be trivially copyable (no constructors or destructors run).
template <class T> class NativeArray {
    static_assert(std::is_trivially_copyable_v<T>, "native arrays hold plain values only");

public:
    // A read-only view of the first `length` elements, valid while the array lives and is not resized.
    class ReadOnly {
    public:
        ReadOnly() = default;
        ReadOnly(const T* data, int length) : _data(data), _length(length) {}
        int Length() const { return _length; }
        const T& operator[](int index) const {
            ENGINE_ASSERT(index >= 0 && index < _length, "native array index out of range");
            return _data[index];
        }
        const T* begin() const { return _data; }
        const T* end() const { return _data + _length; }

    private:
        const T* _data = nullptr;
        int _length = 0;
    };

    NativeArray() = default;
    NativeArray(int length, Allocator allocator, NativeArrayOptions options = NativeArrayOptions::ClearMemory)
        : _length(length), _allocator(allocator) {
        ENGINE_ASSERT(length >= 0, "a native array cannot have a negative length");
        if (length > 0) {
            _data = static_cast<T*>(
                ::operator new(sizeof(T) * static_cast<size_t>(length), std::align_val_t(Alignment)));
            if (options == NativeArrayOptions::ClearMemory)
                std::memset(static_cast<void*>(_data), 0, sizeof(T) * static_cast<size_t>(length));
        }
        _created = true;
        if (_allocator == Allocator::Persistent)
            ++Detail::PersistentNativeAllocations();
    }
    ~NativeArray() { Dispose(); }
    NativeArray(NativeArray&& other) noexcept { *this = std::move(other); }
    NativeArray& operator=(NativeArray&& other) noexcept {
        if (this != &other) {
            Dispose();
            _data = std::exchange(other._data, nullptr);
            _length = std::exchange(other._length, 0);
            _allocator = other._allocator;
            _created = std::exchange(other._created, false);
        }
        return *this;
    }
    NativeArray(const NativeArray&) = delete;
    NativeArray& operator=(const NativeArray&) = delete;

    bool IsCreated() const { return _created; }
    int Length() const { return _length; }
    Allocator allocator() const { return _allocator; }

    T& operator[](int index) {
        ENGINE_ASSERT(index >= 0 && index < _length, "native array index out of range");
        return _data[index];
    }
    const T& operator[](int index) const {
        ENGINE_ASSERT(index >= 0 && index < _length, "native array index out of range");
        return _data[index];
    }
    T* data() { return _data; }
    const T* data() const { return _data; }
    T* begin() { return _data; }
    T* end() { return _data + _length; }
    const T* begin() const { return _data; }
    const T* end() const { return _data + _length; }

    ReadOnly AsReadOnly() const { return ReadOnly(_data, _length); }
    ReadOnly AsReadOnly(int length) const {
        ENGINE_ASSERT(length >= 0 && length <= _length, "read-only view longer than the array");
        return ReadOnly(_data, length);
    }

    // Releases the block; the array reads as not created. Safe to call twice.
    void Dispose() {
        if (!_created)
            return;
        if (_data)
            ::operator delete(_data, std::align_val_t(Alignment));
        if (_allocator == Allocator::Persistent)
            --Detail::PersistentNativeAllocations();
        _data = nullptr;
        _length = 0;
        _created = false;
    }

    // Persistent arrays not yet released, process-wide.
    static long LivePersistentAllocations() { return Detail::PersistentNativeAllocations().load(); }

private:
    // A cache line: batches of a power-of-two count of small elements then start on lines of their own, so
    // workers writing neighbouring batches do not share one.
    static constexpr size_t Alignment = alignof(T) > 64 ? alignof(T) : 64;
    T* _data = nullptr;
    int _length = 0;
    Allocator _allocator = Allocator::Persistent;
    bool _created = false;
};

} // namespace Engine
