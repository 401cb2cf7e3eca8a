# slot_mutations.cmake - the save-state mutation run (CTest driver): the busy
# program saves slot 0 at vblank 30, then slot_mutate loads damaged copies of
# that slot through the harness until COUNT variants or SECONDS have passed.
#
#   cmake -DHARNESS=<exe> -DMUTATE=<slot_mutate> -DEXE=<busy.exe> -DDIR=<work dir>
#         -DCOUNT=<n> -DSECONDS=<s> -DJOBS=<j> -P slot_mutations.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(_run --direct --exe ${EXE} --pad FFFF)
execute_process(COMMAND ${HARNESS} ${_run} --max-frames 31 --state-dir ${DIR}/base --save-slot 0@30
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT "${out}${err}" MATCHES "savestate: SAVED slot 0 ")
  message(FATAL_ERROR "the base slot was not saved (exit ${rc}):\n${out}${err}")
endif()
set(_name scph1001/state_80010000_slot00.pst)
execute_process(COMMAND ${MUTATE} --harness ${HARNESS} --base ${DIR}/base/${_name} --work ${DIR}/work
                        --slot-name ${_name} --count ${COUNT} --seconds ${SECONDS} --jobs ${JOBS} -- ${_run}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the mutation run broke a rule (exit ${rc})")
endif()
