# Installs the built tree into a fresh prefix, checks what lands there, then
# builds the consumer project against the installed package and runs it.
#
# Expects BUILD_DIR, CONFIG, WORK_DIR, CONSUMER_SOURCE_DIR, GENERATOR,
# CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS, QT_MAJOR and QT_DIR (the Qt package
# built against), the names PACKAGE_NAME, LIBRARY_NAME and HOST_NAME, and the
# install directories BINDIR, LIBDIR and INCLUDEDIR (relative to the prefix).

include(${CMAKE_CURRENT_LIST_DIR}/installsupport.cmake)

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer-build)
set(run_dir ${WORK_DIR}/run)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${run_dir})

install_into_fresh_prefix(${BUILD_DIR} ${CONFIG} ${prefix})

# The library carries its major version as SONAME, with both links beside it.
set(library ${prefix}/${LIBDIR}/lib${LIBRARY_NAME}.so)
foreach(file ${library} ${library}.1)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "${file} is not installed")
    endif()
endforeach()
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${library}.1 OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
string(REPLACE "." "\\." soname_pattern "lib${LIBRARY_NAME}.so.1")
if(NOT result EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[${soname_pattern}\\]")
    message(FATAL_ERROR "the SONAME of the installed library is not lib${LIBRARY_NAME}.so.1:\n${dynamic}")
endif()
# It links the Qt Core it was built for, and no other; the sample host tells
# the majors apart by that entry.
foreach(major 5 6)
    string(REGEX MATCH "\\(NEEDED\\)[^\n]*\\[libQt${major}Core\\.so" needs "${dynamic}")
    if(major EQUAL QT_MAJOR AND NOT needs)
        message(FATAL_ERROR "the library does not need libQt${major}Core:\n${dynamic}")
    elseif(NOT major EQUAL QT_MAJOR AND needs)
        message(FATAL_ERROR "the Qt ${QT_MAJOR} library needs libQt${major}Core:\n${dynamic}")
    endif()
endforeach()

# Only the public header is installed.
file(GLOB_RECURSE headers RELATIVE ${prefix}/${INCLUDEDIR} ${prefix}/${INCLUDEDIR}/*)
if(NOT headers STREQUAL "${LIBRARY_NAME}/iuserctrl.h")
    message(FATAL_ERROR "installed include directory holds '${headers}', not only iuserctrl.h")
endif()

# The exported target hands its include directory to hosts but keeps the
# object library and OpenSSL to itself.
set(package_dir ${prefix}/${LIBDIR}/cmake/${PACKAGE_NAME})
file(READ ${package_dir}/${PACKAGE_NAME}Targets.cmake targets)
if(targets MATCHES "userctrl_obj|OpenSSL")
    message(FATAL_ERROR "the exported target leaks a private dependency:\n${targets}")
endif()
if(NOT targets MATCHES "INTERFACE_INCLUDE_DIRECTORIES \"\\\${_IMPORT_PREFIX}/${INCLUDEDIR}/${LIBRARY_NAME}\"")
    message(FATAL_ERROR "the exported target lacks the installed include directory:\n${targets}")
endif()

# Any 1.x request up to the installed version is accepted, other majors are not.
function(check_version requested expected)
    set(PACKAGE_FIND_VERSION ${requested})
    string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR ${requested})
    include(${package_dir}/${PACKAGE_NAME}ConfigVersion.cmake)
    if(NOT PACKAGE_VERSION_COMPATIBLE STREQUAL expected)
        message(FATAL_ERROR "version ${requested} requested: compatible is "
                            "'${PACKAGE_VERSION_COMPATIBLE}', expected ${expected}")
    endif()
endfunction()
foreach(row "1;TRUE" "1.0.0;TRUE" "0.9;FALSE" "1.1;FALSE" "2;FALSE")
    check_version(${row})
endforeach()

run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${consumer_build} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_CXX_FLAGS=${CXX_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}
    -DQt${QT_MAJOR}_DIR=${QT_DIR} -DUSERCTRL_PACKAGE=${PACKAGE_NAME})
# The package must come from the fresh prefix, not from an installation elsewhere.
file(STRINGS ${consumer_build}/CMakeCache.txt found_dir REGEX "^${PACKAGE_NAME}_DIR:")
file(REAL_PATH ${package_dir} expected_dir)
if(NOT found_dir MATCHES "=${expected_dir}$")
    message(FATAL_ERROR "the consumer found the package elsewhere: ${found_dir}")
endif()
run(${CMAKE_COMMAND} --build ${consumer_build} --config ${CONFIG})

find_program(consumer userctrl-consumer PATHS ${consumer_build} ${consumer_build}/${CONFIG}
             NO_DEFAULT_PATH REQUIRED)
run_consumer(${consumer} ${run_dir})

# The installed sample host finds the installed library from its own bindir.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
    ${prefix}/${BINDIR}/${HOST_NAME} --check-plugin
    WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE result OUTPUT_VARIABLE loaded
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed host cannot load the plug-in (${result})")
endif()
file(REAL_PATH ${loaded} loaded_real)
file(REAL_PATH ${library} library_real)
if(NOT loaded_real STREQUAL library_real)
    message(FATAL_ERROR "the installed host loaded ${loaded}, not ${library}")
endif()
# An explicit --plugin is obeyed rather than silently replaced by the default.
set(missing ${WORK_DIR}/missing/lib${LIBRARY_NAME}.so)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
    ${prefix}/${BINDIR}/${HOST_NAME} --check-plugin --plugin ${missing}
    WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE result ERROR_VARIABLE complaint)
if(NOT result EQUAL 1 OR NOT complaint MATCHES "cannot load the plug-in: [^\n]*${missing}")
    message(FATAL_ERROR "the host did not refuse --plugin ${missing} (${result}):\n${complaint}")
endif()
message(STATUS "installed package, consumer and host work from ${prefix}")
