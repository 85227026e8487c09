# Sanitizer builds, one build folder each (scripts/test-sanitizers, scripts/fuzz):
#   MORVANE_SANITIZE=address,undefined   memory errors, leaks and undefined behaviour
#   MORVANE_SANITIZE=thread              data races between the engine's threads
# Every finding ends the process with an error, so that a finding fails its test.
set(MORVANE_SANITIZE "" CACHE STRING "Sanitizers for every target (-fsanitize=...), empty for none")
if(MORVANE_SANITIZE)
    # -O1 overrides the build type's level: instrumented code takes twice as long to compile at
    # -O3, and the sanitizers' checks dominate the run time anyway. Line tables only (-g1):
    # reports name files and lines at a fraction of the cost of full debug information. The
    # debug information names the source folder ".", so that ccache shares these compilations
    # between clones of the tree as it does the others.
    add_compile_options(-fsanitize=${MORVANE_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -O1 -g1
                        -fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
    # The editor's libraries are shared here: instrumented, each test program linked with its own
    # copy of them comes to half a gigabyte, and the sixty of them filled the disk. A shared
    # library records every library on its link line as needed, OpenCV's modules' own
    # dependencies too (GDAL among them, some hundred libraries): --as-needed keeps those its code
    # uses, which the dynamic linker would otherwise load and bind at every test's start.
    add_link_options(-fsanitize=${MORVANE_SANITIZE} LINKER:--as-needed)
    set(MORVANE_LIBRARY_TYPE SHARED)
else()
    set(MORVANE_LIBRARY_TYPE STATIC)
endif()

# libFuzzer builds of tests/fuzz (clang; scripts/fuzz): every library is instrumented for
# coverage, and the fuzz programs link libFuzzer's own main.
option(MORVANE_FUZZER "Build the programs of tests/fuzz as libFuzzer fuzzers (clang only)" OFF)
# clang 14 cannot assemble a coroutine that has both the coverage instrumentation and the
# function-type check's prologue data ("Cannot represent a difference across sections"): the
# fuzz builds leave that one check of -fsanitize=undefined out.
if(MORVANE_FUZZER)
    add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize=function)
endif()
