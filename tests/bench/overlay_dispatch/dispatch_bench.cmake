# The overlay disc's loop (the bench disc: 10,000 rounds per pass) with the
# shard cache, native and with PSX_OVERLAY_NATIVE_OFF=1, each best of three
# by the harness's wall time (the whole run: boot, disc reads and the three
# passes), with its realtime_x; then the negative-cache hit cost (MISS).
# Prints the machine load, both figures and the wall-time ratio; the target
# (native at least 3x the interpreted loop) is reported, not enforced.
# Translated shards charge the interpreter's cycles, so both figures are
# fair; the hand-written shards charge none, so with them only the wall
# time is.
function(run_one label native out)
  if(native)
    unset(ENV{PSX_OVERLAY_NATIVE_OFF})
  else()
    set(ENV{PSX_OVERLAY_NATIVE_OFF} 1)
  endif()
  set(_best 0)
  set(_wall "")
  foreach(_i 1 2 3)
    execute_process(COMMAND ${HARNESS} ${ARGS} RESULT_VARIABLE _rc OUTPUT_VARIABLE _so ERROR_VARIABLE _se)
    if(NOT _rc EQUAL 79)
      message(FATAL_ERROR "${label}: exit ${_rc}: ${_so}${_se}")
    endif()
    if(NOT _so MATCHES "realtime_x=([0-9]+\\.[0-9]+)")
      message(FATAL_ERROR "${label}: no realtime_x in ${_so}")
    endif()
    set(_x ${CMAKE_MATCH_1})
    if(_x GREATER _best)
      set(_best ${_x})
    endif()
    string(REGEX MATCH "wall_s=([0-9]+)\\.([0-9]+)" _m "${_so}")
    math(EXPR _ms "${CMAKE_MATCH_1} * 1000 + ${CMAKE_MATCH_2}")
    if(_wall STREQUAL "" OR _ms LESS _wall)
      set(_wall ${_ms})
    endif()
  endforeach()
  message("${label}: wall_ms=${_wall} realtime_x=${_best} (best of 3)")
  set(${out} ${_wall} PARENT_SCOPE)
endfunction()
execute_process(COMMAND uptime OUTPUT_VARIABLE _load OUTPUT_STRIP_TRAILING_WHITESPACE)
message("load: ${_load}")
run_one(native ON _n)
run_one(interpreted OFF _i)
math(EXPR _ratio "${_i} * 100 / ${_n}")
message("bench.overlay.dispatch: native_vs_interpreted_percent=${_ratio} by wall time (target 300)")
execute_process(COMMAND ${MISS} RESULT_VARIABLE _rc OUTPUT_VARIABLE _mo ERROR_VARIABLE _me)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "negative-cache bench: exit ${_rc}: ${_mo}${_me}")
endif()
message("${_mo}")
