/*
 * Builds a lossy, delayed network link between two namespaces and takes it down again. A third
 * namespace holds the wire: a bridge and a tap for each end, joined by vde_switch and wirefilter,
 * which adds the delay, while nftables rules at both ends drop UDP packets. The constructor runs
 * the commands in order and stops at the first failure, leaving the reason in _problem. Names
 * derive from the process id, which lets a later run find and remove what a killed one left
 * behind.
 */
#include "NamespaceLink.h"

#include "InNamespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace SessionTesting {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const Prefix = "lumora";
const char* const Install = "apt-get install nftables vde-switch vde-wirefilter, or scripts/setup";

// Runs a fixed command (no outside input reaches the shell); its output, both streams, in `output`.
bool Shell(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    std::array<char, 512> chunk{};
    // Reading to the end of the stream waits for whatever still holds the pipe's write end, so
    // commands that leave a daemon running must send its output elsewhere.
    while (size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), n);
    return ::pclose(pipe) == 0;
}

bool Shell(const std::string& command) {
    std::string ignored;
    return Shell(command, ignored);
}

std::string In(const std::string& ns) {
    return "ip netns exec " + ns + " ";
}

std::vector<pid_t> PidsInside(const std::string& ns) {
    std::string text;
    std::vector<pid_t> pids;
    if (!Shell("ip netns pids " + ns, text))
        return pids;
    std::istringstream lines(text);
    // The test's own process is left out, because KillInside sends SIGKILL to whatever is returned
    // here.
    for (long pid = 0; lines >> pid;)
        if (pid > 0 && pid != ::getpid())
            pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// A zombie no longer holds its namespace: only a live process keeps one (and a daemon's socket) busy.
bool Alive(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The program name stands in parentheses and may contain spaces or parentheses itself, so the
    // search is for the last one. In \"42 (a) b) Z 1\" the state letter is two characters after
    // it. A process without a stat file counts as gone.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

void KillInside(const std::string& ns) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Lists the processes again each round, which catches children started meanwhile and waits for
    // killed ones to disappear. It gives up after five seconds so that teardown cannot hang.
    for (std::vector<pid_t> pids = PidsInside(ns); !pids.empty() && Clock::now() < deadline;
         pids = PidsInside(ns)) {
        for (pid_t pid : pids)
            ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Tests the condition before the first sleep, then about every 20 ms, and returns false once five
// seconds have passed.
bool WaitUntil(const auto& ready) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!ready()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string FileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path SocketFolder(const std::string& base) {
    return fs::temp_directory_path() / (base + "-wire");
}

} // namespace

NamespaceLink::NamespaceLink(const Faults& faults) : _faults(faults) {
    // Process 4321 gets lumora4321h, lumora4321c and lumora4321w. The names are the same for every
    // link in a process, so one link must be gone before the next is made.
    _base = Prefix + std::to_string(::getpid());
    _host = _base + "h";
    _client = _base + "c";
    _wire = _base + "w";
    _sockets = SocketFolder(_base).string();
    // These checks come before anything is created, so an early return leaves only _problem set
    // and no link to undo.
    if (::geteuid() != 0) {
        _problem = "needs root to make network namespaces";
        return;
    }
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
        _problem = "needs /dev/net/tun for the wire's tap devices";
        return;
    }
    // Missing fills in _problem itself, and the || stops at the first absent tool, so that is the
    // one reported.
    if (Missing("ip") || Missing("nft") || Missing("vde_switch") || Missing("wirefilter"))
        return;
    // Must run before the namespaces are added: leftovers under this process id would make ip
    // netns add fail.
    RemoveStale();

    const std::string h = In(_host), c = In(_client), w = In(_wire);
    // A delay of 50 with a jitter of 10 becomes \"50+10\", the form wirefilter takes.
    const std::string delay = std::to_string(_faults.delayMs) + "+" + std::to_string(_faults.jitterMs);
    // The generator yields 0 to 99, so a loss of 5 matches 0 to 4, five in a hundred. The quotes
    // around < keep the shell from reading it as a redirection.
    const std::string loss =
        "meta l4proto udp numgen random mod 100 '<' " + std::to_string(_faults.lossPercent);
    std::error_code ec;
    fs::create_directories(_sockets, ec);
    // Each end's veth meets the wire namespace. The host's side goes to a bridge of its own with tap A, the
    // client's to the network bridge with tap B; the switch on A and the wirefilter between it and B carry
    // every frame across, late.
    bool made =
        Step("ip netns add " + _host) && Step("ip netns add " + _client) && Step("ip netns add " + _wire) &&
        Step("ip -n " + _wire + " link add hostside type veth peer name link0 netns " + _host) &&
        Step("ip -n " + _wire + " link add clientside type veth peer name link0 netns " + _client) &&
        Step(h + "ip addr add " + HostAddress + "/24 dev link0") && Step(h + "ip link set link0 up") &&
        Step(h + "ip link set lo up") && Step(c + "ip addr add " + ClientAddress + "/24 dev link0") &&
        Step(c + "ip link set link0 up") && Step(c + "ip link set lo up") &&
        Step(w + "ip link add network type bridge") && Step(w + "ip link add hostlink type bridge") &&
        Step(w + "ip tuntap add tapa mode tap") && Step(w + "ip tuntap add tapb mode tap") &&
        Step(w + "ip link set hostside master hostlink") && Step(w + "ip link set tapa master hostlink") &&
        Step(w + "ip link set clientside master network") && Step(w + "ip link set tapb master network");
    // Once a step has failed, made stays false and the && skips the remaining commands, so
    // _problem keeps the first cause.
    for (const char* device : {"network", "hostlink", "tapa", "tapb", "hostside", "clientside"})
        made = made && Step(w + "ip link set " + device + " up");
    // The output goes to a log file, or the daemon would hold Shell's pipe open and the read would
    // not end. The log also supplies the error text below.
    made = made && Step(w + "vde_switch --daemon --hub --tap tapa --sock " + _sockets +
                        "/switch </dev/null >" + _sockets + "/switch.log 2>&1");
    // wirefilter connects to this switch, so the control socket has to exist before it is started.
    if (made && !WaitUntil([&] { return fs::exists(_sockets + "/switch/ctl"); })) {
        _problem =
            "vde_switch made no socket in " + _sockets + "/switch: " + FileText(_sockets + "/switch.log");
        made = false;
    }
    // setsid -f puts the pipeline in the background so that the command returns. The endless sleep
    // keeps wirefilter's standard input open, so it meets no end of file there.
    made =
        made && Step(w + "setsid -f sh -c 'sleep infinity | wirefilter -v " + _sockets +
                     "/switch:tap://tapb -d " + delay + "' </dev/null >" + _sockets + "/wirefilter.log 2>&1");
    if (made && !WaitUntil([&] {
            return FileText(_sockets + "/wirefilter.log").find("starting") != std::string::npos;
        })) {
        _problem = "wirefilter did not start: " + FileText(_sockets + "/wirefilter.log");
        made = false;
    }
    // Each end drops on its own output, so both directions lose packets: at 5% a round trip gets
    // through about 90 times in 100 (0.95 x 0.95). Protocols other than UDP are not dropped.
    for (const std::string& end : {h, c}) {
        made = made && Step(end + "nft add table inet lumora") &&
               Step(end + "nft add chain inet lumora out '{ type filter hook output priority 0; }'") &&
               Step(end + "nft add rule inet lumora out " + loss + " drop");
    }
    if (!made && _problem.empty())
        _problem = "the link was not made";
}

// Also runs after a build that stopped halfway; Remove passes over namespaces that do not exist.
NamespaceLink::~NamespaceLink() {
    if (!_base.empty() && ::geteuid() == 0)
        Remove(_base);
}

std::string NamespaceLink::Describe() const {
    return std::to_string(_faults.lossPercent) + "% loss, " + std::to_string(_faults.delayMs) + " +- " +
           std::to_string(_faults.jitterMs) + " ms each way";
}

double NamespaceLink::RoundTripMs() const {
    // A socket stays in the namespace it was made in, so the thread can return home and still use
    // both ends.
    auto open = [](const std::string& ns, const char* address) {
        InNamespace in(ns);
        int s = in.entered ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            s = -1;
        }
        return s;
    };
    auto arrived = [](int s) {
        // A lost datagram costs at most a second of waiting before the next attempt.
        pollfd p{s, POLLIN, 0};
        return ::poll(&p, 1, 1000) == 1;
    };
    const int host = open(_host, HostAddress), client = open(_client, ClientAddress);
    double ms = -1;
    sockaddr_in to{};
    socklen_t length = sizeof to;
    // The sockets are bound to port 0, so the host's real port has to be read back before the
    // client can send to it.
    if (host >= 0 && client >= 0 && ::getsockname(host, reinterpret_cast<sockaddr*>(&to), &length) == 0) {
        char byte = 0;
        // The link drops probes too, hence up to ten attempts. The clock restarts for each, so the
        // time lost on failed ones is not counted. If none completes, the result is -1.
        for (int attempt = 0; attempt < 10 && ms < 0; ++attempt) {
            const auto sent = Clock::now();
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            if (::sendto(client, &byte, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 1 ||
                !arrived(host) ||
                ::recvfrom(host, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) != 1 ||
                ::sendto(host, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), fromLength) != 1 ||
                !arrived(client) || ::recv(client, &byte, 1, 0) != 1)
                continue;
            ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        }
    }
    for (int s : {host, client})
        if (s >= 0)
            ::close(s);
    return ms;
}

void NamespaceLink::KillProcessesInside() const {
    for (const std::string& ns : {_host, _client, _wire})
        KillInside(ns);
}

bool NamespaceLink::Step(const std::string& command) {
    std::string output;
    if (Shell(command, output))
        return true;
    // Keeps the first line of the output only, so that a skip message stays short.
    _problem = "`" + command + "` failed: " + output.substr(0, output.find('\n'));
    return false;
}

bool NamespaceLink::Missing(const std::string& tool) {
    if (Shell("command -v " + tool))
        return false;
    _problem = "needs " + tool + " (" + Install + ")";
    return true;
}

void NamespaceLink::Remove(const std::string& base) {
    for (const char* end : {"h", "c", "w"}) {
        const std::string ns = base + end;
        if (!fs::exists("/var/run/netns/" + ns))
            continue;
        KillInside(ns);              // a daemon left inside would keep the namespace and its taps alive
        Shell("ip netns del " + ns); // takes its veths, bridges and taps with it
    }
    // Passing an error code makes a failed removal return quietly instead of throwing, which
    // matters because the destructor comes through here.
    std::error_code ec;
    fs::remove_all(SocketFolder(base), ec);
}

// Namespaces of a run that was killed before its destructor: named after a process that is gone.
void NamespaceLink::RemoveStale() {
    std::error_code ec;
    // At most nine digits, so the stol below cannot overflow. The last letter is one of the three
    // namespace suffixes.
    const std::regex name(std::string(Prefix) + "([0-9]{1,9})[hcw]");
    // Collected first and removed afterwards, so the directory does not change while it is being
    // read. One dead run can add its base three times; the repeats find nothing left.
    std::vector<std::string> stale;
    for (const auto& entry : fs::directory_iterator("/var/run/netns", ec)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, m, name))
            continue;
        long pid = std::stol(m[1]);
        // This process has made no link yet when this runs, so a namespace with its own number
        // comes from an earlier process with the same id.
        if (pid == ::getpid() || !Alive(pid))
            stale.push_back(std::string(Prefix) + m[1].str());
    }
    for (const std::string& base : stale)
        Remove(base);
}

} // namespace SessionTesting
