# Runs psx-harness twice with the same ARGS, natively and with
# PSX_OVERLAY_NATIVE_OFF=1, each writing its machine state (--state) after
# the fixed cycle cap; fails unless both runs counted native dispatches as
# expected (some, then none) and the two state files are byte-identical but
# for their "instructions" line: shard code does not count the guest
# instructions it runs in the harness's instruction count.
#   cmake -DHARNESS=<exe> -DARGS=<;-list> -DOUT=<folder> -P state_match.cmake
file(MAKE_DIRECTORY "${OUT}")
foreach(_mode native off)
  if(_mode STREQUAL "off")
    set(ENV{PSX_OVERLAY_NATIVE_OFF} 1)
  else()
    unset(ENV{PSX_OVERLAY_NATIVE_OFF})
  endif()
  execute_process(COMMAND ${HARNESS} ${ARGS} --state ${OUT}/${_mode}.state
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _so ERROR_VARIABLE _se TIMEOUT 300)
  if(NOT _so MATCHES "overlay: [^\n]* native=([0-9]+) ")
    message(FATAL_ERROR "${_mode}: no overlay statistics (exit ${_rc}): ${_so}${_se}")
  endif()
  set(_native_${_mode} ${CMAKE_MATCH_1})
endforeach()
message("native dispatches: ${_native_native} native, ${_native_off} with PSX_OVERLAY_NATIVE_OFF=1")
if(_native_native EQUAL 0 OR NOT _native_off EQUAL 0)
  message(FATAL_ERROR "the native run dispatched nothing natively, or the native-off run did")
endif()
file(READ ${OUT}/native.state _a)
file(READ ${OUT}/off.state _b)
string(REGEX REPLACE "\ninstructions [0-9]+\n" "\n" _a "${_a}")
string(REGEX REPLACE "\ninstructions [0-9]+\n" "\n" _b "${_b}")
if(NOT _a MATCHES "\ncycles [0-9]+\nram [0-9a-f]+\n")
  message(FATAL_ERROR "${OUT}/native.state is not a harness state file")
endif()
if(NOT _a STREQUAL _b)
  message(FATAL_ERROR "the machine states differ: ${OUT}/native.state and ${OUT}/off.state")
endif()
