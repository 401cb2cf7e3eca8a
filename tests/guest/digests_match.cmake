# digests_match.cmake - runs psx-harness twice with the same arguments and
# --digests, and fails unless both runs print the same "digests:" line
# (CTest driver).
#
#   cmake -DHARNESS=<exe> -DARGS=<;-list> -P digests_match.cmake
foreach(run 1 2)
  execute_process(COMMAND ${HARNESS} ${ARGS} --digests
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
  string(REGEX MATCH "digests: [^\n]*" line${run} "${out}")
  if(line${run} STREQUAL "")
    message(FATAL_ERROR "run ${run} (exit ${rc}) printed no digests line:\n${out}${err}")
  endif()
endforeach()
message("${line1}")
if(NOT line1 STREQUAL line2)
  message(FATAL_ERROR "the two runs ended in different states:\n${line1}\n${line2}")
endif()
