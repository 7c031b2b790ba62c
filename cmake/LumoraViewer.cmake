# The desktop viewer's option and packages. ON by default where GLFW, Dear ImGui (with its backend sources),
# OpenGL and libpng are installed (scripts/setup installs them); scripts/test asks for it explicitly, so a
# machine without them fails there instead of skipping the viewer quietly.
set(LUMORA_IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends CACHE PATH
    "Folder holding imgui_impl_glfw.cpp and imgui_impl_opengl3.cpp (Debian's libimgui-dev ships them there)")

find_package(glfw3 3.3 QUIET)
find_package(OpenGL QUIET COMPONENTS OpenGL)
find_package(PNG QUIET)
pkg_check_modules(IMGUI QUIET IMPORTED_TARGET imgui)
if(glfw3_FOUND AND OpenGL_OpenGL_FOUND AND PNG_FOUND AND IMGUI_FOUND
   AND EXISTS ${LUMORA_IMGUI_BACKENDS}/imgui_impl_glfw.cpp AND EXISTS ${LUMORA_IMGUI_BACKENDS}/imgui_impl_opengl3.cpp)
    set(_viewer_default ON)
else()
    set(_viewer_default OFF)
endif()
option(LUMORA_BUILD_VIEWER "Build the desktop viewer (GLFW, OpenGL, Dear ImGui)" ${_viewer_default})

if(LUMORA_BUILD_VIEWER)
    set(_missing "")
    if(NOT glfw3_FOUND)
        list(APPEND _missing libglfw3-dev)
    endif()
    if(NOT OpenGL_OpenGL_FOUND)
        list(APPEND _missing libgl-dev)
    endif()
    if(NOT PNG_FOUND)
        list(APPEND _missing libpng-dev)
    endif()
    if(NOT IMGUI_FOUND OR NOT EXISTS ${LUMORA_IMGUI_BACKENDS}/imgui_impl_glfw.cpp)
        list(APPEND _missing libimgui-dev)
    endif()
    if(_missing)
        message(FATAL_ERROR "LUMORA_BUILD_VIEWER is ON but ${_missing} is missing: run scripts/setup, or configure "
                            "with -DLUMORA_BUILD_VIEWER=OFF")
    endif()
endif()
