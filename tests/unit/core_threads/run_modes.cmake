# run_modes.cmake - runs psx-harness twice, once with an environment switch
# on and once off, and checks that the guest saw the same thing: the same
# exit code (EXPECT_CODE) and the same console ("tty: ") lines, which must
# match EXPECT_REGEX. With BENCH set, prints both wall times instead of
# failing on a slow run.
#
#   cmake -DHARNESS=<exe> -DARGS=<;-list> -DVAR=<name> -DON=<value> -DOFF=<value>
#         -DEXPECT_CODE=<n> -DEXPECT_REGEX=<re> [-DBENCH=1] -P run_modes.cmake
foreach(mode ON OFF)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "${VAR}=${${mode}}" ${HARNESS} ${ARGS}
                  RESULT_VARIABLE rc_${mode} OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
  set(all_${mode} "${out}${err}")
  string(REGEX MATCHALL "tty: [^\n]*" tty_${mode} "${all_${mode}}")
  string(REGEX MATCH "wall_s=[0-9.]+" wall_${mode} "${all_${mode}}")
  message("${VAR}=${${mode}}: exit ${rc_${mode}} ${wall_${mode}}\n${all_${mode}}")
endforeach()
foreach(mode ON OFF)
  if(NOT "${rc_${mode}}" STREQUAL "${EXPECT_CODE}")
    message(FATAL_ERROR "${VAR}=${${mode}}: psx-harness exited with ${rc_${mode}}, expected ${EXPECT_CODE}")
  endif()
  if(NOT "${tty_${mode}}" MATCHES "${EXPECT_REGEX}")
    message(FATAL_ERROR "${VAR}=${${mode}}: the console does not match: ${EXPECT_REGEX}")
  endif()
endforeach()
if(NOT "${tty_ON}" STREQUAL "${tty_OFF}")
  message(FATAL_ERROR "the guest's console differs between ${VAR}=${ON} and ${VAR}=${OFF}")
endif()
if(BENCH)
  message("bench: ${VAR}=${ON} ${wall_ON}, ${VAR}=${OFF} ${wall_OFF}")
endif()
