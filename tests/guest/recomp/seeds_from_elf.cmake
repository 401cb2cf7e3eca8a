# Writes SEEDS: the address of every function f<N> of the random program ELF
# (from NM), one a line, so that the translation covers the functions that
# are only reached through register jumps too.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE _syms RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${ELF} failed")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [Tt] f[0-9]+\n" _fns "${_syms}")
set(_text "# functions of ${ELF}\n")
foreach(_f IN LISTS _fns)
  string(REGEX MATCH "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]) " _m "${_f}")
  string(APPEND _text "0x${CMAKE_MATCH_1}\n")
endforeach()
file(WRITE ${SEEDS} "${_text}")
