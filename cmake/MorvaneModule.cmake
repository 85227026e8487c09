include(${CMAKE_CURRENT_LIST_DIR}/MorvaneFileList.cmake)

# morvane_module(NAME [DEPENDS module...] [LIBRARIES target...])
# Builds every source file of the calling folder into the static library morvane_NAME, linked
# with the platform layer, the named modules and the named outside libraries. A folder without
# sources yet gives an interface library, so that other modules can already name it.
function(morvane_module name)
    cmake_parse_arguments(MODULE "" "" "DEPENDS;LIBRARIES" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(libraries morvane_platform ${MODULE_LIBRARIES})
    foreach(dependency ${MODULE_DEPENDS})
        list(APPEND libraries morvane_${dependency})
    endforeach()
    morvane_watch_file_list(morvane_${name} ${sources} ${headers})
    if(sources)
        add_library(morvane_${name} STATIC ${sources} ${headers})
        target_link_libraries(morvane_${name} PUBLIC ${libraries})
        if(MORVANE_PRECOMPILED_HEADERS)
            target_precompile_headers(morvane_${name} REUSE_FROM morvane_platform)
        endif()
        # Record folders refer to each other (a text overlay holds a foreground mask that holds
        # text colours): the linker must pass such a cycle of libraries several times.
        set_property(TARGET morvane_${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
    else()
        add_library(morvane_${name} INTERFACE ${headers})
        target_link_libraries(morvane_${name} INTERFACE ${libraries})
    endif()
    set_property(GLOBAL APPEND PROPERTY MORVANE_MODULES morvane_${name})
endfunction()
