#pragma once

#include "device_link/MessagePair.h"

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <string>

// The broker link's fixed names and timings, shared by its parts; MQTTHandler shows them to callers.
namespace Nubix::LinkProtocol {

inline constexpr const char* ClientId = "Kestro_Client";
inline constexpr const char* WillTopic = "nubix/all_devices/reset_all_components";
inline constexpr const char* WillMessage = "mqtt_broker";
inline constexpr const char* AnnounceTopic = "nubix/all_devices/are_you_connected";
inline constexpr int KeepAliveSeconds = 2;
// Paho refuses publishes beyond this many waiting in its own queue; sized for bursts.
inline constexpr int ClientBufferSize = 65536;
// After a loss the first attempt is made after ReconnectPause; failed attempts wait from FirstRetryDelay,
// doubling up to MaxRetryDelay. A connection that is made and subscribed starts the series again. The
// cap is low so that a user who starts the broker after the game waits at most 5 s for the link.
inline constexpr std::chrono::milliseconds FirstRetryDelay{500};
inline constexpr std::chrono::milliseconds MaxRetryDelay{5000};
// MQTT 3.1.1 tells a client nothing when the broker hands its client id to a newer connection: the
// socket just closes, as in a broker restart or a network loss. So each instance records its claim to
// the id at the broker, as a retained message holding its token, right after its first connect (and
// after any connect it made before its claim was seen back). A later claim overwrites an earlier one,
// so the record names the newest instance. After a loss, an instance whose claim the broker had
// confirmed reads the record again: its own (or none, after a broker that forgot it) means a restart
// or a network loss; another token means a newer instance took the id over.
inline constexpr const char* OwnerTopic = "nubix/link_owner/Kestro_Client/claim";
inline constexpr const char* OwnerSyncTopic = "nubix/link_owner/Kestro_Client/sync";
inline constexpr const char* OwnerFilter = "nubix/link_owner/Kestro_Client/#";
// After a loss the link waits this long before it reconnects, so that an instance that has just taken
// the connection has recorded its claim, and seen it back, by then.
inline constexpr std::chrono::milliseconds ReconnectPause{200};
// Reading another instance's claim, the link does not announce itself but waits this long for that
// instance to take the connection back (its own reconnect after ReconnectPause). If it does, the link
// gives up with an error naming the client id; if not, that instance is gone (it left no clean
// disconnect) and the link claims the id again and carries on. The client library notices a socket that
// has connected only on its next cycle of about 1 s, and two instances in one process share its threads,
// so a reconnect can take over 2 s.
inline constexpr std::chrono::milliseconds YieldWait{5000};
// How long the link waits for the marker that follows the record; without it (a broker that drops the
// topic) the link carries on and only the count below guards against a fight.
inline constexpr std::chrono::milliseconds OwnerCheckWait{1000};
// A fallback for a fight the record cannot settle (a client of another program under the same id, or a
// broker that drops the record's topic): losses of connections younger than FreshConnection, each
// followed by an attempt that the broker accepted at once and whose record was still there or could not
// be read. A broker that restarted without persistence has forgotten the record, which resets the
// count. After TakeoverLimit of them in a row the link stops reconnecting.
inline constexpr std::chrono::milliseconds FreshConnection{5000};
inline constexpr int TakeoverLimit = 4;
// Incoming payloads above this many bytes are refused with a warning before they are copied: the
// devices' messages are a few bytes, and a large one would otherwise sit in the incoming queue. A venue
// broker can refuse them before they travel (mosquitto: message_size_limit).
inline constexpr std::size_t MaxIncomingPayload = 64 * 1024;
// Longest wait SendMessageImediate accepts for a delivery, so that shutdown is never held up.
inline constexpr std::chrono::milliseconds MaxDeliveryWait{1000};
// After a transient publish failure (the client's buffer full) the next try waits this long.
inline constexpr std::chrono::milliseconds PublishRetryDelay{10};
// What a message without payload carries: the single no-payload byte.
inline const Payload NoPayload{0};

// A delay as log lines give it: "0.5", "5".
inline std::string Seconds(std::chrono::milliseconds delay) {
    return fmt::format("{:g}", delay.count() / 1000.0);
}

} // namespace Nubix::LinkProtocol
