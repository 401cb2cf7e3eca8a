# Regenerates the zero-record dispatch file with TOOL into OUT and fails
# unless it equals the COMMITTED one byte for byte.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${TOOL} game --empty --out ${OUT} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "psx-recomp game --empty failed (${_rc}): ${_err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/TKRZ_004.17_dispatch.c ${COMMITTED}
                RESULT_VARIABLE _same)
if(NOT _same EQUAL 0)
  message(FATAL_ERROR "generated/TKRZ_004.17_dispatch.c is not what psx-recomp game --empty writes; "
                      "regenerate it with: psx-recomp game --empty --out generated")
endif()
