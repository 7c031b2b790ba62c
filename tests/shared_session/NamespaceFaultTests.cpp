// The session between two network namespaces joined by a veth pair that loses (and, where the kernel has
// netem, delays) packets: the host's socket is made in one, the client's in the other, and both run on this
// thread as in the other session tests. Needs root and `ip`; skipped where the namespaces or the fault
// cannot be made.
#include "SessionFixture.h"

#include "shared_session/ChangeOwnershipRequester.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace SessionTesting;

namespace {

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Two namespaces "<base>h" (10.200.0.1) and "<base>c" (10.200.0.2) on one veth pair; removed in every case.
struct NamespacePair {
    std::string host, client;
    bool made = false;
    std::string fault; // what the link does to packets, for the trace

    NamespacePair() {
        std::string base = "lumora" + std::to_string(::getpid());
        host = base + "h";
        client = base + "c";
        if (::geteuid() != 0 || !Run("command -v ip"))
            return;
        made = Run("ip netns add " + host) && Run("ip netns add " + client) &&
               Run("ip link add " + base + "a netns " + host + " type veth peer name " + base + "b netns " +
                   client) &&
               Run(In(host) + "ip addr add 10.200.0.1/24 dev " + base + "a") &&
               Run(In(client) + "ip addr add 10.200.0.2/24 dev " + base + "b") &&
               Run(In(host) + "ip link set " + base + "a up") &&
               Run(In(client) + "ip link set " + base + "b up");
        if (!made)
            return;
        // netem loses and delays; without it, nftables loses (both directions, 5 % each way).
        if (Run(In(host) + "tc qdisc add dev " + base + "a root netem loss 5% delay 50ms") &&
            Run(In(client) + "tc qdisc add dev " + base + "b root netem loss 5% delay 50ms")) {
            fault = "netem loss 5% delay 50ms";
        } else if (Run("command -v nft") && Lossy(host) && Lossy(client)) {
            fault = "nftables loss 5% (no netem: no delay)";
        }
    }
    ~NamespacePair() {
        Run("ip netns del " + host); // takes the veth pair with it
        Run("ip netns del " + client);
    }
    static std::string In(const std::string& ns) { return "ip netns exec " + ns + " "; }
    static bool Lossy(const std::string& ns) {
        return Run(In(ns) + "nft add table inet lumora") &&
               Run(In(ns) + "nft add chain inet lumora out '{ type filter hook output priority 0; }'") &&
               Run(In(ns) + "nft add rule inet lumora out meta l4proto udp numgen random mod 100 '<' 5 drop");
    }
};

// This thread in namespace `ns` until the end of the scope: sockets made meanwhile stay there.
class InNamespace {
public:
    explicit InNamespace(const std::string& ns) {
        _home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int target = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        entered = _home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            ::close(target);
    }
    ~InNamespace() {
        if (entered && ::setns(_home, CLONE_NEWNET) != 0)
            std::abort(); // the rest of the suite would run in the private namespace
        if (_home >= 0)
            ::close(_home);
    }
    bool entered = false;

private:
    int _home = -1;
};

class NamespaceFaultTests : public SessionFixture {};

TEST_F(NamespaceFaultTests, ClientJoinsTakesTheTableAndResetsItOverALossyLink) {
    NamespacePair ns;
    if (!ns.made)
        GTEST_SKIP() << "cannot make network namespaces here (needs root and ip)";
    if (ns.fault.empty())
        GTEST_SKIP() << "neither netem nor nftables can lose packets here";
    SCOPED_TRACE(ns.fault);

    auto host = NewPeer();
    host->transport->SetConnectionData("10.200.0.1", 0, "10.200.0.1");
    {
        InNamespace in(ns.host);
        ASSERT_TRUE(in.entered);
        ASSERT_TRUE(host->launcher->LaunchPlayerAs(Networking::StartType::Host));
    }
    auto client = NewPeer();
    client->transport->SetConnectionData("10.200.0.1", host->transport->boundPort(), "10.200.0.2");
    {
        InNamespace in(ns.client);
        ASSERT_TRUE(in.entered);
        ASSERT_TRUE(client->launcher->LaunchPlayerAs(Networking::StartType::Client));
    }
    ASSERT_TRUE(PumpUntil([&] { return client->manager->IsConnectedClient() && client->Holder(); }, 20));
    const uint32_t clientId = client->manager->LocalClientId();

    client->Call([&] { client->Find<Networking::ChangeOwnershipRequester>()->RequestOwnership(); });
    ASSERT_TRUE(PumpUntil(
        [&] { return host->Holder()->OwnerClientId() == clientId && client->Holder()->IsOwner(); }, 20));
    EXPECT_TRUE(Logged(Engine::LogLevel::Info, "Server received RequestOwnership"));

    const uint32_t oldHolder = host->Holder()->NetworkObjectId();
    client->Call([&] { client->builder->Reset(); });
    ASSERT_TRUE(PumpUntil(
        [&] {
            return host->Holder() && host->Holder()->NetworkObjectId() != oldHolder && client->Holder() &&
                   client->Holder()->NetworkObjectId() == host->Holder()->NetworkObjectId();
        },
        20));
    EXPECT_TRUE(client->manager->IsConnectedClient());
}

} // namespace
