# bench_gl_harness.cmake - the OpenGL renderer on a whole peer program
# through psx-harness (a CTest driver; label "bench"). Without the suites it
# prints a SKIP line.
#
#   cmake -DHARNESS=<psx-harness> -DBENCH=<bench_gl> -DSUITES=<dir> -DEXE=<program> -DWORK=<dir>
#         -DMODE=draws|timing|render_thread -P bench_gl_harness.cmake
#
# draws:  records 60 guest frames of the program (--record-calls) and replays
#         them in bench_gl, which reports the draw calls per guest frame at 1x
#         and 4x and fails above 16 on average at 1x.
# timing: 600 guest frames on the default BIOS boot, on the software
#         renderer and on OpenGL at 1x and 4x; fails when OpenGL takes more
#         than 1.7 times the software run's wall time at 1x or 2.5 times at 4x.
# render_thread: 600 guest frames presented as the host frame presents, on
#         OpenGL at 1x and 4x, each drawn on this thread and on the render
#         thread (--render-thread 2); fails when the render thread's run is
#         slower than the direct one (by more than 3 % of noise).
if(NOT IS_DIRECTORY "${SUITES}" OR NOT EXISTS "${SUITES}/${EXE}")
  message("SKIP: ${EXE} not found in ${SUITES}")
  return()
endif()
file(MAKE_DIRECTORY "${WORK}")

if(MODE STREQUAL "draws")
  set(_calls "${WORK}/recorded.calls")
  execute_process(COMMAND ${HARNESS} --exe "${SUITES}/${EXE}" --max-frames 60 --record-calls "${_calls}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 120)
  if(NOT "${_rc}" MATCHES "^(0|124)$")
    message(FATAL_ERROR "${EXE}: recording run exit ${_rc}\n${_out}${_err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "BENCH_GL_CALLS=${_calls}" ${BENCH}
                          --benchmark_filter=BM_RecordedRun
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 240)
  message("${_out}${_err}")
  if(NOT "${_rc}" STREQUAL "0")
    message(FATAL_ERROR "${EXE}: the recorded run misses its draw-call target")
  endif()
  return()
endif()

# The wall time of one harness run into _wall (seconds, three decimals).
function(bench_run _label)
  execute_process(COMMAND ${HARNESS} ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err
                  TIMEOUT 600)
  if(NOT "${_rc}" MATCHES "^(0|124)$" OR NOT _out MATCHES "frames=([0-9]+) wall_s=([0-9.]+)")
    message(FATAL_ERROR "${EXE} (${_label}): harness exit ${_rc}\n${_out}${_err}")
  endif()
  message("${_label}: ${CMAKE_MATCH_1} frames in ${CMAKE_MATCH_2} s")
  string(REPLACE "." "" _ms "${CMAKE_MATCH_2}")
  math(EXPR _ms "${_ms} + 0")   # leading zeros dropped
  set(_wall_ms "${_ms}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "render_thread")
  set(_ok TRUE)
  foreach(_scale 1 4)
    set(_args --exe "${SUITES}/${EXE}" --max-frames 600 --max-cycles 20000000000 --stats --renderer opengl
              --scale ${_scale} --present)
    bench_run("opengl ${_scale}x direct" ${_args})
    set(_off "${_wall_ms}")
    bench_run("opengl ${_scale}x render thread" ${_args} --render-thread 2)
    math(EXPR _ratio_milli "${_wall_ms} * 1000 / ${_off}")
    message("opengl ${_scale}x: the render thread's run takes ${_ratio_milli} thousandths of the direct run's")
    if(_ratio_milli GREATER 1030)
      set(_ok FALSE)
    endif()
  endforeach()
  if(NOT _ok)
    message(FATAL_ERROR "${EXE}: the render thread's runs are slower than the direct ones")
  endif()
  return()
endif()

set(_walls "")
foreach(_side software opengl:1 opengl:4)
  set(_args --exe "${SUITES}/${EXE}" --max-frames 600 --max-cycles 20000000000 --stats)
  if(_side MATCHES "^opengl:([0-9]+)$")
    list(APPEND _args --renderer opengl --scale ${CMAKE_MATCH_1})
  endif()
  execute_process(COMMAND ${HARNESS} ${_args} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err
                  TIMEOUT 600)
  if(NOT "${_rc}" MATCHES "^(0|124)$" OR NOT _out MATCHES "frames=([0-9]+) wall_s=([0-9.]+)")
    message(FATAL_ERROR "${EXE} (${_side}): harness exit ${_rc}\n${_out}${_err}")
  endif()
  list(APPEND _walls "${CMAKE_MATCH_2}")
  message("${_side}: ${CMAKE_MATCH_1} frames in ${CMAKE_MATCH_2} s")
endforeach()
list(GET _walls 0 _sw)
set(_ok TRUE)
foreach(_pair "1;1.7;1" "2;2.5;4")
  list(GET _pair 0 _i)
  list(GET _pair 1 _target)
  list(GET _pair 2 _scale)
  list(GET _walls ${_i} _gl)
  # CMake has no floating point: the ratio in thousandths from the
  # milliseconds (--stats prints three decimals). math() drops leading
  # zeros; a regular expression anchored at the start would not do: CMake
  # applies it again after each match, so "0507" became "57".
  string(REPLACE "." "" _gl_ms "${_gl}")
  string(REPLACE "." "" _sw_ms "${_sw}")
  math(EXPR _gl_ms "${_gl_ms} + 0")
  math(EXPR _sw_ms "${_sw_ms} + 0")
  math(EXPR _ratio_milli "${_gl_ms} * 1000 / ${_sw_ms}")
  string(REPLACE "." "" _target_milli "${_target}00")
  message("opengl ${_scale}x: ${_ratio_milli} thousandths of the software run's wall time (target ${_target_milli})")
  if(_ratio_milli GREATER _target_milli)
    set(_ok FALSE)
  endif()
endforeach()
if(NOT _ok)
  message(FATAL_ERROR "${EXE}: the OpenGL runs miss their wall-time targets")
endif()
