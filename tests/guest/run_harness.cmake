# run_harness.cmake - runs psx-harness once and judges the run (CTest driver).
#
#   cmake -DHARNESS=<exe> -DARGS=<;-list> -DEXPECT_CODE=<n|ANY> [-DEXPECT_REGEX=<re>]
#         [-DDUMP_FILE=<f> -DDUMP_HEX=<hex bytes>] -P run_harness.cmake
#
# Fails (with the harness's output) when the exit code differs, when the
# combined output does not match EXPECT_REGEX, or when DUMP_FILE's bytes are
# not DUMP_HEX.
execute_process(COMMAND ${HARNESS} ${ARGS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
set(all "${out}${err}")
message("${all}")
if(NOT EXPECT_CODE STREQUAL "ANY" AND NOT "${rc}" STREQUAL "${EXPECT_CODE}")
  message(FATAL_ERROR "psx-harness exited with ${rc}, expected ${EXPECT_CODE}")
endif()
if(DEFINED EXPECT_REGEX AND NOT all MATCHES "${EXPECT_REGEX}")
  message(FATAL_ERROR "the output does not match: ${EXPECT_REGEX}")
endif()
if(DEFINED DUMP_FILE)
  file(READ "${DUMP_FILE}" got HEX)
  string(TOLOWER "${DUMP_HEX}" want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${DUMP_FILE} holds ${got}, expected ${want}")
  endif()
endif()
