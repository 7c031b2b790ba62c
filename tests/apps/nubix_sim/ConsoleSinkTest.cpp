// The --json lines stay valid JSON whatever bytes the user types or the broker delivers.
#include "ConsoleSink.h"
#include "Events.h"
#include "ManualClock.h"
#include "RfidReaderModel.h"
#include "SimulatedDevice.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <string>

namespace NubixSim {
namespace {

// One way for bad bytes to reach the sink. `expected` is serialized JSON, quotes included, because
// it is compared with the dump of the field.
struct NotUtf8 {
    const char* name;
    std::function<void(EventSink&, const Clock&)> emit;
    const char* field;    // a field of the line that carried the bad bytes
    std::string expected; // that field, with each bad byte replaced
};

// Keeps GoogleTest from printing the struct, with its std::function, as raw bytes.
void PrintTo(const NotUtf8& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleSinkJson : public testing::TestWithParam<NotUtf8> {};

TEST_P(ConsoleSinkJson, WritesOneValidLineForBytesThatAreNotUtf8) {
    std::ostringstream out, err;
    ManualClock clock;
    ConsoleSink sink(ConsoleMode::Json, out, err, false, clock);

    // By default nlohmann's dump throws on a string that is not valid UTF-8, so a sink that does
    // not replace such bytes fails here.
    ASSERT_NO_THROW(GetParam().emit(sink, clock));

    std::istringstream lines(out.str());
    std::string text;
    nlohmann::ordered_json line;
    int count = 0;
    while (std::getline(lines, text)) {
        // An event may print several lines, and each has to parse on its own; `line` ends up
        // holding the last one.
        ASSERT_NO_THROW(line = nlohmann::ordered_json::parse(text)) << text;
        ++count;
    }
    // Without any output the loop would check nothing.
    ASSERT_GT(count, 0);
    // The field is looked up in the last line; if it is absent, the default dumps as null and
    // matches no expectation.
    EXPECT_EQ(line.value(GetParam().field, nlohmann::ordered_json()).dump(), GetParam().expected);
}

// The bytes ef bf bd are U+FFFD, the replacement character, in UTF-8. Each bad byte becomes one of
// them and its neighbours stay, so "bogus\xff" keeps its five letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleSinkJson,
    testing::Values(NotUtf8{"TypedCommand",
                            [](EventSink& sink, const Clock&) {
                                // The byte ff occurs nowhere in UTF-8. It sits in both the command
                                // and the message, so both strings need the replacement.
                                sink.Emit(Events::CommandError("bogus\xff", "unknown command \"bogus\xff\""));
                            },
                            "command", "\"bogus\xef\xbf\xbd\""},
                    NotUtf8{"TopicLevel",
                            [](EventSink& sink, const Clock& clock) {
                                // Here the bytes take the broker's way in: the device reports to
                                // the sink it was built with while it handles the message.
                                SimulatedDevice device(DeviceConfig{"A1", "", "", {{"imu", 24}}},
                                                       BrokerAddress{}, sink, clock);
                                device.HandleMessage("nubix/A1/action/im\xfe/tapped", "0");
                            },
                            "topic", "\"nubix/A1/action/im\xef\xbf\xbd/tapped\""},
                    NotUtf8{
                        "RfidTag",
                        [](EventSink& sink, const Clock&) {
                            RfidReaderModel reader;
                            // Needed first, since a disabled reader would refuse the tag and leave
                            // no bad byte in its state.
                            reader.Apply("enable_rfid", "0", 0);
                            // In UTF-8, e9 opens a three-byte sequence, which the end of the
                            // string cuts off.
                            reader.Enter("caf\xe9");
                            // An ordered_json keeps its keys in insertion order, which lets the
                            // expected text be compared literally.
                            nlohmann::ordered_json device{
                                {"id", "A1"},
                                {"components", nlohmann::ordered_json::array({reader.State(0)})}};
                            sink.Emit(Events::Snapshot(nlohmann::ordered_json::array({device})));
                        },
                        "devices",
                        "[{\"id\":\"A1\",\"components\":[{\"type\":\"rfid_reader\",\"last\":{\"enable_rfid\":"
                        "\"0\"},\"enabled\":true,\"tags\":[\"caf\xef\xbf\xbd\"],\"last_read_id\":"
                        "\"caf\xef\xbf\xbd\"}]}]"}),
    [](const testing::TestParamInfo<NotUtf8>& p) { return std::string(p.param.name); });

} // namespace
} // namespace NubixSim
