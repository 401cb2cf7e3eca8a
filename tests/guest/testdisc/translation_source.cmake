# A translation runs only on the program it was made from. PROGRAM and
# HARNESS carry the test disc's translation; the long test disc (LONG) boots
# an EXE of the same name and serial built for 1,200 frames, which that
# translation would cut short. On it both say in one line that the game runs
# interpreted, and both play it to its end: the harness as many frames as
# the plain harness (PLAIN), the program past frame 1,200 (its run report).
# On the test disc itself (DISC) the program says nothing of the kind. The
# program (a copy in WORK) reads a title configuration of WORK whose program
# is the disc's (no local EXE), with the bundled BIOS (BIOS).
set(_line "the game's native code was translated from another program")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/game.toml"
     "[game]\nname = \"Source check\"\nid = \"TKRZ-00417\"\nexe = \"TKRZ_004.17\"\n\n[recompiler]\nseeds = \"\"\n")

# frames VAR TOOL DISC: the frames= figure of a harness run of DISC.
function(frames var tool disc)
  execute_process(COMMAND ${tool} --bios ${BIOS} --disc ${disc} --max-frames 1500 --stats
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _so ERROR_VARIABLE _se)
  if(NOT _rc EQUAL 0 OR NOT "${_so}" MATCHES "frames=([0-9]+) ")
    message(FATAL_ERROR "${tool} on ${disc}: exit ${_rc}: ${_so}${_se}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${var}_out "${_so}${_se}" PARENT_SCOPE)
endfunction()
frames(_plain ${PLAIN} ${LONG})
frames(_translated ${HARNESS} ${LONG})
if(NOT _translated_out MATCHES "${_line}")
  message(FATAL_ERROR "the harness did not withdraw the translation on the long disc: ${_translated_out}")
endif()
if(NOT _translated EQUAL _plain)
  message(FATAL_ERROR "the harness played ${_translated} frames of the long disc, the plain harness ${_plain}")
endif()

# play DISC: the program's headless run; sets _out and _frame (its run
# report). The program runs from a copy in WORK, where it writes its report
# (the other tests of the program read the one beside it).
set(_dir "${WORK}/program")
file(COPY "${PROGRAM}" DESTINATION "${_dir}")
get_filename_component(_name "${PROGRAM}" NAME)
set(PROGRAM "${_dir}/${_name}")
macro(play disc)
  file(REMOVE "${_dir}/psx_last_run_report.json")
  execute_process(COMMAND ${PROGRAM} --no-launcher --headless --bios ${BIOS} --game ${WORK}/game.toml --disc ${disc}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _so ERROR_VARIABLE _se)
  set(_out "${_so}${_se}")
  if(NOT _rc EQUAL 0 OR NOT EXISTS "${_dir}/psx_last_run_report.json")
    message(FATAL_ERROR "${PROGRAM} on ${disc}: exit ${_rc}: ${_out}")
  endif()
  file(READ "${_dir}/psx_last_run_report.json" _j)
  string(JSON _frame GET "${_j}" frame)
endmacro()
play(${LONG})
if(NOT _out MATCHES "${_line}" OR _frame LESS 1200)
  message(FATAL_ERROR "the program on the long disc (frame ${_frame}) did not play it interpreted to its end: ${_out}")
endif()
set(_long_frame ${_frame})
play(${DISC})
if(_out MATCHES "${_line}")
  message(FATAL_ERROR "the program withdrew the translation on the disc it was made from: ${_out}")
endif()
message("long disc: ${_plain} frames with the harness, frame ${_long_frame} in the program; the test disc keeps its translation")
