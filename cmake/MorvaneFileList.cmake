# morvane_watch_file_list(TARGET FILES...)
# moc's step of a target runs again only when a file it read before changes (the step's
# dependency file lists them), so a header added to a folder of an existing build would get no
# meta-object code. CMake names every file it reads among those dependencies: writing the
# target's file list into a file that CMake reads (rewritten only when the list changes) makes
# moc's step run again exactly when a file appears or goes.
function(morvane_watch_file_list target)
    string(REPLACE ";" "\n# " listing "${ARGN}")
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.cmake)
    file(CONFIGURE OUTPUT ${list_file} CONTENT "# ${listing}\n")
    include(${list_file})
endfunction()
