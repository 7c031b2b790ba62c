# Warnings and sanitizers for every project target: call lumora_target_defaults(<target>).
set(LUMORA_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow)
# In a unity batch every source is an included file, so GCC takes a class of one source that uses that
# source's anonymous namespace for a header's class shared between files, which it is not.
if(LUMORA_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND LUMORA_WARNING_FLAGS -Wno-subobject-linkage)
endif()
if(LUMORA_WARNINGS_AS_ERRORS)
    list(APPEND LUMORA_WARNING_FLAGS -Werror)
    # A precompiled header that does not fit a target's flags is only slower, never an error.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND LUMORA_WARNING_FLAGS -Wno-error=invalid-pch)
        # GCC 12's flow-based bounds checks misfire inside inlined std::string code (operator+ chains) at -O2;
        # they stay visible as warnings but cannot fail a build on library code we do not own.
        if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
            list(APPEND LUMORA_WARNING_FLAGS -Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=restrict)
        endif()
    endif()
endif()

# lld links the test binaries (tens of MB of debug and sanitizer code each) two to three times faster than
# the default linker: a fifth of a sanitizer build's time went to linking. The clang fuzz build keeps its own.
option(LUMORA_USE_LLD "Link with lld when the compiler is GCC and lld is installed" ON)
if(LUMORA_USE_LLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld LUMORA_HAVE_LLD)
    if(LUMORA_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# The fuzz build instruments every target for libFuzzer's coverage, under address and undefined.
if(LUMORA_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "LUMORA_BUILD_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    if(NOT LUMORA_SANITIZE)
        set(LUMORA_SANITIZE "address,undefined")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(LUMORA_SANITIZE)
    string(REPLACE "," ";" _sanitizers "${LUMORA_SANITIZE}")
    foreach(_s IN LISTS _sanitizers)
        if(NOT _s MATCHES "^(address|undefined|thread)$")
            message(FATAL_ERROR "LUMORA_SANITIZE: unknown sanitizer '${_s}' (use address, undefined, thread)")
        endif()
    endforeach()
    # float-cast-overflow is not part of "undefined" but is the same class of fault (1e300 s as a duration).
    if("undefined" IN_LIST _sanitizers)
        list(APPEND _sanitizers float-cast-overflow)
    endif()
    string(REPLACE ";" "," _san_list "${_sanitizers}")
    add_compile_options(-fsanitize=${_san_list} -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=${_san_list})
endif()

# Also the shared precompiled header (cmake/LumoraPch.cmake).
function(lumora_target_defaults target)
    target_compile_options(${target} PRIVATE ${LUMORA_WARNING_FLAGS})
    lumora_use_pch(${target} lumora_pch)
endfunction()
