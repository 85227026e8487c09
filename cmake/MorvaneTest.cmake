include(${CMAKE_CURRENT_LIST_DIR}/MorvaneFileList.cmake)
include(CheckLinkerFlag)

# The test programs are many, and each links much of the editor's static libraries: gold (part of
# binutils, like the default linker) links them about five times faster.
check_linker_flag(CXX -fuse-ld=gold MORVANE_TEST_GOLD_LINKER)

# Every test program with the programs its tests start: the sanitizer builds build only these.
add_custom_target(morvane_tests)

# morvane_test(NAME [DEPENDS module...] [SUPPORT part...] [LIBRARIES target...])
# Called from tests/<folder>/CMakeLists.txt, which the top list includes (so that every program
# lands beside the editor's and every test runs from the build folder). Builds the test program
# test_NAME from every source file of the calling folder and of its sub-folders that have no
# CMakeLists.txt of their own, but those a part of the test support builds. The program links the
# library morvane_NAME when there is one (the library under test, with its own dependencies), the
# named modules that its tests include beyond it, the test support (morvane_test_support and the
# named parts morvane_test_support_PART) and the named outside libraries. Each test of the program
# is one CTest test.
function(morvane_test name)
    cmake_parse_arguments(TEST "" "" "DEPENDS;SUPPORT;LIBRARIES" ${ARGN})
    set(folder ${CMAKE_CURRENT_LIST_DIR})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
    file(GLOB_RECURSE programs CONFIGURE_DEPENDS ${folder}/*/CMakeLists.txt)
    foreach(program ${programs})
        get_filename_component(programFolder ${program} DIRECTORY)
        list(FILTER sources EXCLUDE REGEX "^${programFolder}/")
    endforeach()
    # Sources that a part of the test support builds (tests/support/CMakeLists.txt).
    get_property(support GLOBAL PROPERTY MORVANE_TEST_SUPPORT_SOURCES)
    if(support)
        list(REMOVE_ITEM sources ${support})
    endif()
    set(libraries morvane_test_support)
    foreach(part ${TEST_SUPPORT})
        list(APPEND libraries morvane_test_support_${part})
    endforeach()
    if(TARGET morvane_${name})
        list(APPEND libraries morvane_${name})
    endif()
    foreach(dependency ${TEST_DEPENDS})
        list(APPEND libraries morvane_${dependency})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY MORVANE_TEST_SOURCES ${sources})
    add_executable(test_${name} ${sources})
    add_dependencies(morvane_tests test_${name})
    morvane_watch_file_list(test_${name} ${sources})
    target_link_libraries(test_${name} PRIVATE ${libraries} ${TEST_LIBRARIES})
    if(MORVANE_TEST_GOLD_LINKER)
        target_link_options(test_${name} PRIVATE -fuse-ld=gold)
    endif()
    if(MORVANE_PRECOMPILED_HEADERS)
        target_precompile_headers(test_${name} REUSE_FROM morvane_platform)
    endif()
    # Value-parameterized tests keep the names their instantiations give them ("…/PipeWire"), so
    # that lists of test names (the serial tests, the sanitizer runs' exclusions) can name them.
    gtest_discover_tests(test_${name}
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# morvane_check_test_sources(FOLDER...)
# Fails when a test source under tests/ (but the named folders) belongs to no test program: a
# folder without a CMakeLists.txt of its own whose parents have none either is built by no one.
function(morvane_check_test_sources)
    set(patterns)
    foreach(folder ${ARGN})
        list(APPEND patterns "^${CMAKE_SOURCE_DIR}/tests/${folder}/")
    endforeach()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
    foreach(pattern ${patterns})
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
    get_property(built GLOBAL PROPERTY MORVANE_TEST_SOURCES)
    get_property(support GLOBAL PROPERTY MORVANE_TEST_SUPPORT_SOURCES)
    list(REMOVE_ITEM sources ${built} ${support})
    if(sources)
        list(JOIN sources "\n  " listing)
        message(FATAL_ERROR "Test sources in no test program (give their folder a CMakeLists.txt "
                            "with morvane_test()):\n  ${listing}")
    endif()
endfunction()
