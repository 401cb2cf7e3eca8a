# vandrosel_add_test(<area> SOURCES ... [LIBS ...])
#
# One GoogleTest binary per area ("test_<area>"), so a failure names its
# area; every test case inside is registered with CTest on its own.
include(GoogleTest)

function(vandrosel_add_test area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target test_${area})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vandrosel_options GTest::gtest GTest::gtest_main
                        GTest::gmock ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE
    VANDROSEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANDROSEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${target}
    TEST_PREFIX "${area}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${area})
endfunction()

# vandrosel_add_gl_test(<area> SOURCES ... [LIBS ...] [XVFB])
#
# A test area whose tests need an OpenGL 3.3 core context: linked with the
# headless GL harness (tests/unit/gl_support) and run on Mesa's software
# rasteriser llvmpipe (LIBGL_ALWAYS_SOFTWARE=1, GALLIUM_DRIVER=llvmpipe,
# LP_NUM_THREADS=2), labelled "gl". By default the harness uses SDL's
# offscreen driver (EGL, no display). XVFB marks window tests: the area runs
# as one test "<area>.all" that also has the label "xvfb", under
# "xvfb-run -a" on SDL's x11 driver, holding the resource lock "xvfb", since
# concurrent "xvfb-run -a" calls can pick the same display number.
# SHARDS n (n > 1) splits a long window area into n tests "<area>.part<i>",
# each running every n-th test of the binary (GoogleTest's own sharding) on
# its own X server. They do not take the lock: each searches for a free
# display from a number of its own (from 300 up, 8 apart), so they never
# race each other or the locked tests, whose search starts at 99.
find_program(VANDROSEL_XVFB_RUN NAMES xvfb-run DOC "Runs window tests on a virtual X server")
mark_as_advanced(VANDROSEL_XVFB_RUN)

function(vandrosel_add_gl_test area)
  cmake_parse_arguments(ARG "XVFB" "SHARDS" "SOURCES;LIBS" ${ARGN})
  set(target test_${area})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vandrosel_options vandrosel_gl_test_support GTest::gtest
                        GTest::gtest_main GTest::gmock ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE
    VANDROSEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANDROSEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # The variables reach every run through the test launcher (env, after
  # xvfb-run for window tests).
  set(_launcher env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=2)
  if(NOT ARG_XVFB)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${_launcher}")
    gtest_discover_tests(${target}
      TEST_PREFIX "${area}."
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS gl)
    return()
  endif()
  # Window tests run as one CTest test per area: one virtual X server for
  # the whole binary, and labels that a discovered test could not carry.
  if(NOT VANDROSEL_XVFB_RUN)
    message(STATUS "GL window tests (${area}): xvfb-run not found; they run without a display "
                   "(install xvfb and xauth)")
  elseif(ARG_SHARDS GREATER 1)
    vandrosel_add_xvfb_shards(${area} ${target} ${ARG_SHARDS} "${_launcher}")
    return()
  else()
    # -noreset: the server stays up between the binary's tests instead of
    # resetting when the last client leaves (a reset refuses connections).
    list(PREPEND _launcher "${VANDROSEL_XVFB_RUN}" -a -s "-screen 0 1280x1024x24 -noreset")
  endif()
  # The area's verdict: a failing test fails it even when another skipped
  # (cmake/run_test_area.sh); only an area without failures reports a skip.
  add_test(NAME ${area}.all COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/run_test_area.sh ${_launcher}
                                      VANDROSEL_GL_TEST_VIDEO_DRIVER=x11 $<TARGET_FILE:${target}>)
  set_tests_properties(${area}.all PROPERTIES LABELS "gl;xvfb" RESOURCE_LOCK xvfb SKIP_RETURN_CODE 77)
endfunction()

# The sharded form of a window area (see SHARDS above).
function(vandrosel_add_xvfb_shards area target shards launcher)
  get_property(_server GLOBAL PROPERTY VANDROSEL_XVFB_NEXT_SERVER)
  if(NOT _server)
    set(_server 300)
  endif()
  math(EXPR _last "${shards} - 1")
  foreach(_i RANGE ${_last})
    math(EXPR _part "${_i} + 1")
    add_test(NAME ${area}.part${_part}
             COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/run_test_area.sh
                     "${VANDROSEL_XVFB_RUN}" -a -n ${_server} -s "-screen 0 1280x1024x24 -noreset"
                     ${launcher} GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${_i}
                     VANDROSEL_GL_TEST_VIDEO_DRIVER=x11 $<TARGET_FILE:${target}>)
    set_tests_properties(${area}.part${_part} PROPERTIES LABELS "gl;xvfb" SKIP_RETURN_CODE 77)
    math(EXPR _server "${_server} + 8")
  endforeach()
  set_property(GLOBAL PROPERTY VANDROSEL_XVFB_NEXT_SERVER ${_server})
endfunction()

# vandrosel_add_vk_test(<area> SOURCES ... [LIBS ...] [XVFB])
#
# A test area whose tests need a Vulkan device: linked with the Vulkan test
# harness (tests/unit/vk_support) and run on Mesa's lavapipe (VK_DRIVER_FILES
# naming its manifest, LP_NUM_THREADS=2) with the Khronos validation layer
# and the renderer's debug messenger on (VK_INSTANCE_LAYERS,
# VANDROSEL_VK_DEBUG=1), labelled "vulkan"; the harness fails a test that
# leaves a validation error. By default the harness uses the offscreen device
# (no window, no surface). XVFB marks swapchain tests: as for OpenGL, one
# test "<area>.all" that also has the label "xvfb", under "xvfb-run -a" on
# SDL's x11 driver, holding the resource lock "xvfb".
find_file(VANDROSEL_LAVAPIPE_ICD lvp_icd.x86_64.json PATHS /usr/share/vulkan/icd.d NO_DEFAULT_PATH
          DOC "Mesa lavapipe's Vulkan driver manifest, for the Vulkan tests")
mark_as_advanced(VANDROSEL_LAVAPIPE_ICD)
if(NOT VANDROSEL_LAVAPIPE_ICD)
  set(VANDROSEL_LAVAPIPE_ICD /usr/share/vulkan/icd.d/lvp_icd.x86_64.json)
endif()
set(VANDROSEL_VK_TEST_ENV VK_DRIVER_FILES=${VANDROSEL_LAVAPIPE_ICD} VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
    VANDROSEL_VK_DEBUG=1 LP_NUM_THREADS=2)

function(vandrosel_add_vk_test area)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;LIBS" ${ARGN})
  set(target test_${area})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vandrosel_options vandrosel_vk_test_support GTest::gtest
                        GTest::gtest_main GTest::gmock ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE
    VANDROSEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANDROSEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(_launcher env ${VANDROSEL_VK_TEST_ENV})
  if(NOT ARG_XVFB)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${_launcher}")
    gtest_discover_tests(${target}
      TEST_PREFIX "${area}."
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS vulkan)
    return()
  endif()
  if(VANDROSEL_XVFB_RUN)
    list(PREPEND _launcher "${VANDROSEL_XVFB_RUN}" -a -s "-screen 0 1280x1024x24 -noreset")
  else()
    message(STATUS "Vulkan swapchain tests (${area}): xvfb-run not found; they run without a display "
                   "(install xvfb and xauth)")
  endif()
  # The area's verdict: a failing test fails it even when another skipped
  # (cmake/run_test_area.sh); only an area without failures reports a skip.
  add_test(NAME ${area}.all COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/run_test_area.sh ${_launcher}
                                      VANDROSEL_VK_TEST_VIDEO_DRIVER=x11 $<TARGET_FILE:${target}>)
  set_tests_properties(${area}.all PROPERTIES LABELS "vulkan;xvfb" RESOURCE_LOCK xvfb SKIP_RETURN_CODE 77)
endfunction()

# vandrosel_add_fuzzer(<name> SOURCES ... [LIBS ...] [SECONDS n])
#
# A libFuzzer target ("fuzz_<name>"), built only in the fuzz configuration
# (clang, -DVANDROSEL_FUZZ=ON).  CTest runs it for a bounded time under the
# label "fuzz" (VANDROSEL_FUZZ_SECONDS, or SECONDS for a target that needs
# longer); the target "fuzzers" builds them all.
if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
set(VANDROSEL_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")

function(vandrosel_add_fuzzer name)
  if(NOT VANDROSEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS ${VANDROSEL_FUZZ_SECONDS})
  endif()
  set(target fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vandrosel_options ${ARG_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${target})
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus")
  file(MAKE_DIRECTORY "${corpus}")
  add_test(NAME fuzz.${name}
           COMMAND ${target} -max_total_time=${ARG_SECONDS} -timeout=10
                   -rss_limit_mb=2048 -print_final_stats=1 "${corpus}")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
endfunction()

# vandrosel_seal_native(<target>...)
#
# A shard or BIOS module built for the tests ends in the digest the loader
# checks before it loads one, written as the builders write it: psx-recomp
# seal after each link.
function(vandrosel_seal_native)
  foreach(target IN LISTS ARGN)
    add_custom_command(TARGET ${target} POST_BUILD COMMAND $<TARGET_FILE:psx-recomp> seal $<TARGET_FILE:${target}>
                       VERBATIM)
    add_dependencies(${target} psx-recomp)
  endforeach()
endfunction()
