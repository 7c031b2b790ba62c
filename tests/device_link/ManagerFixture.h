#pragma once

#include "device_link/LinkTestBehaviours.h"
#include "device_link/NubixManager.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/runtime/Runtime.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace LinkTest {

// A link fixture whose assets live in a private folder, with a settings asset for a loopback broker.
class ManagerFixture : public LinkFixture {
protected:
    ManagerFixture() {
        static int counter = 0;
        _root = std::filesystem::temp_directory_path() /
                ("lumora-link-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(_root / "settings");
        runtime.assets().SetRoot(_root);
    }
    ~ManagerFixture() override {
        // The manager's link must be gone before its settings folder.
        runtime.CloseScene();
        std::filesystem::remove_all(_root);
    }

    // Writes settings/<name>.json and returns its asset path.
    std::string WriteSettings(const nlohmann::json& fields, const std::string& name = "link") {
        const std::string path = "settings/" + name + ".json";
        std::ofstream(_root / path) << nlohmann::json{{"type", "Nubix.Settings"}, {"fields", fields}}.dump();
        return path;
    }

    static nlohmann::json ManagerObject(const std::string& settingsPath,
                                        const std::string& objectName = "GM") {
        nlohmann::json fields = nlohmann::json::object();
        if (!settingsPath.empty())
            fields["settings"] = settingsPath;
        return {{"name", objectName}, {"components", {{{"type", "Nubix.NubixManager"}, {"fields", fields}}}}};
    }

    // Loads the manager together with `objects` (devices), as one scene.
    Nubix::NubixManager& LoadManager(const std::string& settingsPath,
                                     nlohmann::json objects = nlohmann::json::array()) {
        objects.insert(objects.begin(), ManagerObject(settingsPath));
        auto roots = LoadScene({{"objects", objects}});
        return *roots.at(0)->GetComponent<Nubix::NubixManager>();
    }

private:
    std::filesystem::path _root;
};

} // namespace LinkTest
