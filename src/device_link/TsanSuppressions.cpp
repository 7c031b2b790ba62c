// Compiled into every program that links the device link (see CMakeLists.txt); empty without ThreadSanitizer.
//
// Each entry below is one report seen in the link tests that is not a race; every race in our own code is
// still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return
        // Each file descriptor counts as a memory location: the search for the client's socket (to set
        // TCP_NODELAY) queries descriptors that other threads create and use; the kernel keeps that
        // consistent.
        "race:Nubix::TcpSockets::SocketsToPort\n"
        "race:Nubix::TcpSockets::SetNoDelayOnNewSockets\n";
}
#endif
