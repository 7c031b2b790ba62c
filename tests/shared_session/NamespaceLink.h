#pragma once

#include <string>

namespace SessionTesting {

// Two network namespaces, a host end (10.200.0.1) and a client end (10.200.0.2), joined through a third
// that holds the wire: nftables drops UDP leaving either end at random, and a wirefilter between two
// bridges there delays every frame in both directions. Nothing is routed outside the three namespaces.
//
// Needs root, /dev/net/tun, ip, nft, vde_switch and wirefilter. Everything it makes (namespaces, bridges,
// taps, veths, the daemons, the switch's socket folder) goes in the destructor, also when making it failed
// halfway; leftovers of a run that was killed are removed by the next one.
class NamespaceLink {
public:
    struct Faults {
        int lossPercent = 5; // of the UDP packets leaving each end
        int delayMs = 50;    // each way
        int jitterMs = 10;   // each way, spread evenly around the delay
    };
    // These addresses exist only inside the namespaces, and every socket or process that uses them is
    // opened there (InNamespace, `ip netns exec`); a case that cannot enter a namespace stops before it
    // sends, so nothing is ever sent to them from the machine's own network.
    static constexpr const char* HostAddress = "10.200.0.1";
    static constexpr const char* ClientAddress = "10.200.0.2";

    explicit NamespaceLink(const Faults& faults);
    ~NamespaceLink();
    NamespaceLink(const NamespaceLink&) = delete;
    NamespaceLink& operator=(const NamespaceLink&) = delete;

    // Empty when the link is up; else what could not be made and how to get it, for a skip message.
    const std::string& problem() const { return _problem; }
    // "5% loss, 50 +- 10 ms each way", for traces.
    std::string Describe() const;
    const std::string& hostNamespace() const { return _host; }
    const std::string& clientNamespace() const { return _client; }

    // One UDP datagram from the client end to the host end and back, in milliseconds, over the faulty
    // link: at least twice the delay less the jitter when the wire is in place. -1 when ten tries were all
    // lost or a socket could not be made.
    double RoundTripMs() const;

    // Kills every process left in the three namespaces (what a test started there) and waits until they
    // are gone.
    void KillProcessesInside() const;

private:
    bool Step(const std::string& command);
    bool Missing(const std::string& tool);
    static void RemoveStale();
    static void Remove(const std::string& base);

    Faults _faults;
    std::string _base, _host, _client, _wire, _sockets;
    std::string _problem;
};

} // namespace SessionTesting
