// Devices on a broker that asks for a login and/or speaks TLS: who gets in, and what the one report of
// a refusal says while the device keeps retrying.
#include "EventRecorder.h"
#include "SimulatedDevice.h"
#include "support/MosquittoBroker.h"

#include <gtest/gtest.h>

#include <string>

namespace NubixSim {
namespace {

using namespace std::chrono_literals;
using Testing::BrokerCredentials;

constexpr const char* User = "table";
constexpr const char* Password = "s3cret-pw";

// One set per process: each case starts its own broker on it.
const BrokerCredentials& Credentials() {
    static const BrokerCredentials credentials(BrokerCredentials::Users{{User, Password}});
    return credentials;
}

enum class Ca { None, Own, Other };

struct BrokerSetup {
    bool login;
    bool tls;
    bool requireCertificate; // with tls
};

struct LoginCase {
    const char* name;
    BrokerSetup broker;
    const char* user;
    const char* password;
    bool tls;
    Ca ca;
    bool clientCertificate;
    const char* host;
    const char* error; // a part of the one connect_failed; empty: it gets online
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokerLogin : public testing::TestWithParam<LoginCase> {};

TEST_P(BrokerLogin, GetsInOrIsReportedOnceWhileItRetries) {
    const LoginCase& c = GetParam();
    const BrokerCredentials& credentials = Credentials();
    Testing::MosquittoBroker broker(
        Testing::BrokerSecurity::From(credentials, c.broker.login, c.broker.tls, c.broker.requireCertificate));
    BrokerSettings settings(BrokerAddress{c.host, c.broker.tls ? broker.TlsPort() : broker.Port()});
    settings.user = c.user;
    settings.password = c.password;
    settings.tls = c.tls;
    settings.caFile = c.ca == Ca::Own     ? credentials.CaFile().string()
                      : c.ca == Ca::Other ? credentials.OtherCaFile().string()
                                          : "";
    if (c.clientCertificate) {
        settings.certFile = credentials.ClientCert().string();
        settings.keyFile = credentials.ClientKey().string();
    }
    EventRecorder events;
    SimulatedDevice device(DeviceConfig{"P1", "pocket", "", {}}, settings, events);
    device.Start();
    if (std::string(c.error).empty()) {
        EXPECT_TRUE(device.WaitOnline(10s));
        EXPECT_TRUE(events.Of("connect_failed").empty()) << events.Of("connect_failed")[0].dump();
        return;
    }
    // The first attempt and two retries.
    ASSERT_TRUE(broker.WaitConnections(3, 20s));
    auto failures = events.Of("connect_failed");
    ASSERT_EQ(failures.size(), 1u) << failures.back().dump();
    EXPECT_NE(failures[0].value("error", "").find(c.error), std::string::npos) << failures[0].dump();
    EXPECT_EQ(device.State(), LinkState::Connecting);
    for (const auto& e : events.All()) {
        EXPECT_EQ(e.dump().find(Password), std::string::npos) << e.dump();
    }
}

const BrokerSetup Login{true, false, false};
const BrokerSetup TlsLogin{true, true, false};
const BrokerSetup TlsClientCert{false, true, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokerLogin,
    testing::Values(
        LoginCase{"RightPassword", Login, User, Password, false, Ca::None, false,
                  "127.0.0.1", ""},
        LoginCase{"WrongPassword", Login, User, "guess", false, Ca::None, false, "127.0.0.1",
                  "Connection Refused: not authorised."},
        LoginCase{"NoLogin", Login, "", "", false, Ca::None, false, "127.0.0.1", "not authorised"},
        LoginCase{"TlsTrustedWithLogin", TlsLogin, User, Password, true, Ca::Own,
                  false, "127.0.0.1", ""},
        LoginCase{"TlsUntrustedCa", TlsLogin, User, Password, true, Ca::Other, false,
                  "127.0.0.1", "TLS handshake failed: certificate not trusted: certificate verify failed"},
        // The certificate names 127.0.0.1 only; "localhost" reaches the same listener.
        LoginCase{"TlsOtherServerName", TlsLogin, User, Password, true, Ca::Own,
                  false, "localhost", "certificate not trusted"},
        LoginCase{"TlsBrokerPlainDevice", TlsLogin, User, Password, false, Ca::None,
                  false, "127.0.0.1", "127.0.0.1:"},
        LoginCase{"ClientCertificateRequiredAndGiven", TlsClientCert, "", "", true, Ca::Own, true, "127.0.0.1",
                  ""},
        // The broker's alert ("certificate required") arrives just before its reset; either may be read.
        LoginCase{"ClientCertificateRequiredAndMissing", TlsClientCert, "", "", true, Ca::Own, false, "127.0.0.1",
                  "certificate"}),
    [](const testing::TestParamInfo<LoginCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace NubixSim
