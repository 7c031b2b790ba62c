#pragma once

namespace Engine {

// Lifetime classes of native memory. Every class is served by the process heap; the tag says how long the
// caller means to keep the block, and Persistent blocks are counted so a test can see them released.
enum class Allocator { Temp, TempJob, Persistent };

// Whether a new native array starts zeroed.
enum class NativeArrayOptions { ClearMemory, UninitializedMemory };

} // namespace Engine
