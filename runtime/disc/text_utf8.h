// text_utf8.h - the one test of well-formed UTF-8 the runtime's readers
// share (cue sheet names, texture pack paths): no stray continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF. Pure;
// any thread.
#pragma once
#include <string_view>

bool psx_utf8_valid(std::string_view text);
