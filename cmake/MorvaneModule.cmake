# morvane_module(NAME [DEPENDS module...] [LIBRARIES target...])
# Builds every source file of the calling folder into the static library morvane_NAME, linked
# with the platform layer, the named modules and the named outside libraries.
function(morvane_module name)
    cmake_parse_arguments(MODULE "" "" "DEPENDS;LIBRARIES" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(morvane_${name} STATIC ${sources})
    target_link_libraries(morvane_${name} PUBLIC morvane_platform ${MODULE_LIBRARIES})
    foreach(dependency ${MODULE_DEPENDS})
        target_link_libraries(morvane_${name} PUBLIC morvane_${dependency})
    endforeach()
    target_precompile_headers(morvane_${name} REUSE_FROM morvane_platform)
    set_property(GLOBAL APPEND PROPERTY MORVANE_MODULES morvane_${name})
endfunction()
