# lumora_expose_headers(<target> <subdir>)
# <target> publishes only the headers under src/<subdir>, still written "<subdir>/X.h". Each target gets
# its own include root in the build tree holding one link, <build>/include/<target>/<subdir> -> src/<subdir>,
# and that root is its PUBLIC include folder. A target then sees its own headers and those of the targets it
# links, so a lower layer that includes a higher one fails to compile instead of building by accident.
function(lumora_expose_headers target subdir)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    set(link ${root}/${subdir})
    cmake_path(GET link PARENT_PATH parent)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${link})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${subdir} ${link} SYMBOLIC)
    endif()
    target_include_directories(${target} PUBLIC ${root})
endfunction()
