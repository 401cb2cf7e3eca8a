# check_card.cmake - checks a memory-card file after a guest program wrote a
# sector to it (CTest driver):
#
#   cmake -DCARD=<card1.mcd> -DSECTOR=<n> -DMUL=<m> -DADD=<a> -P check_card.cmake
#
# The file must be a whole card image (131,072 bytes) that starts with "MC"
# (it was created formatted) and whose sector SECTOR holds the bytes
# (i * MUL + ADD) & 0xFF for i = 0..127.
if(NOT EXISTS "${CARD}")
  message(FATAL_ERROR "${CARD} does not exist")
endif()
file(SIZE "${CARD}" size)
if(NOT size EQUAL 131072)
  message(FATAL_ERROR "${CARD} is ${size} bytes, expected 131072")
endif()
file(READ "${CARD}" head LIMIT 2 HEX)
if(NOT head STREQUAL "4d43")
  message(FATAL_ERROR "${CARD} starts with ${head}, expected \"MC\" (4d43)")
endif()
math(EXPR offset "${SECTOR} * 128")
file(READ "${CARD}" got OFFSET ${offset} LIMIT 128 HEX)
set(want "")
foreach(i RANGE 127)
  math(EXPR b "(${i} * ${MUL} + ${ADD}) & 255" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${b}" 2 -1 b)
  string(LENGTH "${b}" len)
  if(len EQUAL 1)
    set(b "0${b}")
  endif()
  string(APPEND want "${b}")
endforeach()
if(NOT got STREQUAL want)
  message(FATAL_ERROR "sector ${SECTOR} of ${CARD} holds\n  ${got}\nexpected\n  ${want}")
endif()
message("${CARD}: sector ${SECTOR} matches")
