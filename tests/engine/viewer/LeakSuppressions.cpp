// The OpenGL driver (Mesa) and the X libraries keep allocations for the life of the process and unload the
// driver at exit, so LeakSanitizer sees them as leaks from an unknown module. The test keeps those libraries
// loaded (KeepGraphicsLibrariesLoaded) so their frames can be named here; leaks through the project's own
// code still fail the test.
#include "XvfbDisplay.h"

#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libGLdispatch.so\n"
           "leak:libX11.so\n"
           "leak:libX11-xcb.so\n"
           "leak:libxcb.so\n"
           "leak:libLLVM\n";
}

namespace ViewerTest {

void KeepGraphicsLibrariesLoaded() {
    for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                "libGL.so.1", "libX11-xcb.so.1", "libX11.so.6"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
}

} // namespace ViewerTest
