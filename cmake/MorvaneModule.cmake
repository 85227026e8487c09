include(${CMAKE_CURRENT_LIST_DIR}/MorvaneFileList.cmake)

# morvane_module(NAME [FOLDERS folder...] [DEPENDS module...] [LIBRARIES target...])
# Builds every source file of the calling folder (and of the FOLDERS, relative to src/) into the
# library morvane_NAME (static; shared in sanitizer builds), linked with the platform layer, the
# named modules and the named outside libraries. Sub-folders with a CMakeLists.txt of their own
# are libraries of their own.
# A folder without sources yet gives an interface library, so that other modules can already
# name it. The DEPENDS lists must equal what the files include (scripts/check-layers).
# Shared or static, a library's sources compile with one command line, so that the compiler cache
# serves the sanitizer builds from either: no export symbol, and no -fPIC of the shared kind (Qt's
# interface already asks every user for -fPIC).
function(morvane_library_properties target)
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "" POSITION_INDEPENDENT_CODE OFF)
endfunction()

function(morvane_module name)
    cmake_parse_arguments(MODULE "" "" "FOLDERS;DEPENDS;LIBRARIES" ${ARGN})
    set(sources)
    set(headers)
    foreach(folder ${CMAKE_CURRENT_SOURCE_DIR} ${MODULE_FOLDERS})
        cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY ${CMAKE_SOURCE_DIR}/src)
        file(GLOB folder_sources CONFIGURE_DEPENDS ${folder}/*.cpp)
        file(GLOB folder_headers CONFIGURE_DEPENDS ${folder}/*.h)
        list(APPEND sources ${folder_sources})
        list(APPEND headers ${folder_headers})
    endforeach()
    set(libraries morvane_platform ${MODULE_LIBRARIES})
    foreach(dependency ${MODULE_DEPENDS})
        list(APPEND libraries morvane_${dependency})
    endforeach()
    morvane_watch_file_list(morvane_${name} ${sources} ${headers})
    if(sources)
        add_library(morvane_${name} ${MORVANE_LIBRARY_TYPE} ${sources} ${headers})
        morvane_library_properties(morvane_${name})
        target_link_libraries(morvane_${name} PUBLIC ${libraries})
        if(MORVANE_PRECOMPILED_HEADERS)
            target_precompile_headers(morvane_${name} REUSE_FROM morvane_platform)
        endif()
    else()
        add_library(morvane_${name} INTERFACE ${headers})
        target_link_libraries(morvane_${name} INTERFACE ${libraries})
    endif()
    set_property(GLOBAL APPEND PROPERTY MORVANE_MODULES morvane_${name})
endfunction()
