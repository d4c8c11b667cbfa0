# Records the binary interface of a built libuserctrl with abidw and compares
# it with the committed baseline with abidiff, or writes the baseline.
#
# Expects LIBRARY, BASELINE, SUPPRESSIONS, WORK_DIR and MODE:
#   MODE=update   write the interface of LIBRARY to BASELINE, unless BASELINE
#                 exists and the change is incompatible (a new SONAME has a
#                 new baseline file);
#   MODE=same     fail unless LIBRARY has exactly the interface of BASELINE;
#   MODE=incompatible  fail unless abidiff reports an incompatible change of
#                 LIBRARY's interface, in a report that matches every regular
#                 expression in the list REPORT.
# WORK_DIR receives the interface of LIBRARY and abidiff's report.

cmake_minimum_required(VERSION 3.25)

find_program(ABIDW abidw)
find_program(ABIDIFF abidiff)
if(NOT ABIDW OR NOT ABIDIFF)
    message(STATUS "skipped: abidw and abidiff are not installed (Debian: apt-get install abigail-tools)")
    return()
endif()

find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} --section-headers ${LIBRARY} OUTPUT_VARIABLE sections
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot read ${LIBRARY}")
endif()
if(NOT sections MATCHES "\\.debug_info")
    message(STATUS "skipped: ${LIBRARY} has no debug information; the ABI check needs a build "
                   "with -g (RelWithDebInfo, Debug)")
    return()
endif()

# Only what a host can reach through the exported symbols is recorded, without
# file paths, source locations or the libraries linked, so that the record
# does not depend on where the tree is checked out, on the build type or on
# comments moving lines. The suppressions drop their symbols while recording;
# abidiff then compares two records that lack them. (Given to abidiff as
# well, they would also hide changes of the pure virtual operations, which
# have no symbols of their own.)
set(abidw_options --exported-interfaces-only --no-corpus-path --no-comp-dir-path --no-show-locs
                  --short-locs --no-elf-needed --type-id-style hash --suppressions ${SUPPRESSIONS})

get_filename_component(name ${LIBRARY} NAME)
file(MAKE_DIRECTORY ${WORK_DIR})
set(current ${WORK_DIR}/${name}.abi)
set(report_file ${WORK_DIR}/${name}.abidiff)
execute_process(COMMAND ${ABIDW} ${abidw_options} --out-file ${current} ${LIBRARY}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "abidw failed (${result}) on ${LIBRARY}")
endif()

if(NOT EXISTS ${BASELINE})
    if(MODE STREQUAL "update")
        file(COPY_FILE ${current} ${BASELINE})
        message(STATUS "recorded the interface of ${LIBRARY} in the new baseline ${BASELINE}")
        # The baselines of earlier SONAMEs stay in git's history, not in the checks.
        get_filename_component(baseline_dir ${BASELINE} DIRECTORY)
        file(GLOB baselines ${baseline_dir}/libuserctrl.so.*.abi)
        list(REMOVE_ITEM baselines ${BASELINE})
        foreach(old IN LISTS baselines)
            message(STATUS "removing ${old}, the baseline of an earlier SONAME")
            file(REMOVE ${old})
        endforeach()
        return()
    endif()
    message(FATAL_ERROR "there is no baseline ${BASELINE} for this SONAME; after an intended "
                        "change of the interface, record it with scripts/update-abi.sh")
endif()
execute_process(COMMAND ${ABIDIFF} ${BASELINE} ${current}
    RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
file(WRITE ${report_file} "${report}")

# abidiff's exit status is a bit field: 1 error, 2 usage error, 4 the
# interfaces differ, 8 some difference is incompatible.
math(EXPR failure "${result} & 3")
if(NOT failure EQUAL 0)
    message(FATAL_ERROR "abidiff failed (${result}):\n${report}")
endif()
math(EXPR incompatible_bit "${result} & 8")
if(MODE STREQUAL "update")
    if(result EQUAL 0)
        message(STATUS "the interface of ${LIBRARY} is the one in ${BASELINE}; left as it is")
    elseif(NOT incompatible_bit EQUAL 0)
        message(FATAL_ERROR "${report}\nThis change breaks hosts built against ${BASELINE}: "
                            "raise the major version (the SONAME) first; the new SONAME gets "
                            "a baseline of its own.")
    else()
        file(COPY_FILE ${current} ${BASELINE})
        message(STATUS "${report}\nrecorded this compatible change in ${BASELINE}")
    endif()
elseif(MODE STREQUAL "same")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the binary interface of ${LIBRARY} differs from ${BASELINE} "
                            "(abidiff ${result}):\n${report}\nRecord an intended change with "
                            "scripts/update-abi.sh, an incompatible one after raising the SONAME.")
    endif()
    message(STATUS "${LIBRARY} has the interface recorded in ${BASELINE}")
elseif(MODE STREQUAL "incompatible")
    if(incompatible_bit EQUAL 0)
        message(FATAL_ERROR "abidiff reports no incompatible change of ${LIBRARY} against "
                            "${BASELINE} (${result}):\n${report}")
    endif()
    foreach(expected IN LISTS REPORT)
        if(NOT report MATCHES "${expected}")
            message(FATAL_ERROR "the report lacks '${expected}':\n${report}")
        endif()
    endforeach()
    message(STATUS "abidiff reports the incompatible change (${result}):\n${report}")
else()
    message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
