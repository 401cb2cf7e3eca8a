# load_slot_refusals.cmake - a --load-slot the runtime refuses ends the run
# with code 1 and a line naming why (CTest driver).
#
#   cmake -DHARNESS=<exe> -DMUTATE=<slot_mutate> -DEXE=<busy.exe> -DDIR=<work dir> -P load_slot_refusals.cmake
#
# The busy program saves slot 0 at vblank 30; then the slot is loaded as
# saved (it loads), with the CPU-timing section's HI/LO distance set to
# 0x40000000 (one bit flip; before it was refused it stalled the next MFHI
# for minutes), cut after 5,000 bytes, and missing.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(_run --direct --exe ${EXE} --pad FFFF)
set(_slot ${DIR}/states/scph1001/state_80010000_slot00.pst)
execute_process(COMMAND ${HARNESS} ${_run} --max-frames 31 --state-dir ${DIR}/states --save-slot 0@30
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT "${out}${err}" MATCHES "savestate: SAVED slot 0 ")
  message(FATAL_ERROR "the slot was not saved (exit ${rc}):\n${out}${err}")
endif()
file(RENAME ${_slot} ${DIR}/saved.pst)

set(_cases
  "as saved|COPY|savestate: LOADED slot 0 "
  "tag 20 at 0x40000000|--set-u32,20,4,0x40000000|: section [0-9]+ \\(tag 20\\): cycles until HI/LO are ready 1073741824, want at most 37\n"
  "cut after 5000 bytes|--cut,5000|: section 1 \\(tag 2\\): length [0-9]+, but [0-9]+ bytes of the file follow its record\n"
  "missing|NONE|: cannot read the file: No such file or directory\n")
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _why)
  list(GET _parts 1 _edit)
  list(GET _parts 2 _expect)
  string(REPLACE "," ";" _edit "${_edit}")
  file(REMOVE ${_slot})
  if(_edit STREQUAL "COPY")
    file(COPY_FILE ${DIR}/saved.pst ${_slot})
  elseif(NOT _edit STREQUAL "NONE")
    execute_process(COMMAND ${MUTATE} --edit ${DIR}/saved.pst ${_slot} ${_edit} RESULT_VARIABLE erc)
    if(NOT erc EQUAL 0)
      message(FATAL_ERROR "${_why}: the fixture could not be made")
    endif()
  endif()
  execute_process(COMMAND ${HARNESS} ${_run} --max-frames 40 --state-dir ${DIR}/states --load-slot 0
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  set(_log "${out}${err}")
  if(_edit STREQUAL "COPY")
    if(NOT _log MATCHES "${_expect}" OR rc EQUAL 1)
      message(FATAL_ERROR "${_why}: the slot did not load (exit ${rc}):\n${_log}")
    endif()
    continue()
  endif()
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "${_why}: a refused --load-slot exited with ${rc}, not 1:\n${_log}")
  endif()
  if(NOT _log MATCHES "savestate: LOAD FAILED slot 0 [^\n]*${_expect}")
    message(FATAL_ERROR "${_why}: the refusal does not give its reason (${_expect}):\n${_log}")
  endif()
  message("${_why}: refused, exit 1")
endforeach()
