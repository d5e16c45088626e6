# Helpers of the checks that run as CMake scripts (install.cmake, package.cmake).
cmake_policy(VERSION 3.25)

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

# run_checked(<what> [QUIET] COMMAND <command...>): the command must end with status 0, and with
# QUIET also write nothing on its error output, or the check fails with what, the status and both
# outputs. Its standard output is left in run_output.
function(run_checked what)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "QUIET" "" "COMMAND")
  execute_process(COMMAND ${ARG_COMMAND} TIMEOUT 300 RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT result EQUAL 0 OR (ARG_QUIET AND NOT error STREQUAL ""))
    fail("${what} (status ${result}):\n${error}${output}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()
