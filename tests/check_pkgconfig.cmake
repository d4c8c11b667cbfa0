# Installs the built tree into a fresh prefix, moves that prefix elsewhere,
# builds the smallest host with the flags pkg-config gives for the library
# (userctrl, or userctrl-qt6 for the Qt 6 build) from the moved prefix, and
# runs it offscreen against the moved library.
#
# Expects BUILD_DIR, CONFIG, WORK_DIR, CONSUMER_SOURCE, CXX_COMPILER,
# CXX_FLAGS, LINKER_FLAGS, LIBRARY_NAME and the install directories LIBDIR and
# INCLUDEDIR (relative to the prefix).

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installsupport.cmake)

find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
    message(STATUS "skipped: pkg-config is not installed")
    return()
endif()

set(installed ${WORK_DIR}/installed)
set(moved ${WORK_DIR}/moved)
set(run_dir ${WORK_DIR}/run)
set(consumer ${WORK_DIR}/userctrl-minimal)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${run_dir})
install_into_fresh_prefix(${BUILD_DIR} ${CONFIG} ${installed})
file(RENAME ${installed} ${moved})

set(ENV{PKG_CONFIG_PATH} ${moved}/${LIBDIR}/pkgconfig)
function(pkg_config output)
    execute_process(COMMAND ${PKG_CONFIG} ${ARGN} ${LIBRARY_NAME} RESULT_VARIABLE result
        OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pkg-config ${ARGN} ${LIBRARY_NAME} failed (${result}):\n${err}")
    endif()
    set(${output} "${out}" PARENT_SCOPE)
endfunction()

# The paths come from where the file is now, not from where it was installed.
pkg_config(flags --cflags --libs)
if(flags MATCHES "${installed}")
    message(FATAL_ERROR "pkg-config still names the prefix installed into: ${flags}")
endif()
foreach(row "includedir;${INCLUDEDIR}/${LIBRARY_NAME};-I" "libdir;${LIBDIR};-L")
    list(GET row 0 variable)
    list(GET row 1 expected)
    list(GET row 2 option)
    pkg_config(value --variable=${variable})
    file(REAL_PATH ${value} value_real)
    file(REAL_PATH ${moved}/${expected} expected_real)
    if(NOT value_real STREQUAL expected_real)
        message(FATAL_ERROR "${variable} is ${value}, not in the moved prefix ${moved}")
    endif()
    string(FIND " ${flags} " " ${option}${value} " at)
    if(at EQUAL -1)
        message(FATAL_ERROR "'${flags}' lacks ${option}${value}")
    endif()
endforeach()
if(NOT " ${flags} " MATCHES " -l${LIBRARY_NAME} ")
    message(FATAL_ERROR "'${flags}' does not link -l${LIBRARY_NAME}")
endif()

separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
run(${CXX_COMPILER} ${cxx_flags} ${CONSUMER_SOURCE} -o ${consumer} ${flags} ${linker_flags})

# Nothing tells the host where the library is but the library path.
set(library_path LD_LIBRARY_PATH=${moved}/${LIBDIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${library_path} ldd ${consumer}
    OUTPUT_VARIABLE linked RESULT_VARIABLE result)
string(REPLACE "." "\\." soname_pattern "lib${LIBRARY_NAME}.so.1")
if(NOT result EQUAL 0 OR NOT linked MATCHES "${soname_pattern} => ${moved}/${LIBDIR}/${soname_pattern} ")
    message(FATAL_ERROR "the consumer does not load the moved library:\n${linked}")
endif()
run_consumer(${consumer} ${run_dir} ${library_path})
message(STATUS "a host built with pkg-config runs from the moved prefix ${moved}")
