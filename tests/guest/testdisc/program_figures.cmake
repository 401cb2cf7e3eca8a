# Plays the test disc on PROGRAM (the player's program linked with the disc
# program's translation) headless with the translated BIOS (BIOS) and the
# title configuration GAME, which ends itself after its frames, then reads
# the run report the program writes beside itself and the tool's report of
# the translation (RECOMP_REPORT). Fails unless the run made static dispatch
# hits, ran translated code, and interpreted at most 1 % of the guest's
# instructions outside waiting loops (skipped ahead, or run in a loop
# translated code handed to the interpreter's skip); prints the figures and
# every stop of the translation with its reason (a stop without one fails).
get_filename_component(_dir "${PROGRAM}" DIRECTORY)
set(_report "${_dir}/psx_last_run_report.json")
file(REMOVE "${_report}")
execute_process(COMMAND ${PROGRAM} --no-launcher --headless --bios ${BIOS} --game ${GAME}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _so ERROR_VARIABLE _se)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${_rc}: ${_so}${_se}")
endif()
if(NOT EXISTS "${_report}")
  message(FATAL_ERROR "${PROGRAM} wrote no run report at ${_report}")
endif()
file(READ "${_report}" _j)
foreach(_k static_hits translated_insns interpreted_insns wait_insns)
  string(JSON _${_k} ERROR_VARIABLE _err GET "${_j}" code ${_k})
  if(_err)
    message(FATAL_ERROR "${_report}: no code.${_k}: ${_err}")
  endif()
endforeach()
math(EXPR _all "${_translated_insns} + ${_interpreted_insns}")
math(EXPR _outside "${_interpreted_insns} - ${_wait_insns}")
math(EXPR _per_mille "${_outside} * 1000 / (${_all} + 1)")
message("static_hits=${_static_hits} translated=${_translated_insns} interpreted=${_interpreted_insns} "
        "wait=${_wait_insns}: ${_outside} interpreted outside waiting loops (${_per_mille} per mille)")
if(NOT _static_hits GREATER 0 OR NOT _translated_insns GREATER 0)
  message(FATAL_ERROR "the run made no static dispatch hit or ran no translated code")
endif()
math(EXPR _limit "${_all} / 100")
if(_outside GREATER _limit)
  message(FATAL_ERROR "more than 1 % of the guest's instructions were interpreted outside waiting loops")
endif()
file(READ "${RECOMP_REPORT}" _r)
string(JSON _n LENGTH "${_r}" stops)
message("the translation's stops: ${_n}")
if(_n GREATER 0)
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE ${_last})
    string(JSON _at GET "${_r}" stops ${_i} address)
    string(JSON _why GET "${_r}" stops ${_i} reason)
    if(_why STREQUAL "")
      message(FATAL_ERROR "the stop at ${_at} has no reason")
    endif()
    message("  ${_at}: ${_why}")
  endforeach()
endif()
