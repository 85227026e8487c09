# Fails when a name of the serial test list (one a line in NAMES_FILE) is no test of the build in
# BUILD_DIR: set_tests_properties passes over names that match nothing, and a misspelt or renamed
# test would then run beside the others without a word.
# cmake -DCTEST=… -DBUILD_DIR=… -DNAMES_FILE=… -P CheckSerialTests.cmake
execute_process(COMMAND ${CTEST} -N -L alone WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest -N failed")
endif()
file(STRINGS ${NAMES_FILE} names)
set(missing)
foreach(name ${names})
    string(FIND "${listing}" ": ${name}\n" at)
    if(at EQUAL -1)
        list(APPEND missing ${name})
    endif()
endforeach()
if(missing)
    list(JOIN missing "\n  " shown)
    message(FATAL_ERROR "Serial tests that are no test of the build:\n  ${shown}")
endif()
