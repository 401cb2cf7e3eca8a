# EmbedSpirv.cmake - writes OUT, a header with one array per SPIR-V file of
# INPUTS (a list): "<name>.spv" becomes
#   static const uint32_t spv_<name>[] = {...};
# in the module's little-endian words.
#
#   cmake -DOUT=<header> "-DINPUTS=<a.spv;b.spv>" -P EmbedSpirv.cmake
set(_text "// Generated from the Vulkan programs in runtime/vk/shaders; do not edit.\n#pragma once\n#include <cstdint>\n")
foreach(_spv IN LISTS INPUTS)
  get_filename_component(_name "${_spv}" NAME_WE)
  file(READ "${_spv}" _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _rem "${_len} % 8")
  if(_len EQUAL 0 OR NOT _rem EQUAL 0)
    message(FATAL_ERROR "${_spv}: not a whole number of 32-bit words")
  endif()
  # Each word is four bytes, lowest first: reverse them into one literal.
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," _words "${_hex}")
  string(REGEX REPLACE "((0x[0-9a-f]+u,){8})" "\\1\n    " _words "${_words}")
  string(APPEND _text "\nstatic const uint32_t spv_${_name}[] = {\n    ${_words}\n};\n")
endforeach()
file(WRITE "${OUT}.tmp" "${_text}")
file(RENAME "${OUT}.tmp" "${OUT}")
