# store_counter_modes.cmake - plays the store-counter program twice: with
# the title's store-counter mode, and with PSX_IDLE_SKIP_EXT=0 (the plain
# idle skip, which never skips a loop that stores). Both runs must end
# normally with the same result (the word at the final $sp in the exit
# trace, where the program leaves it); the mode's run must say it is on
# and interpret at least 15 million instructions fewer (the exit line's
# dirty_insns) of the waits' 18 million.
#
#   cmake -DPROGRAM=<vandrosel> -DBIOS=<bios> -DGAME=<game.toml> -DWORK=<dir> -P store_counter_modes.cmake
set(env_ON --unset=PSX_IDLE_SKIP --unset=PSX_IDLE_SKIP_EXT)
set(env_OFF --unset=PSX_IDLE_SKIP PSX_IDLE_SKIP_EXT=0)
foreach(mode ON OFF)
  set(work "${WORK}/${mode}")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env_${mode}} ${PROGRAM} --no-launcher --headless
                          --bios ${BIOS} --game ${GAME} --memcard-dir ${work}/cards
                  WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
  set(all "${out}${err}")
  message("${mode}: exit ${rc}\n${all}")
  if(NOT rc STREQUAL "0" OR NOT all MATCHES "execution completed")
    message(FATAL_ERROR "${mode}: the program did not end normally (exit ${rc})")
  endif()
  if(NOT all MATCHES "dirty_insns=([0-9]+)")
    message(FATAL_ERROR "${mode}: no exit line with dirty_insns")
  endif()
  set(insns_${mode} "${CMAKE_MATCH_1}")
  set(out_${mode} "${all}")
  file(READ "${work}/psx_cps_exit_trace.json" trace)
  string(JSON sp GET "${trace}" final_sp)
  string(JSON n LENGTH "${trace}" stack)
  math(EXPR last "${n} - 1")
  unset(result_${mode})
  foreach(i RANGE ${last})
    string(JSON addr GET "${trace}" stack ${i} addr)
    if(addr STREQUAL sp)
      string(JSON result_${mode} GET "${trace}" stack ${i} val)
    endif()
  endforeach()
  message("${mode}: result ${result_${mode}}, ${insns_${mode}} instructions interpreted")
endforeach()
if(NOT out_ON MATCHES "idle_skip store-counter loops on, 1 audited site")
  message(FATAL_ERROR "the title's store-counter mode was not reported on")
endif()
if(out_OFF MATCHES "store-counter loops on")
  message(FATAL_ERROR "PSX_IDLE_SKIP_EXT=0 left the store-counter mode on")
endif()
if(NOT result_ON OR NOT "${result_ON}" STREQUAL "${result_OFF}")
  message(FATAL_ERROR "the program's result differs between the two runs: ${result_ON} and ${result_OFF}")
endif()
math(EXPR saved "${insns_OFF} - ${insns_ON}")
if(saved LESS 15000000)
  message(FATAL_ERROR "the store-counter waits were not skipped: ${insns_ON} instructions interpreted with the "
                      "mode, ${insns_OFF} without")
endif()
