// The jobs tests' ThreadSanitizer suppressions; empty without it.
//
// oneTBB's library is not built with the sanitizer, but the C library calls it makes are intercepted, so a
// worker freeing a block of the scheduler's own at exit looks unordered with the main thread's memcmp of it
// when the scheduler started (both frames inside libtbb, seen in every short test process). Ignoring the
// interceptors called from libtbb treats it like the rest of the library, whose plain loads and stores the
// sanitizer never sees; our code, the job bodies included, is still checked (Jobs.cpp gives the ordering).
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n";
}
#endif
