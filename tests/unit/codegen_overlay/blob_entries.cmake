# The function entries of an overlay of the overlay test disc
# (tests/guest/overlay/overlay.h): its table's three function addresses,
# words 2 to 4 of the file, one hexadecimal address a line.
#   cmake -DBLOB=<OVL_X.BIN> -DOUT=<entries file> -P blob_entries.cmake
file(READ "${BLOB}" _hex LIMIT 20 HEX)
string(LENGTH "${_hex}" _n)
if(_n LESS 40)
  message(FATAL_ERROR "${BLOB} is too short for an overlay table")
endif()
set(_text "")
foreach(_word 2 3 4)
  math(EXPR _at "${_word} * 8")
  set(_le "")
  foreach(_byte 3 2 1 0)
    math(EXPR _b "${_at} + ${_byte} * 2")
    string(SUBSTRING "${_hex}" ${_b} 2 _x)
    string(APPEND _le "${_x}")
  endforeach()
  string(TOUPPER "${_le}" _le)
  string(APPEND _text "${_le}\n")
endforeach()
file(WRITE "${OUT}" "${_text}")
