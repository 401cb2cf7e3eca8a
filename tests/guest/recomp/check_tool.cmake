# Runs TOOL with ARGS and fails unless it exits with RC and its output
# (stdout and stderr) matches MATCH; with JSON, that file must exist and
# match JSON_MATCH.
execute_process(COMMAND ${TOOL} ${ARGS} RESULT_VARIABLE _rc OUTPUT_VARIABLE _so ERROR_VARIABLE _se)
if(NOT _rc STREQUAL RC)
  message(FATAL_ERROR "exit ${_rc}, expected ${RC}: ${_so}${_se}")
endif()
if(NOT "${_so}${_se}" MATCHES "${MATCH}")
  message(FATAL_ERROR "output does not match \"${MATCH}\": ${_so}${_se}")
endif()
if(JSON)
  file(READ "${JSON}" _j)
  if(NOT _j MATCHES "${JSON_MATCH}")
    message(FATAL_ERROR "${JSON} does not match \"${JSON_MATCH}\": ${_j}")
  endif()
endif()
