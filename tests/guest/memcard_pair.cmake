# memcard_pair.cmake - two harness runs started at once on a folder without
# memory cards never split the pair of cards between them (CTest driver).
#
#   cmake -DHARNESS=<exe> -DARGS=<;-list> -DDIR=<work dir> -DROUNDS=<n>
#         -DOWNER_CODE=<n> -DOTHER_CODES=<;-list> -P memcard_pair.cmake
#
# Each round empties DIR and starts two runs of ARGS with --memcard-dir
# DIR/cards from one shell, together. No run may find one card its own and
# the other in use: either one run says, in one line, that cards 1 and 2 are
# another program's and exits with one of OTHER_CODES while the other exits with
# OWNER_CODE (they overlapped), or neither says anything and both exit with
# OWNER_CODE (one ended before the other reached its cards). At least half
# the rounds must overlap, or the test proved nothing.
set(_overlapped 0)
foreach(round RANGE 1 ${ROUNDS})
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
  set(_run "\"$0\" \"$@\" --memcard-dir \"${DIR}/cards\"")
  set(_a "(${_run} >\"${DIR}/a.txt\" 2>&1; echo $? >\"${DIR}/a.rc\")")
  set(_b "(${_run} >\"${DIR}/b.txt\" 2>&1; echo $? >\"${DIR}/b.rc\")")
  execute_process(COMMAND sh -c "${_a} & ${_b}; wait" ${HARNESS} ${ARGS}
                  RESULT_VARIABLE rc TIMEOUT 120)
  set(_pair_lines 0)
  foreach(run a b)
    file(READ "${DIR}/${run}.txt" _out_${run})
    file(READ "${DIR}/${run}.rc" _rc)
    string(STRIP "${_rc}" _rc)
    if(_out_${run} MATCHES "memory card [12]: [^\n]* in use by another program")
      message(FATAL_ERROR "round ${round}: run ${run} found one card in use on its own:\n${_out_${run}}")
    endif()
    string(REGEX MATCHALL "memory cards 1 and 2 \\([^\n]*\\) are in use by another program" _lines "${_out_${run}}")
    list(LENGTH _lines _n)
    math(EXPR _pair_lines "${_pair_lines} + ${_n}")
    set(_want ${OWNER_CODE})
    if(_n GREATER 0)
      set(_want ${OTHER_CODES})
    endif()
    list(FIND _want "${_rc}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "round ${round}: run ${run} exited with ${_rc}, expected ${_want}:\n${_out_${run}}")
    endif()
  endforeach()
  if(_pair_lines GREATER 1)
    message(FATAL_ERROR "round ${round}: the pair was said to be in use ${_pair_lines} times:\n"
                        "--- run a:\n${_out_a}\n--- run b:\n${_out_b}")
  endif()
  math(EXPR _overlapped "${_overlapped} + ${_pair_lines}")
endforeach()
message("${_overlapped} of ${ROUNDS} rounds ran at once")
math(EXPR _half "${ROUNDS} / 2")
if(_overlapped LESS _half)
  message(FATAL_ERROR "only ${_overlapped} of ${ROUNDS} rounds ran at once")
endif()
