# peer_gl_rt.cmake - runs one side-loaded peer program on the OpenGL renderer
# with psx-harness --present twice, drawing on this thread and on the render
# thread, and checks that both leave the same VRAM (mask bits included) and
# the same last window picture, byte for byte. A CTest driver; without the
# suites it prints a SKIP line.
#
#   cmake -DHARNESS=<psx-harness> -DSUITES=<testsuites dir> -DEXE=<program> -DSCALE=<n> -DFRAMES=<n>
#         -DBOOT=direct|bios -DWORK=<output dir> -P peer_gl_rt.cmake
#
# direct side-loads the program; bios boots the default BIOS first, as the
# Demo programs need to show their pictures.
if(NOT IS_DIRECTORY "${SUITES}")
  message("SKIP: peer suites not found at ${SUITES}")
  return()
endif()
if(NOT EXISTS "${SUITES}/${EXE}")
  message("SKIP: ${EXE} is not in ${SUITES}")
  return()
endif()
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(_stem "${EXE}" NAME_WE)
set(_base "${WORK}/${_stem}.${SCALE}x")
# A fixed number of frames (the cap ends the run with 124 by design).
set(_args --exe "${SUITES}/${EXE}" --max-frames ${FRAMES} --max-cycles 20000000000 --renderer opengl
          --scale ${SCALE} --present --stats)
if(BOOT STREQUAL "direct")
  list(APPEND _args --direct)
endif()
foreach(_side direct thread)
  file(REMOVE "${_base}.${_side}.raw" "${_base}.${_side}.png")
  set(_side_args ${_args} --vram-raw "${_base}.${_side}.raw" --window-png "${_base}.${_side}.png")
  if(_side STREQUAL "thread")
    list(APPEND _side_args --render-thread 2)
  endif()
  execute_process(COMMAND ${HARNESS} ${_side_args} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err
                  TIMEOUT 240)
  file(WRITE "${_base}.${_side}.log" "${_out}${_err}")
  if(NOT "${_rc}" MATCHES "^(0|124)$")
    message(FATAL_ERROR "${EXE} (${_side}): harness exit ${_rc}; log ${_base}.${_side}.log\n${_out}${_err}")
  endif()
  if(_side STREQUAL "thread" AND "${_err}" MATCHES "render thread did not start")
    message(FATAL_ERROR "${EXE}: the render thread did not start; log ${_base}.${_side}.log")
  endif()
endforeach()
foreach(_kind raw png)
  file(SHA256 "${_base}.direct.${_kind}" _a)
  file(SHA256 "${_base}.thread.${_kind}" _b)
  if(NOT _a STREQUAL _b)
    message(FATAL_ERROR "${EXE} at ${SCALE}x: the render thread's ${_kind} differs from the direct run's "
                        "(${_base}.direct.${_kind} against ${_base}.thread.${_kind})")
  endif()
endforeach()
message("PASSED ${EXE} at ${SCALE}x: VRAM and picture identical with the render thread on and off")
