/*
 * Connects an MQTTHandler to a real mosquitto once for each SecureCase and checks either that it
 * connects without an error or that it reports the cause of the refusal once. The case sets up
 * both sides: what the broker demands and what the client offers. Log lines are the evidence for a
 * refusal, so the capture is created before the handler starts connecting.
 */
#include "device_link/MQTTHandler.h"
#include "device_link/LogWait.h"
#include "engine/core/support/Log.h"
#include "support/MosquittoBroker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace Nubix {
namespace {

using namespace std::chrono_literals;
using LinkTest::LinesStartingWith;
using LinkTest::WaitForLog;

// None leaves caFile unset, Trusted names the CA file that belongs to the broker's certificates,
// and Other names a different CA.
enum class Ca { None, Trusted, Other };

// requireCertificate configures the broker and clientCertificate the client. They are separate so
// that a certificate can be demanded but not given.
struct SecureCase {
    const char* name;
    bool tls;
    Ca ca;
    bool requireCertificate;
    bool clientCertificate;
    // Must not be empty when a refusal is expected: the search for it in the log would then match
    // every line at position 0.
    const char* password;
    // Empty: the link connects. Otherwise the start of the one error that says why it does not.
    const char* refusal;
};

class MQTTHandlerSecureBrokerTest : public ::testing::TestWithParam<SecureCase> {};

// Over real mosquitto with a password file and a TLS listener whose certificates the test made.
TEST_P(MQTTHandlerSecureBrokerTest, ConnectsOrSaysOnceWhyNot) {
    const SecureCase& c = GetParam();
    Engine::LogCapture capture;
    // Declared before the broker and therefore destroyed after it, since the broker is configured
    // from these credentials.
    const ::Testing::BrokerCredentials credentials(::Testing::BrokerCredentials::Users{{"lumora", "right horse battery"}});
    ::Testing::MosquittoBroker broker(
        ::Testing::BrokerSecurity::From(credentials, true, true, c.requireCertificate));

    LinkOptions options;
    options.host = "127.0.0.1";
    options.port = c.tls ? broker.TlsPort() : broker.Port();
    options.username = "lumora";
    options.password = c.password;
    options.tls = c.tls;
    if (c.ca != Ca::None)
        options.caFile = (c.ca == Ca::Trusted ? credentials.CaFile() : credentials.OtherCaFile()).string();
    if (c.clientCertificate) {
        options.certFile = credentials.ClientCert().string();
        options.keyFile = credentials.ClientKey().string();
    }
    MQTTHandler link(options);
    const std::string prefix = "Could not connect to 127.0.0.1:" + std::to_string(options.port) + ": ";
    if (std::string(c.refusal).empty()) {
        // The condition ignores the log entry it is handed and asks the handler itself.
        ASSERT_TRUE(WaitForLog(capture, [&](const auto&) { return link.IsConnected(); }, 20s))
            << "not connected; errors: " << ::testing::PrintToString(capture.Messages(Engine::LogLevel::Error));
        EXPECT_TRUE(capture.Messages(Engine::LogLevel::Error).empty());
        return;
    }
    // Two attempts after the refusal: the same cause is not logged again.
    ASSERT_TRUE(WaitForLog(capture, [&](const auto&) { return capture.Count("Connecting") >= 3; }, 20s));
    // A third "Connecting" means that two attempts have already failed for the same cause, so a
    // repeated error would be in the capture by now.
    const auto errors = LinesStartingWith(capture, prefix);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0].rfind(prefix + c.refusal, 0), 0u) << errors[0];
    // Counts errors of any wording, so a second one without the address prefix would fail as well.
    EXPECT_EQ(capture.Messages(Engine::LogLevel::Error).size(), 1u);
    EXPECT_FALSE(link.IsConnected());
    for (const auto& line : capture.Messages())
        EXPECT_EQ(line.find(c.password), std::string::npos) << "the password is never logged: " << line;
}

// Each refused case has a connecting twin that differs in a single input. TlsUntrustedCa, for
// example, changes only the CA of TlsTrustedCa, so the refusal can be put down to that input. The
// name becomes part of the test's name and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MQTTHandlerSecureBrokerTest,
    ::testing::Values(
        SecureCase{"RightPassword", false, Ca::None, false, false, "right horse battery", ""},
        SecureCase{"WrongPassword", false, Ca::None, false, false, "wrong horse", "not authorised"},
        SecureCase{"TlsTrustedCa", true, Ca::Trusted, false, false, "right horse battery", ""},
        SecureCase{"TlsUntrustedCa", true, Ca::Other, false, false, "right horse battery",
                   "certificate not trusted: "},
        SecureCase{"TlsWrongPassword", true, Ca::Trusted, false, false, "wrong horse", "not authorised"},
        SecureCase{"ClientCertificateRequiredAndGiven", true, Ca::Trusted, true, true, "right horse battery", ""},
        SecureCase{"ClientCertificateRequiredAndMissing", true, Ca::Trusted, true, false, "right horse battery",
                   "TLS handshake failed: "}),
    [](const ::testing::TestParamInfo<SecureCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace Nubix
