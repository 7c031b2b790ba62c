// Messages to a simulated device with every kind of component: topic and payload pairs
// (FuzzedDataProvider strings), the device's clock moved between them so that animations run, and the
// device's state read after each.
#include "FuzzSupport.h"
#include "SimFuzz.h"

#include "ManualClock.h"
#include "SimulatedDevice.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    try {
        Fuzz::NullEvents events;
        NubixSim::ManualClock clock;
        NubixSim::SimulatedDevice device(
            NubixSim::DeviceConfig{"A1",
                                   "pocket",
                                   "SW",
                                   {{"led_ring", 24}, {"rfid_reader", 24}, {"imu", 24}, {"tone_player", 24}}},
            NubixSim::BrokerAddress{}, events, clock);
        for (int message = 0; message < 64 && input.remaining_bytes() > 0; ++message) {
            const std::string topic = input.ConsumeRandomLengthString(128);
            const std::string payload = input.ConsumeRandomLengthString(512);
            device.HandleMessage(topic, payload);
            clock.Advance(input.ConsumeIntegralInRange<int>(0, 5000) / 1000.0);
            (void)device.Snapshot().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        }
        for (const char* component : {"led_ring", "rfid_reader", "imu", "tone_player"})
            (void)device.History(component);
    } catch (const std::exception& e) {
        Fuzz::Unexpected("sim_messages", e);
    }
    return 0;
}
