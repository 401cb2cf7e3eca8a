# run_to_idle.cmake - psx-harness --direct --exe EXE --stop-on-idle must end at
# the idle loop (exit 0), and its --regs line must name IDLE_PC (hexadecimal,
# upper case), the loop's address, when given. Prints a SKIP line (the test's
# skip expression) when EXE is absent.
if(NOT EXISTS "${EXE}")
  message("SKIP: ${EXE} not found")
  return()
endif()
execute_process(COMMAND ${HARNESS} --direct --exe "${EXE}" --stop-on-idle --max-cycles 300000000 --stats --regs
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
message("${out}${err}")
if(NOT "${rc}" STREQUAL "0")
  message(FATAL_ERROR "psx-harness exited with ${rc}; expected 0 (the idle loop)")
endif()
if(DEFINED IDLE_PC AND NOT out MATCHES "(^|\n)pc=${IDLE_PC} ")
  message(FATAL_ERROR "the registers do not name the idle loop's pc ${IDLE_PC}")
endif()
