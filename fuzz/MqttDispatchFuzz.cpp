// Broker messages through the manager's own link in the shipped pockets scene: topic and payload pairs
// (FuzzedDataProvider strings) handed to the link as the client's thread hands them, frames stepped between
// them so that the devices and pockets react, and what the game sends taken off the offline link.
#include "GameWorld.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/files/SceneLoader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::SetUpGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    try {
        auto runtime = Fuzz::MakeRuntime();
        Engine::SceneLoader::LoadScene(*runtime, LUMORA_FUZZ_ASSETS_DIR "/scenes/pockets.json");
        runtime->Step(1.0 / 60);
        auto managers = runtime->scene().FindObjectsOfType<Nubix::NubixManager>();
        if (managers.empty() || managers[0]->GetMQTTHandler() == nullptr) {
            std::fprintf(stderr, "mqtt_dispatch: the pockets scene has no manager with a link\n");
            std::abort();
        }
        Nubix::MQTTHandler& link = *managers[0]->GetMQTTHandler();
        for (int message = 0; message < 64 && input.remaining_bytes() > 0; ++message) {
            std::string topic = input.ConsumeRandomLengthString(128);
            const std::string payload = input.ConsumeRandomLengthString(256);
            link.HandleMQTTMessage(std::move(topic), Nubix::Payload(payload.begin(), payload.end()));
            const int frames = input.ConsumeIntegralInRange<int>(0, 3);
            for (int frame = 0; frame < frames; ++frame)
                runtime->Step(0.05);
            (void)link.TakeQueuedMessages();
        }
        runtime->Step(0.05);
        runtime->CloseScene();
    } catch (const std::exception& e) {
        Fuzz::Unexpected("mqtt_dispatch", e);
    }
    return 0;
}
