# A shard reaches the runtime only through the callbacks table it is handed
# and the CPU context's handler slots: it must import nothing from the
# program. Lists the library's undefined dynamic symbols (nm -D) and fails
# on any beyond the C library's and the compiler's weak start-up hooks.
#   cmake -DNM=<nm> -DSHARD=<library> -P shard_undefined_symbols.cmake
execute_process(COMMAND ${NM} -D --undefined-only ${SHARD}
                OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${SHARD}: ${_err}")
endif()
set(_allowed __cxa_finalize __gmon_start__ _ITM_registerTMCloneTable _ITM_deregisterTMCloneTable
    __stack_chk_fail memcpy memset memmove)
string(REPLACE "\n" ";" _lines "${_out}")
set(_bad "")
foreach(_l IN LISTS _lines)
  string(STRIP "${_l}" _l)
  if(_l STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^.* " "" _sym "${_l}")
  string(REGEX REPLACE "@.*$" "" _sym "${_sym}")
  list(FIND _allowed "${_sym}" _at)
  if(_at LESS 0)
    list(APPEND _bad "${_sym}")
  endif()
endforeach()
if(_bad)
  message(FATAL_ERROR "${SHARD} imports symbols a shard may not use: ${_bad}")
endif()
