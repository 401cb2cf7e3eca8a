# mods_run.cmake - runs psx-harness once over a fresh mods folder holding the
# bundled packages, with the named features switched on, and judges the run.
#
#   cmake -DHARNESS=<exe> -DBUNDLED=<bin/mods/bundled> -DWORK=<dir> [-DENABLE=<pkg/feature;...>]
#         -DARGS=<;-list, @MODS@ for the mods folder> -DEXPECT_CODE=<n> [-DEXPECT_REGEX=<re;...>]
#         [-DUNEXPECTED_REGEX=<re>]
#         [-DDUMP_FILE=<f> [-DDUMP_HEX=<hex bytes>] [-DHALVES=<offset=value;...>]] -P mods_run.cmake
#
# Every EXPECT_REGEX must match the combined output, UNEXPECTED_REGEX must not. HALVES names signed
# 16-bit little-endian values at byte offsets of DUMP_FILE.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/mods")
file(COPY "${BUNDLED}" DESTINATION "${WORK}/mods")
set(state "format_version = 2\n")
foreach(f IN LISTS ENABLE)
  string(REPLACE "/" ";" parts "${f}")
  list(GET parts 0 pkg)
  list(GET parts 1 feature)
  string(APPEND state "\n[[package]]\nid = \"${pkg}\"\n\n[[feature]]\npackage_id = \"${pkg}\"\nid = \"${feature}\"\nenabled = true\n")
endforeach()
file(WRITE "${WORK}/mods/state.toml" "${state}")
string(REPLACE "@MODS@" "${WORK}/mods" args "${ARGS}")

execute_process(COMMAND ${HARNESS} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
set(all "${out}${err}")
message("${all}")
if(NOT "${rc}" STREQUAL "${EXPECT_CODE}")
  message(FATAL_ERROR "psx-harness exited with ${rc}, expected ${EXPECT_CODE}")
endif()
foreach(re IN LISTS EXPECT_REGEX)
  if(NOT all MATCHES "${re}")
    message(FATAL_ERROR "the output does not match: ${re}")
  endif()
endforeach()
if(NOT "${UNEXPECTED_REGEX}" STREQUAL "" AND all MATCHES "${UNEXPECTED_REGEX}")
  message(FATAL_ERROR "the output matches: ${UNEXPECTED_REGEX}")
endif()
if(DEFINED DUMP_FILE)
  file(READ "${DUMP_FILE}" hex HEX)
  if(DEFINED DUMP_HEX AND NOT hex STREQUAL DUMP_HEX)
    message(FATAL_ERROR "${DUMP_FILE} holds ${hex}, expected ${DUMP_HEX}")
  endif()
  foreach(h IN LISTS HALVES)
    string(REPLACE "=" ";" kv "${h}")
    list(GET kv 0 offset)
    list(GET kv 1 want)
    math(EXPR at "${offset} * 2")
    string(SUBSTRING "${hex}" ${at} 4 le)
    string(SUBSTRING "${le}" 2 2 hi)
    string(SUBSTRING "${le}" 0 2 lo)
    math(EXPR value "0x${hi}${lo}")
    if(value GREATER 32767)
      math(EXPR value "${value} - 65536")
    endif()
    if(NOT value EQUAL want)
      message(FATAL_ERROR "${DUMP_FILE} holds ${value} at byte ${offset}, expected ${want}")
    endif()
  endforeach()
endif()
