# peer_gl_telemetry.cmake - runs a peer demo that redraws every frame on the
# OpenGL renderer with psx-harness --present --stats for 300 frames and
# checks the present telemetry line: 300 presents (within one) and at least
# 290 frames whose latency record reached the swap. A CTest driver; without
# the suites it prints a SKIP line.
#
#   cmake -DHARNESS=<psx-harness> -DSUITES=<testsuites dir> -DEXE=<program> -P peer_gl_telemetry.cmake
if(NOT IS_DIRECTORY "${SUITES}")
  message("SKIP: peer suites not found at ${SUITES}")
  return()
endif()
if(NOT EXISTS "${SUITES}/${EXE}")
  message("SKIP: ${EXE} is not in ${SUITES}")
  return()
endif()
execute_process(COMMAND ${HARNESS} --exe "${SUITES}/${EXE}" --renderer opengl --scale 1 --present
                        --max-frames 300 --max-cycles 8000000000 --stats
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 240)
if(NOT "${_rc}" MATCHES "^(0|124)$")
  message(FATAL_ERROR "${EXE}: harness exit ${_rc}\n${_out}${_err}")
endif()
if(NOT _out MATCHES "telemetry: presents ([0-9]+) errors ([0-9]+) fps [0-9.]+ p50_us [0-9]+ p99_us [0-9]+ hitches [0-9]+ latency_n ([0-9]+)")
  message(FATAL_ERROR "${EXE}: no telemetry line\n${_out}${_err}")
endif()
set(_presents ${CMAKE_MATCH_1})
set(_errors ${CMAKE_MATCH_2})
set(_latency ${CMAKE_MATCH_3})
if(_presents LESS 299 OR _presents GREATER 301 OR NOT _errors EQUAL 0 OR _latency LESS 290)
  message(FATAL_ERROR "${EXE}: presents ${_presents} (want 300 +- 1), errors ${_errors}, latency_n ${_latency} "
                      "(want >= 290)\n${_out}")
endif()
message("PASSED ${EXE}: presents ${_presents}, latency_n ${_latency}")
