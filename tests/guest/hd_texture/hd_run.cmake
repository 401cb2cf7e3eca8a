# hd_run.cmake - one HD texture run of the hd_texture guest program on a
# fresh pack folder, then its check (CTest driver).
#
#   cmake -DHARNESS=<exe> -DARGS=<;-list> -DPACK=<dir> [-DCONFIG=<config.yaml text>]
#         -DCHECK=<exe> -DCHECK_ARGS=<;-list> -P hd_run.cmake
#
# The pack folder is emptied first; the harness must stop at its frame cap.
file(REMOVE_RECURSE "${PACK}")
file(MAKE_DIRECTORY "${PACK}")
if(DEFINED CONFIG)
  file(WRITE "${PACK}/config.yaml" "${CONFIG}")
endif()
execute_process(COMMAND ${HARNESS} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
message("${out}${err}")
if(NOT rc EQUAL 124)
  message(FATAL_ERROR "psx-harness exited with ${rc}, expected 124 (the frame cap)")
endif()
execute_process(COMMAND ${CHECK} ${CHECK_ARGS} RESULT_VARIABLE crc OUTPUT_VARIABLE cout ERROR_VARIABLE cerr)
message("${cout}${cerr}")
if(NOT crc EQUAL 0)
  message(FATAL_ERROR "the check failed")
endif()
