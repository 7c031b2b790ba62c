// Compiled into every program that links the device link (see CMakeLists.txt); empty without ThreadSanitizer.
//
// The MQTT client libraries are not built with ThreadSanitizer. Their shared_ptr reference counting is
// inlined there as plain atomic instructions that it cannot see, so when the last reference to a token goes
// in one thread and an earlier one went in another, the free looks unordered with the other thread's use of
// the token. Each entry below is one such report, seen in the link tests; races anywhere else in the
// libraries, and every race in our own code, are still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return
        // The client's callback thread drops its reference to a completed token and frees it, after our
        // thread has waited on it, read its result and dropped its own reference.
        "race:mqtt::async_client::remove_token\n"
        // The same free seen from what a token's destructor releases: a subscription's topic collection, a
        // delivery token's message (our send thread dropped its reference to the message after publishing).
        "race:mqtt::token::~token\n"
        "race:mqtt::delivery_token::~delivery_token\n"
        // The other way round: our thread frees the token (and its condition variable) after the callback
        // thread signalled it from on_success or on_failure and let go of its reference.
        "race:mqtt::token::on_success\n"
        "race:mqtt::token::on_failure\n"
        // Each file descriptor counts as a memory location: the search for the client's socket (to set
        // TCP_NODELAY) queries descriptors that other threads create and use; the kernel keeps that
        // consistent.
        "race:Nubix::TcpSockets::SocketsToPort\n"
        "race:Nubix::TcpSockets::SetNoDelayOnNewSockets\n";
}
#endif
