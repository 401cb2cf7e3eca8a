# peer_window_pair.cmake - runs one peer program for a number of frames with
# psx-harness --present on the OpenGL and on the Vulkan renderer at 1x (the
# display area ending up W x H at VRAM (0, 0)) and checks that both show the
# same picture: each window is its own run's VRAM fitted 4:3 and sampled
# nearest by its presenter's rule (peer-judge window: OpenGL from the first
# pixel's centre to the last's, Vulkan edge to edge), and the two runs' VRAM
# meets CLASS against each other. The two window pictures themselves are a
# known miss of CLASS for the sampling rules' sake: when the display area is
# magnified by a factor that is not whole, a window column near an edge can
# show the neighbouring source column on one renderer, two window columns from
# where the other shows it; the test fails once that no longer holds. A CTest
# driver; without the suites it prints a SKIP line.
#
#   cmake -DHARNESS=<psx-harness> -DJUDGE=<peer-judge> -DSUITES=<testsuites dir> -DEXE=<program>
#         -DFRAMES=<N> -DW=<display width> -DH=<display height> -DCLASS=exact|edge|lsb -DWORK=<output dir>
#         -P peer_window_pair.cmake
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
set(_base "${WORK}/${_stem}.frame${FRAMES}")
foreach(_renderer opengl vulkan)
  set(_b "${_base}.${_renderer}")
  file(REMOVE "${_b}.png" "${_b}.vram.png" "${_b}.raw")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
                          ${HARNESS} --exe "${SUITES}/${EXE}" --max-frames ${FRAMES} --max-cycles 4000000000
                          --renderer ${_renderer} --scale 1 --present --window-png "${_b}.png"
                          --vram-png "${_b}.vram.png" --vram-raw "${_b}.raw"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 240)
  file(WRITE "${_b}.log" "${_out}${_err}")
  if(NOT "${_rc}" MATCHES "^(0|124)$" OR NOT EXISTS "${_b}.png")
    message(FATAL_ERROR "${EXE} (${_renderer}): harness exit ${_rc}; log ${_b}.log\n${_out}${_err}")
  endif()
  set(_fit "")
  if(_renderer STREQUAL "vulkan")
    set(_fit edges)
  endif()
  execute_process(COMMAND ${JUDGE} window "${_b}.png" "${_b}.vram.png" ${W} ${H} ${_fit}
                  RESULT_VARIABLE _jrc OUTPUT_VARIABLE _jout ERROR_VARIABLE _jerr)
  if(NOT "${_jrc}" STREQUAL "0")
    message(FATAL_ERROR "${EXE} (${_renderer}): the window is not its VRAM's display area: ${_jout}${_jerr}")
  endif()
endforeach()
execute_process(COMMAND ${JUDGE} match "${_base}.opengl.raw" "${_base}.vulkan.raw" ${CLASS}
                RESULT_VARIABLE _mrc OUTPUT_VARIABLE _mout ERROR_VARIABLE _merr)
if(NOT "${_mrc}" STREQUAL "0")
  message(FATAL_ERROR "${EXE} at frame ${FRAMES}: the Vulkan run's VRAM is not ${CLASS} against the OpenGL run's: "
                      "${_mout}${_merr}")
endif()
execute_process(COMMAND ${JUDGE} pictures "${_base}.opengl.png" "${_base}.vulkan.png" ${CLASS}
                RESULT_VARIABLE _prc OUTPUT_VARIABLE _pout ERROR_VARIABLE _perr)
if("${_prc}" STREQUAL "0")
  message(FATAL_ERROR "${EXE} at frame ${FRAMES}: the two windows now meet ${CLASS} pixel for pixel, so the "
                      "sampling rules' known miss no longer holds: ${_pout}")
elseif(NOT "${_prc}" STREQUAL "1")
  message(FATAL_ERROR "${EXE} at frame ${FRAMES}: the windows cannot be compared: ${_pout}${_perr}")
endif()
message("PASSED ${EXE} at frame ${FRAMES}: both windows show their VRAM's display area, the VRAM ${_mout}")
message("KNOWN MISS ${EXE} at frame ${FRAMES}: the windows differ by the presenters' sampling rules; ${_pout}")
