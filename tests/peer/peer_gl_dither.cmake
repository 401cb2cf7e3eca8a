# peer_gl_dither.cmake - runs one peer program on the OpenGL renderer with
# psx-harness --dither MODE and checks that its VRAM leaves the undithered
# OpenGL run's (UNDITHERED, written by that row's peer-gl test): the program
# sets the GPU's dither bit, so its shaded primitives must change.
#
#   cmake -DHARNESS=<psx-harness> -DSUITES=<testsuites dir> -DEXE=<row's EXE> -DMODE=<1|2>
#         -DUNDITHERED=<raw> -DOUT=<raw> -P peer_gl_dither.cmake
if(NOT EXISTS "${SUITES}/${EXE}")
  message("SKIP: ${EXE} is not in ${SUITES}")
  return()
endif()
file(REMOVE "${OUT}")
execute_process(COMMAND ${HARNESS} --exe "${SUITES}/${EXE}" --direct --stop-on-idle --max-cycles 100000000
                        --renderer opengl --dither ${MODE} --vram-raw "${OUT}"
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 120)
if(NOT "${_rc}" STREQUAL "0")
  message(FATAL_ERROR "${EXE} with --dither ${MODE}: harness exit ${_rc}\n${_out}${_err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${UNDITHERED}" "${OUT}" RESULT_VARIABLE _same)
if("${_same}" STREQUAL "0")
  message(FATAL_ERROR "${EXE}: the VRAM with --dither ${MODE} equals the undithered run's (${UNDITHERED})")
endif()
message("PASSED ${EXE}: --dither ${MODE} changes the dithered primitives")
