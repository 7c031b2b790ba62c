// A left click in the window, sent through the X server as a user's would be, presses what lies under the
// pointer: the viewer reads GLFW's mouse state, casts the ray and hands it to the pointer.
#include "ViewerFixture.h"

#include "device_components/Clickable.h"
#include "device_components/DeviceComponentTypes.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

// The test's own connection to the viewer's display: moves the pointer and sends button events to the
// window of a title, as the server does for a real mouse.
class XPointer {
public:
    ~XPointer() {
        if (_display)
            XCloseDisplay(_display);
    }
    // On the display the viewer opened its window on (DISPLAY, once the fixture has set it).
    bool FindWindow(const std::string& title) {
        _display = XOpenDisplay(std::getenv("DISPLAY"));
        if (!_display)
            return false;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(_display, DefaultRootWindow(_display), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && !_window; ++i) {
            char* name = nullptr;
            if (XFetchName(_display, children[i], &name) && name && title == name)
                _window = children[i];
            if (name)
                XFree(name);
        }
        if (children)
            XFree(children);
        return _window != 0;
    }
    // Button 1 down, or up, at (x, y) of the window; both are in the server before this returns.
    void Button(bool down, int x, int y) {
        XWarpPointer(_display, None, _window, 0, 0, 0, 0, x, y);
        XEvent event{};
        event.xbutton.type = down ? ButtonPress : ButtonRelease;
        event.xbutton.display = _display;
        event.xbutton.window = _window;
        event.xbutton.root = DefaultRootWindow(_display);
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        XSendEvent(_display, _window, True, down ? ButtonPressMask : ButtonReleaseMask, &event);
        XSync(_display, False);
    }

private:
    Display* _display = nullptr;
    Window _window = 0;
};

class ViewerClick : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        if (IsSkipped())
            return;
        Nubix::Example::RegisterDeviceComponentTypes();
        Engine::PhysicsWorld::Install(runtime);
        viewer->camera().LookAt(scene(), {0, 0, -2}, {0, 0, 0});
        auto& button = scene().CreateObject("Button");
        button.transform().SetLocalScale({0.3f, 0.3f, 0.3f});
        button.AddComponent<Engine::BoxCollider>();
        clickable = &button.AddComponent<Nubix::Example::Clickable>();
        clickable->MouseDown.AddListener([this] { ++downs; });
        clickable->MouseUp.AddListener([this] { ++clicks; });
        Frame(); // drawn once: the window and the collider are in place
        ASSERT_TRUE(pointer.FindWindow(viewer->options().title))
            << "no window \"" << viewer->options().title << "\"";
    }

    // Where a world point shows in the window, in its pixels.
    std::pair<int, int> WindowPoint(const Engine::Vector3& world) {
        const auto at = viewer->camera().WorldToScreen(scene(), world, static_cast<float>(viewer->width()),
                                                       static_cast<float>(viewer->height()));
        EXPECT_TRUE(at.has_value());
        return at ? std::make_pair(static_cast<int>(at->x), static_cast<int>(at->y)) : std::make_pair(0, 0);
    }

    // Frames until `done` holds, a few at most: the X server hands the events on as it gets to them.
    bool FramesUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 50 && !done(); ++i)
            Frame();
        return done();
    }

    XPointer pointer;
    Nubix::Example::Clickable* clickable = nullptr;
    int downs = 0;
    int clicks = 0;
};

TEST_F(ViewerClick, ALeftClickOnAClickablePressesIt) {
    const auto [x, y] = WindowPoint({0, 0, 0});
    pointer.Button(true, x, y);
    ASSERT_TRUE(FramesUntil([&] { return downs == 1; })) << "no MouseDown from a press over the button";
    EXPECT_EQ(clicks, 0) << "still held";
    pointer.Button(false, x, y);
    ASSERT_TRUE(FramesUntil([&] { return clicks == 1; })) << "no MouseUp from the release over it";
    EXPECT_EQ(downs, 1);
}

TEST_F(ViewerClick, AClickQuickerThanAFrameStillPresses) {
    // Down and up before the viewer next reads the mouse, as a quick click at a low frame rate.
    const auto [x, y] = WindowPoint({0, 0, 0});
    pointer.Button(true, x, y);
    pointer.Button(false, x, y);
    ASSERT_TRUE(FramesUntil([&] { return clicks == 1; })) << "the click was lost between two frames";
    EXPECT_EQ(downs, 1);
}

} // namespace
