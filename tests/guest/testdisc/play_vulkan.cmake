# play_vulkan.cmake - the program as a new player starts it, on the test disc
# with the Vulkan renderer (a CTest driver, run under xvfb-run): it plays the
# disc's 300 frames to the end and exits 0. With Vulkan usable its standard
# output names the renderer, the device and the ready renderer and holds no
# fallback line, and the frame report (PSX_FRAME_REPORT_MS=250) gives the
# paced rate; with NO_DRIVER (the Vulkan driver manifest naming a missing
# file) the bring-up says SDL's loader failed and the software presenter
# plays instead.
#
#   cmake -DPROGRAM=<vandrosel> -DBIOS=<openbios.bin> -DDISC=<vandrosel-test.cue> -DWORK=<dir>
#         [-DNO_DRIVER=1] -P play_vulkan.cmake
file(MAKE_DIRECTORY "${WORK}")
set(_env PSX_FRAME_REPORT_MS=250 SDL_VIDEO_DRIVER=x11)
if(NO_DRIVER)
  list(APPEND _env VK_DRIVER_FILES=/nonexistent/vandrosel_no_icd.json)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env}
                        ${PROGRAM} --no-launcher --renderer vulkan --bios ${BIOS} --disc ${DISC}
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err
                TIMEOUT 240)
file(WRITE "${WORK}/out.log" "${_out}")
file(WRITE "${WORK}/err.log" "${_err}")
if(NOT "${_rc}" STREQUAL "0")
  message(FATAL_ERROR "the program ended with ${_rc}; output in ${WORK}\n${_out}")
endif()
string(REGEX MATCHALL "vandrosel: frames=([0-9]+)" _reports "${_out}")
list(LENGTH _reports _n)
if(_n EQUAL 0)
  message(FATAL_ERROR "no frame report in the output (${WORK}/out.log)")
endif()
list(GET _reports -1 _last)
string(REGEX REPLACE ".*=" "" _frames "${_last}")
if(_frames LESS 300)
  message(FATAL_ERROR "the disc played ${_frames} frames, not its 300 (${WORK}/out.log)")
endif()
set(_want "vandrosel: renderer = vulkan (vulkan)")
if(NO_DRIVER)
  list(APPEND _want "vandrosel: vulkan: SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)")
else()
  list(APPEND _want "vandrosel: vulkan: device = "
       "vandrosel: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready")
endif()
foreach(_line IN LISTS _want)
  string(FIND "${_out}" "${_line}" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "the output lacks \"${_line}\" (${WORK}/out.log)")
  endif()
endforeach()
if(NOT NO_DRIVER)
  foreach(_fallback "presenting through the software presenter" "falling back to software"
                    "present pass unavailable")
    string(FIND "${_out}" "${_fallback}" _at)
    if(NOT _at LESS 0)
      message(FATAL_ERROR "the output holds a fallback line (\"${_fallback}\"; ${WORK}/out.log)")
    endif()
  endforeach()
endif()
# The paced rate: the median of the reports after the first two (start-up).
string(REGEX MATCHALL "fps=[0-9.]+ avg" _rates "${_out}")
set(_values "")
foreach(_r IN LISTS _rates)
  string(REGEX REPLACE "fps=([0-9.]+) avg" "\\1" _v "${_r}")
  list(APPEND _values "${_v}")
endforeach()
list(LENGTH _values _count)
set(_median "n/a")
if(_count GREATER 2)
  list(SUBLIST _values 2 -1 _values)
  list(SORT _values COMPARE NATURAL)
  list(LENGTH _values _count)
  math(EXPR _mid "${_count} / 2")
  list(GET _values ${_mid} _median)
endif()
message("PASSED: ${_frames} frames, exit 0; frame reports ${_n}, median ${_median} fps")
