#include "device_link/ConnectFailure.h"
#include "device_link/MqttError.h"

#include <MQTTAsync.h>
#include <gtest/gtest.h>

namespace Nubix {
namespace {

std::string Unknown(const std::string&) {
    return "Name or service not known";
}
std::string Resolves(const std::string&) {
    return {};
}

// The client reports a name that does not resolve as a bare "Failure"; the user is told the cause.
TEST(ConnectFailureTest, AnUnresolvableNameIsSaidSo) {
    const MqttError failure(MQTTASYNC_FAILURE, "MQTT error [-1]: Failure");
    EXPECT_EQ(ConnectFailure::Describe(failure, "broker.venue", 1883, false, "", &Unknown).text,
              "the broker's name 'broker.venue' cannot be resolved (Name or service not known); check the host "
              "in the settings asset or --broker");
    EXPECT_EQ(ConnectFailure::Describe(failure, "127.0.0.1", 1883, false, "", &Resolves).text, "MQTT error [-1]: Failure");
    const MqttError timeout(MQTTASYNC_OPERATION_INCOMPLETE, "MQTT error [-2]: timed out");
    EXPECT_EQ(ConnectFailure::Describe(timeout, "broker.venue", 1883, false, "", &Unknown).text, "MQTT error [-2]: timed out")
        << "only a plain failure is looked up";
}

// Addresses and names from the hosts file resolve without a name server.
TEST(ConnectFailureTest, AddressesAndLocalhostResolve) {
    EXPECT_EQ(ConnectFailure::ResolveError("127.0.0.1"), "");
    EXPECT_EQ(ConnectFailure::ResolveError("::1"), "");
    EXPECT_EQ(ConnectFailure::ResolveError("localhost"), "");
}

} // namespace
} // namespace Nubix
