# bench_vk_round_trip.cmake - runs the Vulkan VRAM round trip (bench_vk) and,
# when it was built, the OpenGL one (bench_gl's BM_VramRoundTrip) back to
# back, and prints both renderers' figures per scale; the Vulkan bench's
# targets decide the result (a CTest driver).
#
#   cmake -DBENCH_VK=<bench_vk> [-DBENCH_GL=<bench_gl>] -P bench_vk_round_trip.cmake
execute_process(COMMAND ${BENCH_VK} --benchmark_min_time=1 RESULT_VARIABLE _vrc OUTPUT_VARIABLE _vout
                ERROR_VARIABLE _verr)
message("${_vout}${_verr}")
set(_gl "")
if(DEFINED BENCH_GL AND EXISTS "${BENCH_GL}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=2
                          ${BENCH_GL} --benchmark_min_time=1 --benchmark_filter=BM_VramRoundTrip
                  RESULT_VARIABLE _grc OUTPUT_VARIABLE _gout ERROR_VARIABLE _gerr)
  set(_gl "${_gout}${_gerr}")
endif()
foreach(_scale 1 4)
  string(REGEX MATCH "bench_vk: ([0-9.]+) ms per VRAM upload, pack and read-back at ${_scale}x" _m "${_verr}")
  set(_vk_ms "${CMAKE_MATCH_1}")
  set(_gl_ms "not measured")
  string(REGEX MATCH "bench_gl: ([0-9.]+) ms per VRAM upload, pack and read-back at ${_scale}x" _m "${_gl}")
  if(CMAKE_MATCH_1)
    set(_gl_ms "${CMAKE_MATCH_1} ms")
  endif()
  message("VRAM round trip at ${_scale}x: Vulkan ${_vk_ms} ms, OpenGL ${_gl_ms}")
endforeach()
if(NOT "${_vrc}" STREQUAL "0")
  message(FATAL_ERROR "bench_vk: a round trip is above its target (or was not measured)")
endif()
