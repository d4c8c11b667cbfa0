# Pieces shared by the scripts that test an installed copy of the build.

# Runs a command and stops the script when it fails.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${result}): ${command}")
    endif()
endfunction()

# Installs the build in build_dir (configuration config) into a fresh prefix.
function(install_into_fresh_prefix build_dir config prefix)
    file(REMOVE_RECURSE ${prefix})
    run(${CMAKE_COMMAND} --install ${build_dir} --config ${config} --prefix ${prefix})
endfunction()

# Runs a built host offscreen in run_dir, with the extra environment
# assignments given after the two arguments; the host must succeed and leave
# its account file there.
function(run_consumer program run_dir)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${ARGN} ${program}
        WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the consumer ${program} failed (${result})")
    endif()
    if(NOT EXISTS ${run_dir}/usersInfo.db)
        message(FATAL_ERROR "the consumer ${program} left no usersInfo.db in its current directory")
    endif()
endfunction()
