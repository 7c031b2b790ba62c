/*
 * Checks how camera frames reach listeners through the manager and which configuration may be
 * current. The fixture registers the headset types, takes the camera from the runtime's headset
 * and adds a manager whose listener stores each frame index. Tests then switch the camera or
 * manager and step the runtime, so the stored indices show which engine frames delivered
 * something.
 */
#include "support/RuntimeFixture.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/support/Errors.h"
#include "engine/xr/headset/ARCameraManager.h"
#include "engine/xr/headset/XRCameraSubsystem.h"
#include "engine/xr/headset/XRHeadset.h"
#include "engine/xr/headset/XRHeadsetTypes.h"

#include <vector>

using namespace Engine;
using ::testing::ElementsAre;

namespace {

class CameraTest : public Testing::RuntimeFixture {
protected:
    CameraTest() {
        RegisterXRHeadsetTypes();
        camera = &XRHeadset::Of(runtime).camera();
        manager = &scene().CreateObject("Camera").AddComponent<ARCameraManager>();
        manager->frameReceived.AddListener(
            [this](const ARCameraFrameEventArgs& a) { frames.push_back(a.frameIndex); });
    }
    XRCameraSubsystem* camera;
    ARCameraManager* manager;
    std::vector<uint64_t> frames;
};

TEST(XRCameraConfiguration, TextForm) {
    EXPECT_EQ((XRCameraConfiguration{1280, 960, 30}).ToString(), "1280x960 @ 30 Hz");
    EXPECT_EQ((XRCameraConfiguration{640, 480, 0}).ToString(), "640x480");
}

TEST_F(CameraTest, ARunningCameraDeliversOneFramePerEngineFrameWhileTheManagerIsEnabled) {
    Frames(2);
    EXPECT_TRUE(frames.empty()) << "stopped camera";
    camera->SetRunning(true);
    Frames(3);
    manager->SetEnabled(false);
    Frames(2);
    manager->SetEnabled(true);
    Frame();
    // The two frames before SetRunning and the two with the manager disabled use up no index:
    // three frames give 1, 2, 3 and the one after re-enabling gives 4.
    EXPECT_THAT(frames, ElementsAre(1u, 2u, 3u, 4u));
}

TEST_F(CameraTest, AListenerMayLeaveWhileItIsCalled) {
    camera->SetRunning(true);
    int calls = 0;
    // Declared before the lambda, which captures it by reference and reads it only when called,
    // after AddListener has returned the real id.
    EventHook<const ARCameraFrameEventArgs&>::ListenerId id = 0;
    id = manager->frameReceived.AddListener([&](const ARCameraFrameEventArgs&) {
        ++calls;
        manager->frameReceived.RemoveListener(id);
    });
    Frames(3);
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(frames, ElementsAre(1u, 2u, 3u)) << "the other listener keeps its frames";
}

TEST_F(CameraTest, OnlyAnOfferedConfigurationCanBecomeCurrent) {
    const XRCameraConfiguration small{640, 480, 30}, large{1280, 960, 30};
    camera->SetConfigurations({small, large});
    EXPECT_THAT(manager->GetConfigurations(), ElementsAre(small, large)) << "in the order the camera reports";
    EXPECT_THROW(camera->SetCurrentConfiguration({800, 600, 30}), ArgumentError);
    // Offering configurations selects none of them, and the rejected one leaves the current
    // configuration unset.
    EXPECT_FALSE(camera->currentConfiguration());
    camera->SetCurrentConfiguration(large);
    EXPECT_EQ(camera->currentConfiguration(), large);
    camera->SetConfigurations({large, small}); // still offered
    EXPECT_EQ(camera->currentConfiguration(), large);
    camera->SetConfigurations({small});
    EXPECT_FALSE(camera->currentConfiguration()) << "no longer offered";
}

} // namespace
