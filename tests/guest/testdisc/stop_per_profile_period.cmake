# stop_per_profile_period.cmake - runs psx-harness once per guest cycle
# profile period (PSX_GCP_PERIOD, "unset" for none) with --stats and
# --digests, and fails unless every run ends with EXPECT_CODE at the same
# cycle, after the same instructions, in the same machine state (CTest
# driver).
#
#   cmake -DHARNESS=<exe> -DARGS=<;-list> -DPERIODS=<;-list> -DEXPECT_CODE=<n> -P stop_per_profile_period.cmake
foreach(period IN LISTS PERIODS)
  if(period STREQUAL "unset")
    set(env --unset=PSX_GCP_PERIOD)
  else()
    set(env PSX_GCP_PERIOD=${period})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${HARNESS} ${ARGS} --stats --digests
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
  string(REGEX MATCH "cycles=[0-9]+ instructions=[0-9]+" stop "${out}")
  string(REGEX MATCH "digests: [^\n]*" digests "${out}")
  if(NOT rc STREQUAL "${EXPECT_CODE}" OR stop STREQUAL "" OR digests STREQUAL "")
    message(FATAL_ERROR "PSX_GCP_PERIOD ${period}: exit ${rc} (expected ${EXPECT_CODE}), no stats or digests line:\n"
                        "${out}${err}")
  endif()
  message("PSX_GCP_PERIOD ${period}: ${stop}\n  ${digests}")
  if(NOT DEFINED first)
    set(first "${period}")
    set(first_stop "${stop}")
    set(first_digests "${digests}")
  elseif(NOT stop STREQUAL first_stop OR NOT digests STREQUAL first_digests)
    message(FATAL_ERROR "PSX_GCP_PERIOD ${period} ends the run elsewhere than PSX_GCP_PERIOD ${first}:\n"
                        "  ${stop}\n  ${digests}\nagainst\n  ${first_stop}\n  ${first_digests}")
  endif()
endforeach()
