# peer_gl.cmake - runs one peer program of manifest.tsv twice, on the software
# renderer and on the OpenGL renderer (RENDERER=vulkan: the Vulkan renderer)
# at an internal scale, and checks that the renderer's run keeps the row's
# verdict and leaves the same VRAM, word for word with the mask bit, as the
# software run (a CTest driver).
#
#   cmake -DHARNESS=<psx-harness> -DJUDGE=<peer-judge> -DSUITES=<testsuites dir>
#         -DMANIFEST=<tsv> -DEXE=<row's EXE> -DSCALE=<N> -DWORK=<output dir> [-DCLASS=edge|lsb]
#         [-DKNOWN=<reason> [-DKNOWN_RULE=blend|gouraud|line|texpoly]] [-DRENDERER=opengl|vulkan]
#         -P peer_gl.cmake
#
# With CLASS the programs draw primitives the renderer rasterises
# itself: its VRAM must meet the class against the software run's
# (peer-judge match), and its verdict against the reference is reported
# beside the manifest's, a finding rather than a failure. With KNOWN as well
# the VRAM is known to miss the class for the reason given: the test passes
# while the match fails (printing the reason and the first word that broke
# the class) and fails once the match succeeds, so the reason is dropped;
# with KNOWN_RULE the difference must be the one the reason states: every
# word that differs is one that rule explains (peer-judge known), and the
# same rule holding a blank picture up against the software run's must fail,
# so a renderer that drew nothing cannot pass.
#
# Only rows that side-load or boot to their idle loop, or run a fixed number
# of frames, and are judged by screen, screen24 or runs are accepted (a runs
# row has no picture verdict; only its VRAM is compared). Without the suites
# it prints a SKIP line.
if(NOT IS_DIRECTORY "${SUITES}")
  message("SKIP: peer suites not found at ${SUITES}")
  return()
endif()
if(NOT EXISTS "${SUITES}/${EXE}")
  message("SKIP: ${EXE} is not in ${SUITES}")
  return()
endif()
file(MAKE_DIRECTORY "${WORK}")
if(NOT DEFINED RENDERER OR RENDERER STREQUAL "")
  set(RENDERER opengl)
endif()
if(RENDERER STREQUAL "opengl")
  set(_r gl)
  set(_label OpenGL)
elseif(RENDERER STREQUAL "vulkan")
  set(_r vk)
  set(_label Vulkan)
else()
  message(FATAL_ERROR "RENDERER must be opengl or vulkan, not \"${RENDERER}\"")
endif()

file(STRINGS "${MANIFEST}" _lines)
set(_row "")
foreach(_line IN LISTS _lines)
  string(REPLACE "\t" ";" _cols "${_line}")
  list(GET _cols 0 _exe)
  if(_exe STREQUAL EXE)
    set(_row "${_cols}")
    break()
  endif()
endforeach()
if(_row STREQUAL "")
  message(FATAL_ERROR "${MANIFEST}: no row for ${EXE}")
endif()
list(GET _row 1 _run)
list(GET _row 2 _judge)
list(GET _row 3 _expected)
if(NOT _run MATCHES "^(direct|bios)(,frames=([0-9]+))?$")
  message(FATAL_ERROR "${EXE}: run \"${_run}\" is neither a plain run to the idle loop nor a frame count")
endif()
set(_boot "${CMAKE_MATCH_1}")
set(_frames "${CMAKE_MATCH_3}")
if(_judge STREQUAL "runs")
  set(_kind "")
  if(NOT DEFINED CLASS OR CLASS STREQUAL "")
    message(FATAL_ERROR "${EXE}: a runs row has no picture verdict and needs a CLASS")
  endif()
elseif(_judge MATCHES "^(screen|screen24):(.+)$")
  set(_kind "${CMAKE_MATCH_1}")
  set(_ref "${SUITES}/${CMAKE_MATCH_2}")
else()
  message(FATAL_ERROR "${EXE}: judge \"${_judge}\" is neither a screen comparison nor runs")
endif()
if(NOT _expected MATCHES "^(pass|known-fail)$")
  message(FATAL_ERROR "${EXE}: expected result \"${_expected}\" cannot be kept")
endif()

string(REGEX REPLACE "\\.[Ee][Xx][Ee]$" "" _name "${EXE}")
string(REPLACE "/" "_" _name "${_name}")
set(_base "${WORK}/${_name}")
# A frame count runs the whole span and ends with 124 by design.
set(_args --exe "${SUITES}/${EXE}")
if(_frames STREQUAL "")
  list(APPEND _args --stop-on-idle --max-cycles 100000000)
  set(_ok_rc "^0$")
else()
  list(APPEND _args --max-frames ${_frames} --max-cycles 2000000000)
  set(_ok_rc "^(0|124)$")
endif()
if(_boot STREQUAL "direct")
  list(APPEND _args --direct)
endif()

foreach(_side sw ${_r})
  set(_side_args ${_args} --vram-png "${_base}.${_side}.png" --vram-raw "${_base}.${_side}.raw")
  if(NOT _side STREQUAL "sw")
    list(APPEND _side_args --renderer ${RENDERER} --scale ${SCALE})
  endif()
  file(REMOVE "${_base}.${_side}.png" "${_base}.${_side}.raw")
  execute_process(COMMAND ${HARNESS} ${_side_args} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err
                  TIMEOUT 120)
  file(WRITE "${_base}.${_side}.log" "${_out}${_err}")
  if(NOT "${_rc}" MATCHES "${_ok_rc}")
    message(FATAL_ERROR "${EXE} (${_side}): harness exit ${_rc}; log ${_base}.${_side}.log\n${_out}${_err}")
  endif()
endforeach()

set(_r_verdict "")
if(NOT _kind STREQUAL "")
  execute_process(COMMAND ${JUDGE} ${_kind} "${_base}.${_r}.png" "${_ref}" --diff "${_base}.${_r}.diff.png"
                  RESULT_VARIABLE _jrc OUTPUT_VARIABLE _jout ERROR_VARIABLE _jerr)
endif()
if(DEFINED CLASS AND NOT CLASS STREQUAL "")
  if(_kind STREQUAL "")
    set(_r_verdict "")
  elseif("${_jrc}" STREQUAL "0")
    set(_r_verdict pass)
  elseif("${_jrc}" STREQUAL "1")
    set(_r_verdict known-fail)
  else()
    message(FATAL_ERROR "${EXE} at ${SCALE}x: the ${_label} picture cannot be judged: ${_jout}${_jerr}")
  endif()
  execute_process(COMMAND ${JUDGE} match "${_base}.sw.raw" "${_base}.${_r}.raw" ${CLASS}
                  RESULT_VARIABLE _mrc OUTPUT_VARIABLE _mout ERROR_VARIABLE _merr)
  if(DEFINED KNOWN AND NOT KNOWN STREQUAL "")
    if("${_mrc}" STREQUAL "0")
      message(FATAL_ERROR "${EXE} at ${SCALE}x: the VRAM now meets ${CLASS} against the software run, "
                          "so its known miss (${KNOWN}) no longer holds: ${_mout}")
    elseif(NOT "${_mrc}" STREQUAL "1")
      message(FATAL_ERROR "${EXE} at ${SCALE}x: the VRAM cannot be compared: ${_mout}${_merr}")
    endif()
    if(DEFINED KNOWN_RULE AND NOT KNOWN_RULE STREQUAL "")
      execute_process(COMMAND ${JUDGE} known "${_base}.sw.raw" "${_base}.${_r}.raw" ${KNOWN_RULE}
                      RESULT_VARIABLE _krc OUTPUT_VARIABLE _kout ERROR_VARIABLE _kerr)
      if(NOT "${_krc}" STREQUAL "0")
        message(FATAL_ERROR "${EXE} at ${SCALE}x: known to miss ${CLASS} by the ${KNOWN_RULE} rule, but the "
                            "difference is not that rule's: ${_kout}${_kerr}")
      endif()
      execute_process(COMMAND ${JUDGE} blank "${_base}.blank.raw" RESULT_VARIABLE _brc ERROR_VARIABLE _berr)
      execute_process(COMMAND ${JUDGE} known "${_base}.sw.raw" "${_base}.blank.raw" ${KNOWN_RULE}
                      RESULT_VARIABLE _nrc OUTPUT_VARIABLE _nout ERROR_VARIABLE _nerr)
      file(REMOVE "${_base}.blank.raw")
      if(NOT "${_brc}" STREQUAL "0" OR NOT "${_nrc}" STREQUAL "1")
        message(FATAL_ERROR "${EXE} at ${SCALE}x: the ${KNOWN_RULE} rule does not refuse a blank picture "
                            "(exit ${_nrc}): ${_berr}${_nout}${_nerr}")
      endif()
      set(_mout "${_mout}${_kout}")
    endif()
  elseif(NOT "${_mrc}" STREQUAL "0")
    message(FATAL_ERROR "${EXE} at ${SCALE}x: ${_mout}${_merr}(${_base}.sw.png, ${_base}.${_r}.png)")
  endif()
  if(NOT _r_verdict STREQUAL "" AND NOT _r_verdict STREQUAL _expected)
    message("FINDING ${EXE} at ${SCALE}x: the ${_label} run judges ${_r_verdict} against the reference, "
            "the manifest (software) ${_expected}")
  endif()
  if(DEFINED KNOWN AND NOT KNOWN STREQUAL "")
    message("KNOWN MISS ${EXE} at ${SCALE}x: VRAM not ${CLASS} against the software run (${KNOWN}); ${_mout}")
  else()
    message("PASSED ${EXE} at ${SCALE}x: VRAM ${CLASS} against the software run; ${_mout}")
  endif()
  return()
endif()
if(_expected STREQUAL "pass" AND NOT "${_jrc}" STREQUAL "0")
  message(FATAL_ERROR "${EXE} at ${SCALE}x: the ${_label} run fails its screen: ${_jout}${_jerr}")
elseif(_expected STREQUAL "known-fail" AND NOT "${_jrc}" STREQUAL "1")
  message(FATAL_ERROR "${EXE} at ${SCALE}x: a known failure judged ${_jrc}: ${_jout}${_jerr}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${_base}.sw.raw" "${_base}.${_r}.raw"
                RESULT_VARIABLE _same)
if(NOT "${_same}" STREQUAL "0")
  message(FATAL_ERROR "${EXE} at ${SCALE}x: the ${_label} run's VRAM differs from the software run's "
                      "(${_base}.sw.png, ${_base}.${_r}.png)")
endif()
message("PASSED ${EXE} at ${SCALE}x: verdict ${_expected}, VRAM equal to the software run")
