# Compiles every header of the project on its own, twice in one unit: a header that builds only
# because another was included before it (as happens inside the unity batches of the test
# presets) fails here, and so does one without an include guard. Nothing is linked.
#
#     vemra_add_header_check(FOLDERS <folders...> LIBS <targets...> [DEFINITIONS <defs...>])
#
# FOLDERS are searched for *.h below the source root; LIBS give the include folders and
# definitions the headers need (Qt, hwloc, GoogleTest...), as they do for the code using them;
# DEFINITIONS are those that the targets including a header set themselves.
function(vemra_add_header_check)
    cmake_parse_arguments(ARG "" "" "FOLDERS;LIBS;DEFINITIONS" ${ARGN})
    set(globs "")
    foreach(folder IN LISTS ARG_FOLDERS)
        list(APPEND globs "${PROJECT_SOURCE_DIR}/${folder}/*.h")
    endforeach()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" ${globs})
    list(SORT headers)

    set(units "")
    foreach(header IN LISTS headers)
        set(unit "${PROJECT_BINARY_DIR}/header-check/${header}.cpp")
        # Written only when its text changes, so a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT "${unit}"
            CONTENT "#include \"${header}\"\n#include \"${header}\"\n" @ONLY)
        list(APPEND units "${unit}")
    endforeach()

    add_library(vemra_header_check OBJECT ${units})
    target_link_libraries(vemra_header_check PRIVATE ${ARG_LIBS} vemra_build_flags)
    target_compile_definitions(vemra_header_check PRIVATE ${ARG_DEFINITIONS})
    # Each unit stands alone (no batches), and holds no class for moc or form for uic.
    set_target_properties(vemra_header_check PROPERTIES
        UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    list(LENGTH headers count)
    message(STATUS "Header check: ${count} headers, each compiled on its own")
endfunction()
