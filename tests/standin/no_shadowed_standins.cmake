# A stand-in is weak so that a module's own definition takes its place, but a
# weak definition in a static library that the linker meets first keeps the
# archive member holding the real one from being pulled in: the stand-in then
# answers silently instead of the module. This check fails when any name is
# defined both by the stand-in library and by another of the project's
# libraries, naming each such symbol; the stand-in must go when its module
# lands.
#   -DNM=<nm> -DSTANDIN=<libvandrosel_standin.a> -DBUILD=<build dir>
execute_process(COMMAND ${NM} -C --defined-only ${STANDIN} OUTPUT_VARIABLE _standin_syms RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot list ${STANDIN}")
endif()
string(REGEX MATCHALL "[^\n]+" _lines "${_standin_syms}")
set(_weak "")
foreach(_l IN LISTS _lines)
  if(_l MATCHES "^[0-9a-f]+ [WV] (.+)$")
    list(APPEND _weak "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _weak)

file(GLOB_RECURSE _libs "${BUILD}/runtime/*.a" "${BUILD}/host/*.a" "${BUILD}/platform/*.a" "${BUILD}/config/*.a"
     "${BUILD}/generated/*.a")
set(_strong "")
foreach(_lib IN LISTS _libs)
  if(_lib STREQUAL STANDIN)
    continue()
  endif()
  execute_process(COMMAND ${NM} -C --defined-only ${_lib} OUTPUT_VARIABLE _syms ERROR_QUIET)
  string(REGEX MATCHALL "[^\n]+" _ls "${_syms}")
  foreach(_l IN LISTS _ls)
    if(_l MATCHES "^[0-9a-f]+ [TDBR] (.+)$")
      list(APPEND _strong "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()

set(_both "")
foreach(_s IN LISTS _weak)
  list(FIND _strong "${_s}" _i)
  if(NOT _i EQUAL -1)
    list(APPEND _both "${_s}")
  endif()
endforeach()
list(LENGTH _weak _nweak)
if(_both)
  list(JOIN _both "\n  " _text)
  message(FATAL_ERROR "stand-ins also defined by a module (delete them from runtime/standin):\n  ${_text}")
endif()
message(STATUS "${_nweak} stand-in names, none defined by a module")
