# savestate_split.cmake - taking a save state leaves the run as it would have
# been without it, and loading it continues that same run (CTest driver).
#
#   cmake -DHARNESS=<exe> -DARGS=<;-list> -DDIR=<work dir> -DFRAMES=<;-list of vblanks> -P savestate_split.cmake
#
# ARGS must stop every run at one guest cycle count (--max-cycles). A straight
# run gives the reference digests; then for each vblank F in FRAMES one run
# saves slot 0 at F and goes on to the end, and one run loads that slot before
# the guest starts and goes on to the same end. Every run must print exactly
# the reference "digests:" line: a save that moved any device's timing (the
# SPU's sample grid, a timer's phase) shows up in the saving run, and one that
# records too little shows up in the loaded run.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

function(run_digests label out_var)
  execute_process(COMMAND ${HARNESS} ${ARGS} ${ARGN} --digests
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
  string(REGEX MATCH "digests: [^\n]*" line "${out}${err}")
  if(line STREQUAL "")
    message(FATAL_ERROR "${label} (exit ${rc}) printed no digests line:\n${out}${err}")
  endif()
  set(${out_var} "${line}" PARENT_SCOPE)
  set(last_log "${out}${err}" PARENT_SCOPE)
endfunction()

run_digests("straight run" ref)
message("${ref}")
foreach(frame IN LISTS FRAMES)
  set(states "${DIR}/states_${frame}")
  run_digests("run saving at vblank ${frame}" saved --state-dir ${states} --save-slot 0@${frame})
  if(NOT last_log MATCHES "savestate: SAVED slot 0 ")
    message(FATAL_ERROR "the run saving at vblank ${frame} did not save:\n${last_log}")
  endif()
  run_digests("run loading the vblank ${frame} save" loaded --state-dir ${states} --load-slot 0)
  if(NOT last_log MATCHES "savestate: LOADED slot 0 ")
    message(FATAL_ERROR "the run loading the vblank ${frame} save did not load:\n${last_log}")
  endif()
  if(NOT saved STREQUAL ref)
    message(FATAL_ERROR "saving at vblank ${frame} changed the run:\nstraight ${ref}\nsaving   ${saved}")
  endif()
  if(NOT loaded STREQUAL ref)
    message(FATAL_ERROR "loading the vblank ${frame} save did not continue the run:\nstraight ${ref}\nloaded   ${loaded}")
  endif()
endforeach()
