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

# vandrosel_add_fuzzer(<name> SOURCES ... [LIBS ...])
#
# A libFuzzer target ("fuzz_<name>"), built only in the fuzz configuration
# (clang, -DVANDROSEL_FUZZ=ON).  CTest runs it for a bounded time under the
# label "fuzz"; the target "fuzzers" builds them all.
if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
set(VANDROSEL_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")

function(vandrosel_add_fuzzer name)
  if(NOT VANDROSEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vandrosel_options ${ARG_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${target})
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus")
  file(MAKE_DIRECTORY "${corpus}")
  add_test(NAME fuzz.${name}
           COMMAND ${target} -max_total_time=${VANDROSEL_FUZZ_SECONDS} -timeout=10
                   -rss_limit_mb=2048 -print_final_stats=1 "${corpus}")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
endfunction()
