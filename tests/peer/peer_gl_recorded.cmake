# peer_gl_recorded.cmake - records the renderer calls of one peer program on
# the software renderer (psx-harness --record-calls), then replays the
# recording into the software and the OpenGL renderer at 1x and 4x through
# the gl_draw test binary (or, with FILTER naming its test, into the Vulkan
# renderer through vk_draw's), whose VRAM must meet CLASS against software's
# (a CTest driver). Without the suites it prints a SKIP line.
#
#   cmake -DHARNESS=<psx-harness> -DREPLAY=<test_gl_draw|test_vk_draw> -DSUITES=<dir> -DEXE=<program>
#         -DFRAMES=<N> -DCLASS=exact|edge|lsb -DOUT=<recording> [-DFILTER=<gtest filter>]
#         -P peer_gl_recorded.cmake
if(NOT IS_DIRECTORY "${SUITES}")
  message("SKIP: peer suites not found at ${SUITES}")
  return()
endif()
if(NOT EXISTS "${SUITES}/${EXE}")
  message("SKIP: ${EXE} is not in ${SUITES}")
  return()
endif()
get_filename_component(_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(REMOVE "${OUT}")
if(NOT DEFINED FILTER OR FILTER STREQUAL "")
  set(FILTER "Scales/GlRecordedVsSw.*")
endif()
execute_process(COMMAND ${HARNESS} --exe "${SUITES}/${EXE}" --max-frames ${FRAMES} --max-cycles 2000000000
                        --record-calls "${OUT}"
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 120)
if(NOT "${_rc}" MATCHES "^(0|124)$" OR NOT EXISTS "${OUT}")
  message(FATAL_ERROR "${EXE}: recording run exit ${_rc}\n${_out}${_err}")
endif()
file(SIZE "${OUT}" _bytes)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "VANDROSEL_RECORDED_CALLS=${OUT}" "VANDROSEL_RECORDED_CLASS=${CLASS}"
                        "VANDROSEL_GL_VS_SW_DIR=${_dir}" "VANDROSEL_VK_VS_SW_DIR=${_dir}" ${REPLAY}
                        "--gtest_filter=${FILTER}"
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 240)
if(NOT "${_rc}" STREQUAL "0")
  message(FATAL_ERROR "${EXE}: the recording (${_bytes} bytes) does not replay ${CLASS} against software\n${_out}${_err}")
endif()
message("PASSED ${EXE}: ${_bytes} bytes of recorded calls replay ${CLASS} against software at 1x and 4x")
