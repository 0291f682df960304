# Warning and hardening flags of the project, on one INTERFACE target instead of global
# settings. Every target that compiles code of ours links it privately:
#
#     target_link_libraries(<target> PRIVATE vemra_build_flags)
#
# vemra_check_build_flags() at the end of the top CMakeLists.txt stops the configuration
# when a target has been left without it.

# Position-independent executables everywhere; the check makes sure the toolchain can link
# them, so that POSITION_INDEPENDENT_CODE also adds -pie at the link (policy CMP0083).
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_library(vemra_build_flags INTERFACE)

target_compile_options(vemra_build_flags INTERFACE -Wall -Wextra)
# GCC 12 reports impossible overlapping copies inside std::string concatenation at -O2
# (GCC bug 105329); the warning says nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(vemra_build_flags INTERFACE -Wno-restrict)
endif()

# A unity build compiles each source as an included file, where GCC takes a fixture or helper
# type of an anonymous namespace used by a test class for a header's fault; in a unity unit it
# is none.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vemra_build_flags INTERFACE -Wno-subobject-linkage)
endif()

# The usual hardening of a release build: checked buffer functions (which need the
# optimiser, hence optimised builds only; undefined first in case the compiler already
# sets a level), stack canaries in functions with arrays, and a read-only relocation table
# bound at start-up.
set(vemra_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
target_compile_options(vemra_build_flags INTERFACE
    "$<${vemra_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    "$<${vemra_optimised}:-fstack-protector-strong>")
target_link_options(vemra_build_flags INTERFACE
    "$<${vemra_optimised}:LINKER:-z,relro,-z,now>")

# Every target the project defines, in every folder.
function(vemra_all_targets out)
    set(all "")
    set(directories "${PROJECT_SOURCE_DIR}")
    while(directories)
        list(POP_FRONT directories directory)
        get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
        get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND all ${targets})
    endwhile()
    set(${out} ${all} PARENT_SCOPE)
endfunction()

# Unity builds (CMAKE_UNITY_BUILD, used by the test presets to build faster) merge a target's
# sources into a few large units. The object libraries hold the timed loops, whose machine
# code the checks read and the benchmarks time: each stays compiled on its own, exactly as
# it ships.
function(vemra_keep_object_libraries_apart)
    vemra_all_targets(targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "OBJECT_LIBRARY")
            set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
        endif()
    endforeach()
endfunction()

# Stops, naming them, when targets of the project compile code without the flags.
function(vemra_check_build_flags)
    set(missing "")
    vemra_all_targets(targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        # Qt's generated resource objects hold no code of ours.
        get_target_property(qt_resource ${target} _qt_resource_name)
        if(qt_resource)
            continue()
        endif()
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            get_target_property(libraries ${target} LINK_LIBRARIES)
            if(NOT "vemra_build_flags" IN_LIST libraries)
                list(APPEND missing ${target})
            endif()
        endif()
    endforeach()
    if(missing)
        list(JOIN missing ", " names)
        message(FATAL_ERROR "Targets without the project's warning and hardening flags: ${names}. "
            "Add: target_link_libraries(<target> PRIVATE vemra_build_flags)")
    endif()
endfunction()

# vemra_whole_archive(<name> <archive>): <name> links <archive> whole. The tests, commands and
# tabs register themselves from files of their own that nothing calls, and a plain link of a
# static archive leaves such files out; every user links <name>, never <archive> itself.
function(vemra_whole_archive name archive)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${archive}>")
endfunction()
