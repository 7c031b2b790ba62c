# Precompiled headers. Most of a translation unit's parse time here is the standard library, fmt and
# nlohmann/json (and gtest/gmock in the tests); each set is compiled once and reused by every target:
#   lumora_pch       the standard headers, fmt, json: every target that calls lumora_target_defaults
#   lumora_test_pch  the same plus gtest and gmock: every lumora_add_test executable (tests/support)
# New targets get them with no edit of their own. A precompiled header only holds third-party and standard
# headers, never ours, so the layer checks and the header-alone builds (tests/layers) see what they saw.
# GCC only: it falls back to the plain headers, with a -Winvalid-pch warning, when a target's flags do not
# match (clang would stop with an error instead, so the fuzz build does without).
# Configure with -DLUMORA_PCH=OFF to check that a source includes everything it uses.
include_guard(GLOBAL)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(_pch_default ON)
else()
    set(_pch_default OFF)
endif()
option(LUMORA_PCH "Precompiled standard and third-party headers (GCC)" ${_pch_default})

set(LUMORA_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdlib>
    <cstring> <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <sstream> <stdexcept> <string> <string_view> <thread> <unordered_map> <utility> <vector>
    <fmt/format.h> <nlohmann/json.hpp>)
set(LUMORA_TEST_PCH_HEADERS ${LUMORA_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# lumora_pch_target(<name> <headers-var> <libs...>): an object library that only builds the precompiled
# header. Its compile definitions must be a subset of every reuser's (GCC refuses a header built with a
# macro the user lacks): it links only what every reuser links too.
function(lumora_pch_target name headers)
    if(NOT LUMORA_PCH)
        return()
    endif()
    set(source ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// Only the precompiled header is built from this target.\n")
    endif()
    add_library(${name} OBJECT ${source})
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_compile_options(${name} PRIVATE ${LUMORA_WARNING_FLAGS})
    target_precompile_headers(${name} PRIVATE ${${headers}})
endfunction()

# Makes <target> use the precompiled header of <pch>; nothing without LUMORA_PCH.
function(lumora_use_pch target pch)
    if(LUMORA_PCH AND NOT target STREQUAL pch)
        set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${pch})
    endif()
endfunction()

lumora_pch_target(lumora_pch LUMORA_PCH_HEADERS fmt::fmt nlohmann_json::nlohmann_json)
