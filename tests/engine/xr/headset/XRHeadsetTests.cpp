/*
 * Covers the headset service from creation to scripted use: mount state and its events, settings
 * applied from code or from a scene, and the errors for bad settings files. Listeners and the
 * probe component write to one shared recorder, so a test can compare the order of events from
 * different sources. The start-up mount is held back until a frame runs, which is why several
 * tests apply settings first and step the runtime afterwards.
 */
#include "support/RuntimeFixture.h"
#include "support/TempDir.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Scenario.h"
#include "engine/core/support/Errors.h"
#include "engine/xr/headset/SimulatedHeadset.h"
#include "engine/xr/headset/XRHeadset.h"
#include "engine/xr/headset/XRHeadsetSettings.h"
#include "engine/xr/headset/XRHeadsetTypes.h"

#include <fstream>

using namespace Engine;
using ::testing::ElementsAre;
using Json = nlohmann::json;

namespace {

// One recorder serves the whole process because the probe, created by type, has no fixture to
// refer to. It outlives each test, so the fixture's constructor clears it.
Testing::CallRecorder& Calls() {
    static Testing::CallRecorder calls;
    return calls;
}

// Records its first frame, to place the start-up mount against it.
class StartProbe : public Behaviour {
public:
    void OnStart() override { Calls().Add("OnStart"); }
    static void Describe(TypeBuilder<StartProbe>& t) { t.Name("XRTest.StartProbe"); }
};

class HeadsetTest : public Testing::RuntimeFixture {
protected:
    HeadsetTest() {
        RegisterXRHeadsetTypes();
        TypeRegistry::Register<StartProbe>();
        Calls().Clear();
    }
    XRHeadset& Headset() { return XRHeadset::Of(runtime); }
    // Must be called before the action under test, since events fired earlier are not recorded.
    void Record(XRHeadset& headset) {
        headset.mounted.AddListener([] { Calls().Add("mounted"); });
        headset.unmounted.AddListener([] { Calls().Add("unmounted"); });
    }
};

TEST_F(HeadsetTest, ADesktopHasNoHeadsetUntilSettingsSayOtherwise) {
    // Find has to be checked before Headset() is called: Of creates the service on first use and
    // returns the same one afterwards, while Find only looks.
    EXPECT_EQ(XRHeadset::Find(runtime), nullptr);
    XRHeadset& headset = Headset();
    EXPECT_EQ(&XRHeadset::Of(runtime), &headset);
    EXPECT_FALSE(headset.isPresent());
    EXPECT_EQ(headset.headsetType(), 0);
    EXPECT_FALSE(headset.isMounted());
    EXPECT_FALSE(headset.camera().running());
    EXPECT_TRUE(headset.camera().configurations().empty());
}

TEST_F(HeadsetTest, MountEventsFireOnlyWhenTheStateChanges) {
    XRHeadset& headset = Headset();
    Record(headset);
    // Five calls give three events: the first Unmount finds the headset already off and the second
    // Mount finds it already on, so neither fires.
    headset.Unmount(); // not worn yet
    headset.Mount();
    headset.Mount();
    headset.Unmount();
    headset.Mount();
    EXPECT_THAT(Calls().Calls(), ElementsAre("mounted", "unmounted", "mounted"));
    EXPECT_TRUE(headset.isMounted());
}

TEST_F(HeadsetTest, AHeadsetWornAtStartMountsBeforeTheFirstOnStart) {
    XRHeadsetSettings settings;
    settings.present = true;
    settings.headsetType = 4104;
    settings.mountedAtStart = true;
    XRHeadset& headset = Headset();
    Record(headset);
    headset.ApplySettings(settings);
    EXPECT_FALSE(headset.isMounted()) << "listeners added during the load have not had their chance yet";
    scene().CreateObject("Probe").AddComponent<StartProbe>();
    // The first frame delivers the pending mount and then OnStart. The second shows that neither
    // happens again.
    Frame();
    Frame();
    EXPECT_THAT(Calls().Calls(), ElementsAre("mounted", "OnStart"));
    EXPECT_TRUE(headset.isPresent());
    EXPECT_EQ(headset.headsetType(), 4104);
}

TEST_F(HeadsetTest, AnUnmountBeforeTheFirstFrameCancelsTheStartUpMount) {
    XRHeadsetSettings settings;
    settings.mountedAtStart = true;
    XRHeadset& headset = Headset();
    Record(headset);
    headset.ApplySettings(settings);
    // The headset is not mounted yet, so this fires no event, but it still withdraws the pending
    // mount. Two frames then pass without one.
    headset.Unmount();
    Frames(2);
    EXPECT_TRUE(Calls().Calls().empty());
    EXPECT_FALSE(headset.isMounted());
}

TEST_F(HeadsetTest, ShippedSettingsAssetsLoad) {
    auto link = runtime.assets().Load<XRHeadsetSettings>("settings/headset_pc_link.json");
    EXPECT_TRUE(link->present);
    EXPECT_EQ(link->headsetType, 4104);
    EXPECT_FALSE(link->mountedAtStart);
    EXPECT_TRUE(link->cameraRunning);
    // An assertion, unlike the expectations around it, ends the test here when the list is empty.
    ASSERT_FALSE(link->cameraConfigurations.empty());
    auto standalone = runtime.assets().Load<XRHeadsetSettings>("settings/headset_standalone.json");
    EXPECT_TRUE(standalone->present);
    EXPECT_GE(standalone->headsetType, 8);
    EXPECT_LE(standalone->headsetType, 14);
}

TEST_F(HeadsetTest, BadSettingsNameTheFieldAndWhatWasExpected) {
    struct Case {
        Json fields;
        std::string error;
    };
    // Each case breaks one field and expects the path down to it, including the array index, as in
    // /fields/cameraConfigurations/0/width. The key "hight" is misspelt on purpose: an unknown key
    // has to be reported, not ignored.
    std::vector<Case> cases = {
        {{{"headsetType", -1}}, "/fields/headsetType: expected a value in 0.."},
        {{{"cameraConfigurations", {{{"width", 0}, {"height", 480}}}}},
         "/fields/cameraConfigurations/0/width: expected a value in 1.."},
        {{{"cameraConfigurations", {{{"width", 640}, {"hight", 480}}}}},
         "/fields/cameraConfigurations/0/hight: unknown field of Engine.XRCameraConfiguration"},
        {{{"present", "yes"}}, "/fields/present: expected"},
    };
    Testing::TempDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].fields.dump());
        const std::string name = "bad" + std::to_string(i) + ".json";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Load opens it.
        std::ofstream(dir / name) << Json{
            {"type", "Engine.XRHeadsetSettings"},
            {"fields", cases[i].fields}}.dump();
        AssetDatabase assets(dir.path());
        try {
            assets.Load<XRHeadsetSettings>(name);
            // Reached only when Load did not throw; without it, an accepted bad file would pass
            // unnoticed.
            ADD_FAILURE() << "loaded";
        } catch (const LoadError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(name + ": " + cases[i].error));
        }
    }
}

TEST_F(HeadsetTest, ScenarioStepsPutTheHeadsetOnAndTakeItOff) {
    XRHeadset& headset = Headset();
    Record(headset);
    // The listeners are attached before the scene loads, and the component in the scene applies
    // its settings to the same headset, so the test's pointer and recorder stay valid.
    LoadScene({{"objects",
                {{{"name", "Headset"},
                  {"components",
                   {{{"type", "Engine.SimulatedHeadset"},
                     {"fields", {{"settings", "settings/headset_pc_link.json"}}}}}}}}}});
    EXPECT_TRUE(headset.isPresent()) << "settings applied on creation";
    runtime.AddService(std::make_unique<Scenario>(Scenario::FromJson(
        {{"steps",
          {{{"at", 0.1}, {"object", "Headset"}, {"method", "Mount"}},
           {{"at", 0.2}, {"object", "Headset"}, {"method", "Unmount"}},
           {{"at", 0.3}, {"object", "Headset"}, {"method", "SetPresent"}, {"args", {false}}}}}},
        "s.json")));
    // Three steps of 0.1 s cover the scenario's entries at 0.1 and 0.2. The fourth frame below
    // leaves room for the one at 0.3, which clears the present flag.
    Frames(3, 0.1);
    EXPECT_THAT(Calls().Calls(), ElementsAre("mounted", "unmounted"));
    Frames(1, 0.1);
    EXPECT_FALSE(headset.isPresent());
    // A step that could not find its object or method should not go by silently, so the error log
    // is checked as well.
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());
}

} // namespace
