# Runs one program (ARGS) translated (TRANSLATED), forced onto the
# interpreter in the same binary, and on the plain interpreter harness
# (PLAIN, forced too: it carries the translated BIOS, so only then is it the
# interpreter alone), each best of three by wall time; prints the machine load, each
# time, the translated and forced ratios against the plain harness, and
# fails when the translation is slower than the plain interpreter.
function(time_one label harness force out)
  set(ENV{PSX_FORCE_INTERP} ${force})
  set(_best "")
  foreach(_i 1 2 3)
    string(TIMESTAMP _t0 "%s%f")
    execute_process(COMMAND ${harness} ${ARGS} RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _se)
    string(TIMESTAMP _t1 "%s%f")
    if(NOT _rc EQUAL 0 AND NOT _rc EQUAL 124)   # 124: the frame cap stopped it
      message(FATAL_ERROR "${label}: exit ${_rc}: ${_se}")
    endif()
    math(EXPR _us "${_t1} - ${_t0}")
    if(_best STREQUAL "" OR _us LESS _best)
      set(_best ${_us})
    endif()
  endforeach()
  math(EXPR _ms "${_best} / 1000")
  message("${label}: best of 3 ${_ms} ms")
  set(${out} ${_best} PARENT_SCOPE)
endfunction()
execute_process(COMMAND uptime OUTPUT_VARIABLE _load OUTPUT_STRIP_TRAILING_WHITESPACE)
message("load: ${_load}")
time_one(translated ${TRANSLATED} 0 _t)
time_one(forced_interpreter ${TRANSLATED} 1 _f)
time_one(interpreter ${PLAIN} 1 _p)
math(EXPR _r "${_p} * 100 / ${_t}")
math(EXPR _rf "${_p} * 100 / ${_f}")
message("${NAME}: translated_vs_interpreter_percent=${_r} forced_vs_interpreter_percent=${_rf}")
if(_r LESS 100)
  message(FATAL_ERROR "${NAME}: the translation runs at ${_r}% of the plain interpreter")
endif()
