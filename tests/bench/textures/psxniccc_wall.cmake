# psxniccc_wall.cmake - PSXNICCC's first 600 frames under the OpenGL renderer
# with and without an (empty) XXH3-named texture pack, side by side: the
# wall times the harness reports (--stats). No target: the figures are
# reported. Skipped when the peer suites are absent.
#   cmake -DHARNESS=<exe> -DSUITES=<dir> -DWORK=<dir> -P psxniccc_wall.cmake
set(exe "${SUITES}/peterlemon-psx/Demo/PSXNICCC/PSXNICCC.exe")
if(NOT EXISTS "${exe}")
  message("SKIP: ${exe} is missing")
  return()
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/pack")
foreach(with 0 1)
  set(args --exe ${exe} --max-frames 600 --renderer opengl --stats)
  if(with)
    list(APPEND args --hd-textures ${WORK}/pack)
  endif()
  execute_process(COMMAND ${HARNESS} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 900)
  if(NOT rc EQUAL 124 OR NOT out MATCHES "wall_s=([0-9.]+)")
    message(FATAL_ERROR "PSXNICCC run (pack ${with}) ended with ${rc}\n${out}${err}")
  endif()
  set(wall_${with} ${CMAKE_MATCH_1})
endforeach()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND cat /proc/loadavg OUTPUT_VARIABLE load OUTPUT_STRIP_TRAILING_WHITESPACE)
message("bench.textures.psxniccc_opengl: 600 frames in ${wall_0} s without a pack, ${wall_1} s with an empty "
        "XXH3-named pack (load ${load} on ${cores} CPUs)")
