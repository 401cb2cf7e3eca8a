# bench_vk_psxniccc.cmake - PSXNICCC for 600 presented frames through
# psx-harness --present on the OpenGL renderer (llvmpipe) and on the Vulkan
# renderer (lavapipe), at 1x and at 4x, back to back, both with
# LP_NUM_THREADS=2; prints the milliseconds per frame of both and their ratio
# per scale. Target Vulkan / OpenGL <= 1.5 at both scales; the test fails
# above 2.0 (a CTest driver; without the suites it prints a SKIP line).
#
#   cmake -DHARNESS=<psx-harness> -DSUITES=<testsuites dir> -P bench_vk_psxniccc.cmake
set(_exe "${SUITES}/peterlemon-psx/Demo/PSXNICCC/PSXNICCC.exe")
if(NOT EXISTS "${_exe}")
  message("SKIP: ${_exe} not found")
  return()
endif()
set(_fail FALSE)
foreach(_scale 1 4)
  foreach(_renderer opengl vulkan)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=2
                            ${HARNESS} --exe ${_exe} --max-frames 600 --max-cycles 4000000000 --renderer ${_renderer}
                            --scale ${_scale} --present --stats
                    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 600)
    if(NOT "${_rc}" MATCHES "^(0|124)$" OR NOT _out MATCHES "frames=600 wall_s=([0-9.]+)")
      message(FATAL_ERROR "PSXNICCC on ${_renderer} at ${_scale}x: harness exit ${_rc}\n${_out}${_err}")
    endif()
    # wall_s is in seconds with three decimals: milliseconds per frame to 0.01.
    string(REPLACE "." "" _ms "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^0+([0-9])" "\\1" _ms "${_ms}")
    math(EXPR _per100 "${_ms} * 100 / 600")   # hundredths of a millisecond per frame
    set(_${_renderer} ${_per100})
  endforeach()
  math(EXPR _ratio100 "${_vulkan} * 100 / ${_opengl}")
  math(EXPR _gl_whole "${_opengl} / 100")
  math(EXPR _gl_frac "${_opengl} % 100")
  math(EXPR _vk_whole "${_vulkan} / 100")
  math(EXPR _vk_frac "${_vulkan} % 100")
  math(EXPR _r_whole "${_ratio100} / 100")
  math(EXPR _r_frac "${_ratio100} % 100")
  foreach(_v _gl_frac _vk_frac _r_frac)
    if(${_v} LESS 10)
      set(${_v} "0${${_v}}")
    endif()
  endforeach()
  set(_verdict "target <= 1.50 met")
  if(_ratio100 GREATER 150)
    set(_verdict "above the 1.50 target")
  endif()
  if(_ratio100 GREATER 200)
    set(_verdict "above 2.00: fails")
    set(_fail TRUE)
  endif()
  message("PSXNICCC 600 presented frames at ${_scale}x: OpenGL ${_gl_whole}.${_gl_frac} ms/frame, "
          "Vulkan ${_vk_whole}.${_vk_frac} ms/frame, Vulkan/OpenGL ${_r_whole}.${_r_frac} (${_verdict})")
endforeach()
if(_fail)
  message(FATAL_ERROR "Vulkan is more than twice as slow as OpenGL at a scale")
endif()
