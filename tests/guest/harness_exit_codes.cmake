# harness_exit_codes.cmake - the harness's exit code for every way a run ends
# (CTest driver).
#
#   cmake -DHARNESS=<exe> -DJSELF=<j . wait> -DHELLO=<idles> -DMAILBOX=<exits 66> -DDIR=<work dir>
#         -P harness_exit_codes.cmake
#
# Each case: its arguments, the code wanted and a text its output must hold.
# The saves go to a state folder whose "scph1001" is a file, so the slot
# cannot be written, or ask for a vblank the run never reaches.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/blocked")
file(WRITE "${DIR}/blocked/scph1001" "not a folder\n")

set(_cases
  "idle stop|--direct,--exe,${HELLO},--stop-on-idle,--max-cycles,50000000|0|"
  "mailbox code|--direct,--exe,${MAILBOX},--max-cycles,10000000|66|"
  "frame cap|--direct,--exe,${JSELF},--max-frames,20|124|stopped by the frame cap"
  "cycle cap|--direct,--exe,${JSELF},--max-cycles,5000000|124|stopped by the cycle cap"
  "save made, then the cap|--direct,--exe,${JSELF},--max-frames,20,--state-dir,${DIR}/good,--save-slot,1@5|124|savestate: SAVED slot 1 "
  "save refused by the file system|--direct,--exe,${JSELF},--max-frames,20,--state-dir,${DIR}/blocked,--save-slot,1@5|1|stopped by the failed --save-slot with code 1"
  "save after the cap|--direct,--exe,${JSELF},--max-frames,20,--state-dir,${DIR}/late,--save-slot,1@40|1|--save-slot 1@40 was not saved: the run stopped after 20 vblanks"
  "save after the guest ended|--direct,--exe,${HELLO},--stop-on-idle,--max-cycles,50000000,--state-dir,${DIR}/late,--save-slot,1@500|1|--save-slot 1@500 was not saved"
  "load of a missing slot|--direct,--exe,${JSELF},--max-frames,20,--state-dir,${DIR}/empty,--load-slot,3|1|stopped by the failed --load-slot with code 1"
  "an unknown option|--direct,--exe,${JSELF},--no-such-option|1|")
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _why)
  list(GET _parts 1 _args)
  list(GET _parts 2 _want)
  list(LENGTH _parts _n)
  set(_text "")
  if(_n GREATER 3)
    list(GET _parts 3 _text)
  endif()
  string(REPLACE "," ";" _args "${_args}")
  execute_process(COMMAND ${HARNESS} ${_args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc STREQUAL "${_want}")
    message(FATAL_ERROR "${_why}: exit ${rc}, want ${_want}:\n${out}${err}")
  endif()
  if(NOT _text STREQUAL "")
    string(FIND "${out}${err}" "${_text}" _at)
    if(_at LESS 0)
      message(FATAL_ERROR "${_why}: the output does not say \"${_text}\":\n${out}${err}")
    endif()
  endif()
  message("${_why}: exit ${rc}")
endforeach()
