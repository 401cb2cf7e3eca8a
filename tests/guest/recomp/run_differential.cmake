# Runs HARNESS with ARGS twice, translated and with PSX_FORCE_INTERP=1, each
# writing its machine state (--state), and fails unless both runs end alike
# and the states are byte-identical. OUT is the path prefix of the outputs.
foreach(_mode translated interpreted)
  if(_mode STREQUAL "interpreted")
    set(ENV{PSX_FORCE_INTERP} 1)
  else()
    set(ENV{PSX_FORCE_INTERP} 0)
  endif()
  execute_process(COMMAND ${HARNESS} ${ARGS} --state ${OUT}.${_mode}.state
                  RESULT_VARIABLE _rc_${_mode} OUTPUT_VARIABLE _so ERROR_VARIABLE _se)
  message("${_mode}: exit ${_rc_${_mode}}\n${_so}${_se}")
endforeach()
if(NOT _rc_translated STREQUAL _rc_interpreted)
  message(FATAL_ERROR "exit codes differ: translated ${_rc_translated}, interpreted ${_rc_interpreted}")
endif()
file(READ ${OUT}.translated.state _a)
file(READ ${OUT}.interpreted.state _b)
if(NOT _a STREQUAL _b)
  execute_process(COMMAND diff ${OUT}.interpreted.state ${OUT}.translated.state OUTPUT_VARIABLE _d)
  message(FATAL_ERROR "machine states differ (interpreted < > translated):\n${_d}")
endif()
message("states identical")
