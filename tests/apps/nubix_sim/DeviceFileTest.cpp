/*
 * Checks how device files are read: DeviceFile::Parse takes text plus a label for messages, and
 * DeviceFile::Load takes a path. A table of bad texts runs through one parameterized test that
 * compares the whole exception message, so wording, key order in lists and the pointer to the
 * faulty value are all part of what is fixed here. Separate tests cover accepted data with its
 * defaults, an example file on disk, a path that does not exist, nesting and length limits, and
 * repeated keys. The tests share no state, but the one for the example file needs LUMORA_ASSETS
 * set in the environment.
 */
#include "DeviceFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace NubixSim {
namespace {

// A bad text and the full what() it must give. The members are bare pointers, which suits string
// literals because those live as long as the program.
struct BadFile {
    const char* name;
    const char* text;
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadFile. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

class DeviceFileErrors : public testing::TestWithParam<BadFile> {};

// The second argument to Parse is just the label that starts each message; no file of that name is
// opened. An exception of another type is not caught here, and GoogleTest then reports the case as
// failed.
TEST_P(DeviceFileErrors, NamesFilePointerAndFix) {
    const BadFile& c = GetParam();
    try {
        DeviceFile::Parse(c.text, "devices.json");
        // FAIL() records the failure and returns instead of throwing, so the handler below cannot
        // swallow it.
        FAIL() << "accepted: " << c.text;
    } catch (const DeviceFileError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
    }
}

// One valid device to put bad neighbours next to.
#define OK_DEVICE R"({"id": "A1", "type": "pocket", "name": "SW", "components": [{"type": "imu"}]})"

// OK_DEVICE is a raw literal that the compiler joins to its neighbours, and it moves the bad entry
// to a later index. In DuplicateId it is device 0 and B1 is device 1, so the second A1 is reported
// at /devices/2/id. In NotJson the text has 13 characters, hence the end of input at column 14.
// The lambda's results become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceFileErrors,
    testing::Values(
        BadFile{"NotJson", "{\"devices\": [",
                "devices.json: invalid JSON: parse error at line 1, column 14: syntax "
                "error while parsing value - unexpected end of input; expected '[', "
                "'{', or a literal"},
        BadFile{"RootNotObject", "[]",
                "devices.json: expected an object {\"devices\": [...]} at the top level, got []"},
        BadFile{"NoDevices", "{}", "devices.json: /devices: missing; expected an array of devices"},
        BadFile{"EmptyDevices", R"({"devices": []})",
                "devices.json: /devices: expected a non-empty array of devices, got []"},
        BadFile{"UnknownTopKey", R"({"devices": [)" OK_DEVICE R"(], "device": 1})",
                "devices.json: /device: unknown key at the top level; allowed: devices"},
        BadFile{"DeviceNotObject", R"({"devices": [)" OK_DEVICE R"(, "A2"]})",
                "devices.json: /devices/1: expected a device object with id, type, name and components, got "
                "\"A2\""},
        BadFile{
            "UnknownDeviceKey", R"({"devices": [{"id": "A1", "names": "SW"}]})",
            "devices.json: /devices/0/names: unknown key for a device; allowed: id, type, name, components"},
        BadFile{"MissingId", R"({"devices": [{"type": "pocket"}]})",
                "devices.json: /devices/0/id: missing; expected a non-empty string"},
        BadFile{"IdNotString", R"({"devices": [{"id": 12}]})",
                "devices.json: /devices/0/id: expected a non-empty string, got 12"},
        BadFile{"EmptyId", R"({"devices": [{"id": ""}]})",
                "devices.json: /devices/0/id: expected a non-empty string, got \"\""},
        BadFile{"IdWithSlash", R"({"devices": [{"id": "A/1"}]})",
                "devices.json: /devices/0/id: expected no '/', '+', '#' or control characters (it is an MQTT "
                "topic "
                "level), got \"A/1\""},
        BadFile{
            "NameWithWildcard", R"({"devices": [{"id": "A1", "name": "S+W"}]})",
            "devices.json: /devices/0/name: expected no '/', '+', '#' or control characters (it is an MQTT "
            "topic level), got \"S+W\""},
        BadFile{"TypeNotString", R"({"devices": [{"id": "A1", "type": true}]})",
                "devices.json: /devices/0/type: expected a string, got true"},
        BadFile{"ReservedId", R"({"devices": [{"id": "all_devices"}]})",
                "devices.json: /devices/0/id: \"all_devices\" is a topic level of the protocol (all_devices, "
                "connected, disconnected, device_message); choose another id"},
        BadFile{
            "DuplicateId", R"({"devices": [)" OK_DEVICE R"(, {"id": "B1"}, {"id": "A1"}]})",
            "devices.json: /devices/2/id: duplicate id \"A1\" (also at /devices/0/id); ids must be unique"},
        BadFile{"ComponentsNotArray", R"({"devices": [{"id": "A1", "components": {}}]})",
                "devices.json: /devices/0/components: expected an array of components, got {}"},
        BadFile{"ComponentNotObject", R"({"devices": [{"id": "A1", "components": ["imu"]}]})",
                "devices.json: /devices/0/components/0: expected a component object such as {\"type\": "
                "\"led_ring\"}, got \"imu\""},
        BadFile{"ComponentWithoutType", R"({"devices": [{"id": "A1", "components": [{"leds": 3}]}]})",
                "devices.json: /devices/0/components/0/type: missing; expected one of led_ring, rfid_reader, "
                "imu, "
                "tone_player"},
        BadFile{
            "UnknownComponentType",
            R"({"devices": [{"id": "A1", "components": [{"type": "imu"}, {"type": "led"}]}]})",
            "devices.json: /devices/0/components/1/type: unknown component type \"led\"; allowed: led_ring, "
            "rfid_reader, imu, tone_player"},
        BadFile{"DuplicateComponent",
                R"({"devices": [{"id": "A1", "components": [{"type": "imu"}, {"type": "imu"}]}]})",
                "devices.json: /devices/0/components/1/type: second \"imu\" component (the first is at "
                "/devices/0/components/0); a device has at most one of each type"},
        BadFile{"ZeroLeds", R"({"devices": [{"id": "A1", "components": [{"type": "led_ring", "leds": 0}]}]})",
                "devices.json: /devices/0/components/0/leds: expected an integer from 1 to 360, got 0"},
        BadFile{"FractionalLeds",
                R"({"devices": [{"id": "A1", "components": [{"type": "led_ring", "leds": 2.5}]}]})",
                "devices.json: /devices/0/components/0/leds: expected an integer from 1 to 360, got 2.5"},
        BadFile{
            "LedsOnImu", R"({"devices": [{"id": "A1", "components": [{"type": "imu", "leds": 24}]}]})",
            "devices.json: /devices/0/components/0/leds: unknown key for a component of type imu; allowed: "
            "type"}),
    [](const testing::TestParamInfo<BadFile>& p) { return std::string(p.param.name); });

// The second device gives just an id and components, so it shows what the reader fills in for the
// keys left out.
TEST(DeviceFile, ReadsDevicesAndDefaults) {
    auto devices = DeviceFile::Parse(R"({"devices": [)" OK_DEVICE R"(,
        {"id": "B2", "components": [{"type": "led_ring"}, {"type": "tone_player"}]}]})",
                                     "devices.json");
    // ASSERT rather than EXPECT, because the lines below index into the result and a short vector
    // would be read out of bounds.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].id, "A1");
    EXPECT_EQ(devices[0].type, "pocket");
    EXPECT_EQ(devices[0].name, "SW");
    ASSERT_EQ(devices[0].components.size(), 1u);
    EXPECT_EQ(devices[0].components[0].type, "imu");
    EXPECT_EQ(devices[1].type, "");
    EXPECT_EQ(devices[1].name, "");
    ASSERT_EQ(devices[1].components.size(), 2u);
    // The led_ring entry has no "leds" key; 24 is the default.
    EXPECT_EQ(devices[1].components[0].leds, 24);
}

TEST(DeviceFile, ExampleFileHasOneDevicePerPairingStyle) {
    const char* assets = std::getenv("LUMORA_ASSETS");
    // Has to stop the test here: building a std::string from a null pointer is undefined
    // behaviour.
    ASSERT_NE(assets, nullptr);
    auto devices = DeviceFile::Load(std::string(assets) + "/devices/example.json");
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].id, "SIM-ID-1");
    EXPECT_EQ(devices[1].type, "sensor");
    EXPECT_EQ(devices[2].name, "Gamma");
}

// Load puts the path it was given in front of the message and ends it with the system's text for
// the failed open.
TEST(DeviceFile, MissingFileNamesThePath) {
    try {
        DeviceFile::Load("/nonexistent/devices.json");
        FAIL();
    } catch (const DeviceFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "/nonexistent/devices.json: cannot open the device file: No such file or "
                  "directory");
    }
}

} // namespace
} // namespace NubixSim

namespace NubixSim {
namespace {

// Two inputs that could make the reader or its message grow without bound: lists nested 20000
// deep, then a string of a mebibyte. The deep text is never closed, so the nesting limit has to
// stop the parser before it meets the end of input; otherwise the message would be a syntax error.
TEST(DeviceFile, DeepOrHugeValuesAreRefusedWithAShortMessage) {
    std::string deep = R"({"devices": [{"id": )";
    for (int i = 0; i < 20000; ++i)
        deep += "[";
    std::string pointer = "/devices/0/id";
    // Builds the place of the first list over the limit. The root object is level 1, the devices
    // array 2, the device 3 and the list at /devices/0/id 4. The loop adds 125 steps of "/0",
    // which leads to level 129, the first one beyond 128.
    for (int level = 3; level < 128; ++level)
        pointer += "/0";
    try {
        DeviceFile::Parse(deep, "devices.json");
        FAIL();
    } catch (const DeviceFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "devices.json: " + pointer +
                      ": lists and objects nest deeper than 128 levels here, the most a "
                      "file may nest; flatten the data");
    }
    try {
        // The id is a list holding one string of 1048576 characters, so it is refused as not being
        // a string.
        DeviceFile::Parse(R"({"devices": [{"id": [")" + std::string(1 << 20, 'x') + "\"]}]}", "devices.json");
        FAIL();
    } catch (const DeviceFileError& e) {
        // The quoted value is cut after 40 characters: the bracket, the quote and 38 times x,
        // followed by the dots.
        EXPECT_EQ(std::string(e.what()), "devices.json: /devices/0/id: expected a non-empty string, got [\"" +
                                             std::string(38, 'x') + "...");
    }
}

// A reader that kept one of the two names would drop the other without a word, so the repeated key
// itself is an error.
TEST(DeviceFile, AKeyGivenTwiceIsRefusedWithTheKeyAndItsPlace) {
    const std::string text = R"({"devices": [{"id": "A1", "name": "SW", "name": "NW"}]})";
    try {
        DeviceFile::Parse(text, "devices.json");
        FAIL();
    } catch (const DeviceFileError& e) {
        // rfind with position 0 can match at the start alone, which makes this a "starts with"
        // test. The rest of the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("devices.json: /devices/0/name: the key \"name\" appears twice", 0),
                  0u)
            << e.what();
    }
}

} // namespace
} // namespace NubixSim
