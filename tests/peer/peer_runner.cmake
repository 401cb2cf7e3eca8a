# peer_runner.cmake - runs the peer test programs of manifest.tsv through
# psx-harness and judges each row (a CTest driver).
#
#   cmake -DHARNESS=<psx-harness> -DSUITES=<testsuites dir> -DMANIFEST=<tsv> -P peer_runner.cmake
#
# Every row runs, known failures included. The run fails on a regression (an
# expected pass that fails, or a pending row that no longer reaches its idle
# loop) and on a known failure that starts passing. Ends with the line
# "N passed, N failed, N skipped". Without the suites it prints a SKIP line
# (the test's skip expression).
if(NOT IS_DIRECTORY "${SUITES}")
  message("SKIP: peer suites not found at ${SUITES}")
  return()
endif()

file(STRINGS "${MANIFEST}" _lines)
set(_passed 0)
set(_failed 0)
set(_skipped 0)
set(_bad "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^#" OR _line STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" _cols "${_line}")
  list(LENGTH _cols _n)
  if(_n LESS 3)
    message(FATAL_ERROR "${MANIFEST}: a row needs EXE, judge and expected: ${_line}")
  endif()
  list(GET _cols 0 _exe)
  list(GET _cols 1 _judge)
  list(GET _cols 2 _expected)
  if(NOT _expected MATCHES "^(pass|known-fail|pending)$")
    message(FATAL_ERROR "${MANIFEST}: unknown expected result \"${_expected}\" for ${_exe}")
  endif()
  if(NOT EXISTS "${SUITES}/${_exe}")
    message("MISSING ${_exe}")
    math(EXPR _failed "${_failed} + 1")
    list(APPEND _bad "${_exe} (missing)")
    continue()
  endif()

  execute_process(COMMAND ${HARNESS} --direct --exe "${SUITES}/${_exe}" --stop-on-idle --max-cycles 300000000
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 300)
  set(_idle FALSE)
  if("${_rc}" STREQUAL "0")
    set(_idle TRUE)
  endif()

  # The verdict: pass, fail or unjudged (the judge cannot run in this build).
  if(_judge STREQUAL "idle")
    if(_idle)
      set(_verdict pass)
    else()
      set(_verdict fail)
    endif()
  elseif(_judge MATCHES "^vram:")
    if(NOT _idle)
      set(_verdict fail)
    else()
      set(_verdict unjudged)   # the harness writes no VRAM image yet
    endif()
  else()
    message(FATAL_ERROR "${MANIFEST}: unknown judge \"${_judge}\" for ${_exe}")
  endif()

  if(_expected STREQUAL "pending")
    if(_verdict STREQUAL "fail")
      set(_outcome FAILED)
    else()
      set(_outcome SKIPPED)
    endif()
  elseif(_expected STREQUAL "pass")
    if(_verdict STREQUAL "pass")
      set(_outcome PASSED)
    else()
      set(_outcome FAILED)
    endif()
  else()   # known-fail: runs, and must keep failing
    if(_verdict STREQUAL "pass")
      set(_outcome FAILED)
      set(_rc "${_rc}, a known failure now passes: update its row")
    else()
      set(_outcome PASSED)
    endif()
  endif()

  message("${_outcome} ${_exe} (judge ${_judge}, expected ${_expected}, harness exit ${_rc})")
  if(_outcome STREQUAL "PASSED")
    math(EXPR _passed "${_passed} + 1")
  elseif(_outcome STREQUAL "SKIPPED")
    math(EXPR _skipped "${_skipped} + 1")
  else()
    math(EXPR _failed "${_failed} + 1")
    list(APPEND _bad "${_exe}")
    message("${_out}${_err}")
  endif()
endforeach()

message("${_passed} passed, ${_failed} failed, ${_skipped} skipped")
if(_failed GREATER 0)
  string(REPLACE ";" ", " _bad "${_bad}")
  message(FATAL_ERROR "peer rows failed: ${_bad}")
endif()
