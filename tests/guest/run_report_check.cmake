# run_report_check.cmake - runs a private copy of psx-harness (the run report
# is written beside the executable, so parallel runs of the shared one would
# share a report) and checks its exit code and psx_last_run_report.json with
# tests/tools/check_run_report.py (Python's json module).
#
#   cmake -DHARNESS=<exe> -DWORK_DIR=<dir> -DARGS=<;-list> -DEXPECT_CODE=<n>
#         -DCHECKER=<check_run_report.py> -DCHECKS=<;-list> -P run_report_check.cmake
#
# Prints "SKIPPED: python3 not found" (the test's skip expression) without Python.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY "${HARNESS}" DESTINATION "${WORK_DIR}")
get_filename_component(_name "${HARNESS}" NAME)
execute_process(COMMAND "${WORK_DIR}/${_name}" ${ARGS} WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
message("${out}${err}")
if(NOT "${rc}" STREQUAL "${EXPECT_CODE}")
  message(FATAL_ERROR "psx-harness exited with ${rc}, expected ${EXPECT_CODE}")
endif()
find_program(_python3 python3)
if(NOT _python3)
  message("SKIPPED: python3 not found")
  return()
endif()
execute_process(COMMAND "${_python3}" "${CHECKER}" "${WORK_DIR}/psx_last_run_report.json" ${CHECKS}
                RESULT_VARIABLE check_rc OUTPUT_VARIABLE check_out ERROR_VARIABLE check_err)
if(NOT check_rc EQUAL 0)
  message(FATAL_ERROR "run report check failed:\n${check_out}${check_err}")
endif()
