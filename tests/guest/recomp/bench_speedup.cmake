# Runs the benchmark program translated (TRANSLATED), forced onto the
# interpreter in the same binary, and on the plain interpreter harness
# (PLAIN); prints the three realtime_x values and the speed-ups.
function(run_one label harness force out)
  set(ENV{PSX_FORCE_INTERP} ${force})
  execute_process(COMMAND ${harness} --direct --exe ${EXE} --stats OUTPUT_VARIABLE _so ERROR_QUIET)
  if(NOT _so MATCHES "realtime_x=([0-9.]+)")
    message(FATAL_ERROR "${label}: no realtime_x in: ${_so}")
  endif()
  message("${label}: realtime_x=${CMAKE_MATCH_1}")
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
run_one(translated ${TRANSLATED} 0 _t)
run_one(forced_interpreter ${TRANSLATED} 1 _f)
run_one(interpreter ${PLAIN} 0 _p)
string(REPLACE "." "" _tn "${_t}")
string(REPLACE "." "" _pn "${_p}")
math(EXPR _r1 "${_tn} * 100 / ${_pn}")
message("speedup_vs_interpreter_percent=${_r1}")
