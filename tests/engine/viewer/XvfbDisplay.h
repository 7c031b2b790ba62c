#pragma once

#include <string>

namespace ViewerTest {

// A display for windows in tests: a private Xvfb started once per process (on a display number it picks
// itself, listening on no TCP port) and DISPLAY pointed at it; where there is no Xvfb, the DISPLAY the test
// was started with. False with the reason when there is neither. The server ends with the process.
bool EnsureDisplay(std::string& why);

// Keeps the OpenGL driver's libraries loaded until the process ends, so that leak reports can name them
// (LeakSuppressions.cpp). Called by EnsureDisplay.
void KeepGraphicsLibrariesLoaded();

} // namespace ViewerTest
