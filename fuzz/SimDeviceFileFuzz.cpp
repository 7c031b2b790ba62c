// The simulator's device file: read and checked, then every device it describes is built and shown.
#include "FuzzSupport.h"
#include "SimFuzz.h"

#include "DeviceFile.h"
#include "ManualClock.h"
#include "SimulatedDevice.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = Fuzz::AsText(data, size);
    const auto file = Fuzz::Scratch() / "devices.json";
    Fuzz::WriteFile(file, text);

    std::vector<NubixSim::DeviceConfig> devices;
    try {
        devices = NubixSim::DeviceFile::Load(file.string());
    } catch (const NubixSim::DeviceFileError&) {
        // Refusing the file with the loader's own error type is a normal outcome; another
        // std::exception goes to Unexpected.
        return 0;
    } catch (const std::exception& e) {
        Fuzz::Unexpected("sim_devices", e);
    }
    try {
        Fuzz::NullEvents events;
        NubixSim::ManualClock clock;
        // Each device lives for one pass and is destroyed before the next, while events and clock
        // outlast them all. The dump replaces invalid UTF-8 instead of throwing, as the JSON
        // library's default strict handler would.
        for (const auto& config : devices) {
            NubixSim::SimulatedDevice device(config, NubixSim::BrokerAddress{}, events, clock);
            (void)device.AnnounceTopic();
            (void)device.Snapshot().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        }
    } catch (const std::exception& e) {
        Fuzz::Unexpected("sim_devices", e);
    }
    return 0;
}
