# peer_gl_present.cmake - runs one side-loaded peer program on the OpenGL
# renderer (RENDERER=vulkan: the Vulkan renderer, on a window when a display
# is there) at 1x with psx-harness --present, as the host frame presents, and
# checks that the window's last picture shows the software run's VRAM
# rectangle (0, 0, W, H) scaled nearest into the 4:3 fitted window
# (peer-judge window; the Vulkan present pass samples edge to edge). A CTest
# driver; without the suites it prints a SKIP line.
#
#   cmake -DHARNESS=<psx-harness> -DJUDGE=<peer-judge> -DSUITES=<testsuites dir> -DEXE=<program>
#         -DW=<display width> -DH=<display height> -DWORK=<output dir> [-DRENDERER=opengl|vulkan]
#         -P peer_gl_present.cmake
if(NOT IS_DIRECTORY "${SUITES}")
  message("SKIP: peer suites not found at ${SUITES}")
  return()
endif()
if(NOT EXISTS "${SUITES}/${EXE}")
  message("SKIP: ${EXE} is not in ${SUITES}")
  return()
endif()
file(MAKE_DIRECTORY "${WORK}")
if(NOT DEFINED RENDERER OR RENDERER STREQUAL "")
  set(RENDERER opengl)
endif()
set(_fit "")
if(RENDERER STREQUAL "vulkan")
  set(_fit edges)
endif()
get_filename_component(_stem "${EXE}" NAME_WE)
set(_base "${WORK}/${_stem}")
file(REMOVE "${_base}.sw.png" "${_base}.window.png")
# A fixed number of frames, so that vblanks (and with them presents) happen;
# the frame cap ends the run with 124 by design.
set(_args --exe "${SUITES}/${EXE}" --direct --max-frames 10 --max-cycles 2000000000)
foreach(_side sw ${RENDERER})
  if(_side STREQUAL "sw")
    set(_side_args ${_args} --vram-png "${_base}.sw.png")
  else()
    set(_side_args ${_args} --renderer ${RENDERER} --scale 1 --present --window-png "${_base}.window.png")
  endif()
  execute_process(COMMAND ${HARNESS} ${_side_args} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err
                  TIMEOUT 120)
  file(WRITE "${_base}.${_side}.log" "${_out}${_err}")
  if(NOT "${_rc}" MATCHES "^(0|124)$")
    message(FATAL_ERROR "${EXE} (${_side}): harness exit ${_rc}; log ${_base}.${_side}.log\n${_out}${_err}")
  endif()
endforeach()
execute_process(COMMAND ${JUDGE} window "${_base}.window.png" "${_base}.sw.png" ${W} ${H} ${_fit}
                RESULT_VARIABLE _jrc OUTPUT_VARIABLE _jout ERROR_VARIABLE _jerr)
if(NOT "${_jrc}" STREQUAL "0")
  message(FATAL_ERROR "${EXE}: the presented window is not the software scan-out: ${_jout}${_jerr}")
endif()
message("PASSED ${EXE}: ${_jout}")
