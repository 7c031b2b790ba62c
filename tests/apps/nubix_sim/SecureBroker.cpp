/*
 * Runs a real mosquitto process on a loopback port for tests that need logins, TLS or client
 * certificates. The constructor writes a config into a private directory, forks the broker and
 * waits until it accepts connections; the destructor kills it and deletes the directory.
 * Certificates and the password file are made once per process with command line tools and shared
 * by the brokers. What the broker saw is learned from its log file, which is also how startup is
 * confirmed.
 */
#include "SecureBroker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Testing {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the command through the shell with its output discarded, so the exception carries the
// command line itself. A non-zero status throws, which stops certificate making at the step that
// failed.
void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("SecureBroker: failed: " + command);
    }
}

// mkdtemp replaces the six X characters in place, so the path is built in a writable string and
// returned after the call has filled in the unique name.
std::filesystem::path MakeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("SecureBroker: cannot create a directory from " + pattern);
    }
    return pattern;
}

// The certificates, made on first use and removed at exit.
struct Certificates {
    // The order matters: ca.pem and ca.key must exist before the server and client requests can be
    // signed with them. The other CA signs neither, so a client that trusts only that one has
    // grounds to reject the broker.
    Certificates() : dir(MakeTempDir("nubix-sim-certs")) {
        const std::string d = dir.string();
        // With -nodes the private keys are written unencrypted, so neither openssl nor the broker
        // stops to ask for a passphrase.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        Run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d + "/ca.pem -days 2 -subj /CN=TestCA");
        Run("openssl req -x509" + ec + " -keyout " + d + "/other.key -out " + d +
            "/other.pem -days 2 -subj /CN=OtherCA");
        std::ofstream(dir / "server.ext") << "subjectAltName=IP:127.0.0.1\n";
        Run("openssl req" + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=broker");
        Run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -CAcreateserial -days 2 -extfile " + d + "/server.ext -out " + d + "/server.pem");
        Run("openssl req" + ec + " -keyout " + d + "/client.key -out " + d + "/client.csr -subj /CN=device");
        Run("openssl x509 -req -in " + d + "/client.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -CAcreateserial -days 2 -out " + d + "/client.pem");
        // Here -c creates the file and -b takes the password from the command line, which avoids
        // an interactive prompt.
        Run("mosquitto_passwd -c -b " + d + "/passwd " + SecureBroker::User + " " + SecureBroker::Password);
    }
    ~Certificates() {
        // The overload taking an error code reports failure without throwing, as an exception
        // leaving a destructor would end the process.
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    std::filesystem::path dir;
};

// A function-local static: the first caller pays for making the files, concurrent first calls wait
// for it, and the directory lives until exit.
const Certificates& Made() {
    static Certificates certificates;
    return certificates;
}

// Binding with port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before the broker starts, so another process can take the port in between; the
// constructor's retries cover that.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Probes by really connecting, so a success leaves an entry in the broker's log that
// WaitConnections will count.
bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::string SecureBroker::CaFile() {
    return (Made().dir / "ca.pem").string();
}
std::string SecureBroker::OtherCaFile() {
    return (Made().dir / "other.pem").string();
}
std::string SecureBroker::ClientCertFile() {
    return (Made().dir / "client.pem").string();
}
std::string SecureBroker::ClientKeyFile() {
    return (Made().dir / "client.key").string();
}

// Tries up to five launches, each on a newly picked port. The log is truncated at each launch, so
// the text in the exception comes from the last one.
SecureBroker::SecureBroker(Setup setup) : _setup(setup), _dir(MakeTempDir("nubix-sim-broker")) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (Launch()) {
            return;
        }
    }
    throw std::runtime_error("SecureBroker: mosquitto did not start: " + Log());
}

SecureBroker::~SecureBroker() {
    // Launch sets _pid to -1 once it has reaped an exited child. The check matters because kill
    // with -1 would signal every process this user may signal.
    if (_pid > 0) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
    std::error_code error;
    std::filesystem::remove_all(_dir, error);
}

bool SecureBroker::Launch() {
    _port = FreePort();
    const auto& certs = Made().dir;
    {
        // The enclosing block closes the stream, so the config is fully on disk before the broker
        // is forked to read it.
        std::ofstream out(_dir / "mosquitto.conf", std::ios::trunc);
        out << "listener " << _port << " 127.0.0.1\n"
            << "persistence false\n"
            << "log_dest stderr\n"
            << "log_type all\n"
            << "connection_messages true\n";
        if (_setup.login) {
            out << "allow_anonymous false\npassword_file " << (certs / "passwd").string() << "\n";
        } else {
            out << "allow_anonymous true\n";
        }
        // requireCertificate has an effect only together with tls, since the setting is written
        // inside this branch.
        if (_setup.tls) {
            out << "cafile " << (certs / "ca.pem").string() << "\ncertfile " << (certs / "server.pem").string()
                << "\nkeyfile " << (certs / "server.key").string() << "\n";
            out << "require_certificate " << (_setup.requireCertificate ? "true" : "false") << "\n";
        }
        if (::geteuid() == 0) {
            out << "user root\n"; // a change of user would clear the parent-death signal
        }
    }
    const std::string config = (_dir / "mosquitto.conf").string();
    const std::string log = (_dir / "mosquitto.log").string();
    _pid = ::fork();
    if (_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The config logs to stderr, so this redirection is what fills the file Log reads. Mode
        // "w" drops the entries of an earlier attempt, which would otherwise be counted as
        // connections.
        std::FILE* out = std::freopen(log.c_str(), "w", stderr);
        (void)out;
        ::execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
        ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        // WNOHANG returns 0 while the child still runs, so a match means it has exited and been
        // reaped.
        if (::waitpid(_pid, nullptr, WNOHANG) == _pid) {
            _pid = -1;
            return false; // the port was taken meanwhile, or a bad config (then Log says)
        }
        if (Accepts(_port)) {
            // Waiting for the probe's own entry fixes the baseline: once the constructor returns,
            // the log already holds one connection, and a test's first client makes it two.
            return WaitConnections(1, std::chrono::seconds(5)); // the probe itself, logged
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string SecureBroker::Log() const {
    std::ifstream in(_dir / "mosquitto.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The count runs from the start of the log and includes the startup probe, so waiting for one
// client's connection means passing 2. Returns false on timeout.
bool SecureBroker::WaitConnections(std::size_t count, std::chrono::milliseconds timeout) const {
    // Polls the broker's log: the only way it tells about a connection it refused.
    const auto deadline = Clock::now() + timeout;
    while (true) {
        std::string log = Log();
        std::size_t n = 0;
        // A TLS listener logs a connection once its handshake is done, and one that failed as such.
        for (const char* line : {"New connection from", "Client connection from"}) {
            for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
                ++n;
            }
        }
        if (n >= count) {
            return true;
        }
        // Checked after the log has been read and counted, so even a zero timeout gets one full
        // look.
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace Testing
