/*
 * Runs a real mosquitto as a child process, with its config and log in a private temp folder. The
 * constructor picks free ports and calls Launch, which writes the config, forks and polls until
 * the plain port accepts a connection. The child's output goes to mosquitto.out, and the two Wait
 * methods poll that file, so they depend on the log options in WriteConfig. Stop keeps the folder
 * and ports, which lets Start bring the broker back at the same address.
 */
#include "support/MosquittoBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace Testing {
namespace {

using Clock = std::chrono::steady_clock;
// Used twice: for one Launch to see the port accept, and for Start to keep retrying launches that
// exit early.
constexpr auto StartTimeout = std::chrono::seconds(5);
constexpr auto StopGrace = std::chrono::seconds(2);
constexpr int PortAttempts = 5;

// Takes the first executable match in PATH order. Empty PATH entries, which a shell reads as the
// current directory, are skipped, and /usr/sbin is tried last because an ordinary user's PATH
// often lacks it.
std::string FindMosquitto() {
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            if (dir.empty()) {
                continue;
            }
            std::string candidate = dir + "/mosquitto";
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
    }
    if (::access("/usr/sbin/mosquitto", X_OK) == 0) {
        return "/usr/sbin/mosquitto";
    }
    throw std::runtime_error("MosquittoBroker: no mosquitto executable on PATH or in /usr/sbin; "
                             "install the 'mosquitto' package (scripts/setup does)");
}

// Binding to port 0 lets the kernel choose a port, and getsockname reads the choice back. The
// socket is closed before returning so that mosquitto can bind the port itself; another process
// may take it in between, which is why the constructor retries.
int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("MosquittoBroker: socket() failed: ") + std::strerror(errno));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Saved first, since close may overwrite errno.
        int err = errno;
        ::close(fd);
        throw std::runtime_error(std::string("MosquittoBroker: no free loopback port: ") +
                                 std::strerror(err));
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Makes a full TCP connection and drops it at once. The broker logs it like a client's, so Launch
// has to count it in _probes.
bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

// Non-blocking reap; true once the child is gone.
bool Reaped(pid_t pid) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // waitpid returns 0 while the child still runs, which gives false. ECHILD means there is no
    // such child left to collect, so it counts as gone and a loop on this function ends.
    return r == pid || (r < 0 && errno == ECHILD);
}

} // namespace

BrokerSecurity BrokerSecurity::From(const BrokerCredentials& credentials, bool login, bool tls,
                                    bool requireClientCertificate) {
    BrokerSecurity security;
    if (login)
        security.passwordFile = credentials.PasswordFile();
    if (tls) {
        security.tlsCert = credentials.ServerCert();
        security.tlsKey = credentials.ServerKey();
        security.tlsCa = credentials.CaFile();
        // Has an effect only together with tls. The ACL file is not set here; a caller that wants
        // one fills in aclFile afterwards.
        security.requireClientCertificate = requireClientCertificate;
    }
    return security;
}

MosquittoBroker::MosquittoBroker() : MosquittoBroker(BrokerSecurity{}) {}

MosquittoBroker::MosquittoBroker(BrokerSecurity security)
    : _executable(FindMosquitto()), _security(std::move(security)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-mosquitto-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
    // null character.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("MosquittoBroker: cannot create a temp dir from " + pattern + ": " +
                                 std::strerror(errno));
    }
    _dir = buf.data();
    try {
        for (int attempt = 0; attempt < PortAttempts; ++attempt) {
            // Each attempt picks new ports, because a false from Launch usually means that one was
            // taken. _tlsPort stays 0 without a certificate, and WriteConfig reads that 0 as "no
            // TLS listener".
            _port = FreeLoopbackPort();
            if (!_security.tlsCert.empty())
                _tlsPort = FreeLoopbackPort();
            if (Launch()) {
                return;
            }
        }
        throw std::runtime_error("MosquittoBroker: mosquitto exited at start on " +
                                 std::to_string(PortAttempts) +
                                 " free ports; its output: " + CapturedOutput());
    } catch (...) {
        // The destructor does not run when this constructor throws, so the folder is removed here.
        // The error code overload keeps a failed removal from replacing the exception being
        // rethrown.
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
        throw;
    }
}

MosquittoBroker::~MosquittoBroker() {
    // The broker has to be gone before its folder is removed, as it logs there.
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(_dir, ec);
}

void MosquittoBroker::WriteConfig() const {
    std::ofstream out(_dir / "mosquitto.conf", std::ios::trunc);
    // Options of each listener of their own only when a listener asks for TLS.
    if (_tlsPort != 0)
        out << "per_listener_settings true\n";
    // With per_listener_settings on, these options belong to the listener line above them, so they
    // are written again after the TLS listener. The early return means that an ACL file is used
    // only along with a password file.
    const auto access = [&] {
        if (_security.passwordFile.empty()) {
            out << "allow_anonymous true\n";
            return;
        }
        out << "allow_anonymous false\n"
            << "password_file " << _security.passwordFile.string() << "\n";
        if (!_security.aclFile.empty())
            out << "acl_file " << _security.aclFile.string() << "\n";
    };
    out << "listener " << _port << " 127.0.0.1\n";
    access();
    if (_tlsPort != 0) {
        out << "listener " << _tlsPort << " 127.0.0.1\n"
            << "certfile " << _security.tlsCert.string() << "\n"
            << "keyfile " << _security.tlsKey.string() << "\n"
            << "cafile " << _security.tlsCa.string() << "\n"
            << "require_certificate " << (_security.requireClientCertificate ? "true" : "false") << "\n";
        access();
    }
    out << "persistence false\n"
        << "log_dest stderr\n"
        << "log_type error\n"
        << "log_type warning\n"
        // Connections opening and ending, for WaitClientGone().
        << "log_type notice\n"
        << "connection_messages true\n";
    // Run as root, mosquitto would switch to its own user, and a change of credentials clears the
    // parent-death signal that kills an orphaned broker.
    if (::geteuid() == 0) {
        out << "user root\n";
    }
    if (!out) {
        throw std::runtime_error("MosquittoBroker: cannot write " + (_dir / "mosquitto.conf").string());
    }
}

bool MosquittoBroker::WaitClientGone(const std::string& clientId, std::chrono::milliseconds timeout,
                                     std::size_t times) const {
    // Every way mosquitto 2.0 reports the end of a connection.
    const std::vector<std::string> endings{
        "Client " + clientId + " disconnected",
        "Client " + clientId + " closed its connection",
        "Client " + clientId + " has exceeded timeout",
        "Socket error on client " + clientId + ",",
        "Client " + clientId + " already connected, closing old connection",
    };
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // The whole log is read again on each poll, so the count covers everything since the last
        // launch, which empties the file. A line counts once even if several endings match. The
        // deadline is checked after the read, so a zero timeout still gets one look.
        std::ifstream in(_dir / "mosquitto.out");
        std::size_t ended = 0;
        for (std::string line; std::getline(in, line);) {
            for (const auto& ending : endings) {
                if (line.find(ending) != std::string::npos) {
                    ++ended;
                    break;
                }
            }
        }
        if (ended >= times) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A successful launch leaves _probes at 1, so waiting for 2 connections needs 3 matching lines in
// the log.
bool MosquittoBroker::WaitConnections(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        std::ifstream in(_dir / "mosquitto.out");
        std::size_t seen = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find("New connection from") != std::string::npos ||
                line.find("Client connection from") != std::string::npos)
                ++seen;
        }
        // A probe's line may still be on its way: then this undercounts and waits on, never early.
        if (seen >= count + _probes) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string MosquittoBroker::CapturedOutput() const {
    std::ifstream in(_dir / "mosquitto.out");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // A file that is missing or cannot be opened also reads as empty and gives "(none)".
    return s.empty() ? "(none)" : s;
}

// False means the child exited before its port accepted, which callers may retry; a timeout or a
// failed system call throws instead. In each of these cases no child is left running and _pid is
// -1.
bool MosquittoBroker::Launch() {
    WriteConfig();
    std::string config = (_dir / "mosquitto.conf").string();
    std::string output = (_dir / "mosquitto.out").string();
    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    std::vector<char*> argv{_executable.data(), const_cast<char*>("-c"), config.data(), nullptr};
    // O_TRUNC restarts the log, which the counts in the Wait methods rely on. O_CLOEXEC closes
    // this descriptor at exec, while the copies that dup2 makes on stdout and stderr stay open.
    int outFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) {
        throw std::runtime_error("MosquittoBroker: cannot open " + output + ": " + std::strerror(errno));
    }
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        int err = errno;
        ::close(outFd);
        throw std::runtime_error(std::string("MosquittoBroker: fork failed: ") + std::strerror(err));
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died between fork and prctl, and then the death signal would never
        // come. A changed parent id reveals that, and the child exits.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
        }
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(outFd, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(outFd);
    _pid = pid;
    _probes = 0; // its output starts afresh

    auto deadline = Clock::now() + StartTimeout;
    while (Clock::now() < deadline) {
        // Tested before the port, so that a child already gone counts as a failed start even if
        // some other process answers there.
        if (Reaped(_pid)) {
            _pid = -1;
            return false;
        }
        if (Accepts(_port)) {
            ++_probes;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends the child before throwing, since a throw out of the constructor runs no destructor to
    // do it. The log stays in place for the message.
    Stop();
    throw std::runtime_error("MosquittoBroker: mosquitto on 127.0.0.1:" + std::to_string(_port) +
                             " did not accept connections within 5 s; its output: " + CapturedOutput());
}

void MosquittoBroker::Stop() {
    // Makes a second Stop harmless, and keeps kill from getting -1, which would signal every
    // process this one may signal.
    if (_pid <= 0) {
        return;
    }
    ::kill(_pid, SIGTERM);
    auto deadline = Clock::now() + StopGrace;
    while (!Reaped(_pid)) {
        if (Clock::now() >= deadline) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    _pid = -1;
}

void MosquittoBroker::Start() {
    // Running goes by _pid alone, so if the broker has exited by itself, Stop must be called
    // before Start will launch a new one.
    if (Running()) {
        return;
    }
    // The old listener's socket may linger for a moment; keep trying the same port until the deadline.
    auto deadline = Clock::now() + StartTimeout;
    // Tries at least once. Only an early exit is retried; an exception from Launch passes straight
    // to the caller. The ports are not picked anew, so clients can reconnect to the address they
    // know.
    do {
        if (Launch()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    throw std::runtime_error("MosquittoBroker: mosquitto could not restart on 127.0.0.1:" +
                             std::to_string(_port) + "; its output: " + CapturedOutput());
}

} // namespace Testing
