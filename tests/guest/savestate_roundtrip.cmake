# savestate_roundtrip.cmake - a save state taken in one run and loaded by
# another leads to the same machine (CTest driver).
#
#   cmake -DHARNESS=<exe> -DARGS=<;-list> -DDIR=<work dir> -DSLOT=<0..11> -DFRAME=<vblank> -P savestate_roundtrip.cmake
#
# Run A saves slot SLOT at vblank FRAME into a fresh state folder under DIR;
# run B loads that slot before the guest starts. Both get ARGS (which stop
# them at the same cycle count) plus --digests and a dump of the whole main
# RAM; the test fails unless A saved, B loaded, and both print the same
# digests line and dump the same RAM.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(_state "${DIR}/states")
set(_a_args --state-dir ${_state} --save-slot ${SLOT}@${FRAME})
set(_b_args --state-dir ${_state} --load-slot ${SLOT})
foreach(run a b)
  execute_process(COMMAND ${HARNESS} ${ARGS} ${_${run}_args} --digests --dump 0x80000000:0x200000:${DIR}/${run}_ram.bin
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
  set(all "${out}${err}")
  string(REGEX MATCH "digests: [^\n]*" line_${run} "${all}")
  if(line_${run} STREQUAL "")
    message(FATAL_ERROR "run ${run} (exit ${rc}) printed no digests line:\n${all}")
  endif()
  set(log_${run} "${all}")
endforeach()
if(NOT log_a MATCHES "savestate: SAVED slot ${SLOT} ")
  message(FATAL_ERROR "run a did not save slot ${SLOT}:\n${log_a}")
endif()
if(NOT log_b MATCHES "savestate: LOADED slot ${SLOT} ")
  message(FATAL_ERROR "run b did not load slot ${SLOT}:\n${log_b}")
endif()
# The notices name the slot as the command line gave it.
if(NOT log_a MATCHES "savestate: Saved slot ${SLOT}\n" OR NOT log_b MATCHES "savestate: Loaded slot ${SLOT}\n")
  message(FATAL_ERROR "the notices do not name slot ${SLOT}:\n--- run a:\n${log_a}\n--- run b:\n${log_b}")
endif()
message("${line_a}")
if(NOT line_a STREQUAL line_b)
  message(FATAL_ERROR "the runs ended in different states:\n${line_a}\n${line_b}\n--- run b:\n${log_b}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DIR}/a_ram.bin ${DIR}/b_ram.bin RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the runs ended with different RAM (${DIR}/a_ram.bin, ${DIR}/b_ram.bin)")
endif()
