# Regenerates a zero-record dispatch file with TOOL (MODE game or bios, the
# file NAME) into OUT and fails unless it equals the COMMITTED one byte for
# byte.
if(NOT MODE)
  set(MODE game)
  set(NAME TKRZ_004.17_dispatch.c)
endif()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${TOOL} ${MODE} --empty --out ${OUT} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "psx-recomp ${MODE} --empty failed (${_rc}): ${_err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${NAME} ${COMMITTED}
                RESULT_VARIABLE _same)
if(NOT _same EQUAL 0)
  message(FATAL_ERROR "generated/${NAME} is not what psx-recomp ${MODE} --empty writes; "
                      "regenerate it with: psx-recomp ${MODE} --empty --out generated")
endif()
