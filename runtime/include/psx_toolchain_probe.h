// psx_toolchain_probe.h - whether a host C compiler is on PATH, for the
// native code builders (overlay autocompile, BIOS modules).
//
// Any thread; the answer is computed once per process and cached.
#pragma once

// 1 when "gcc", "cc" or "clang" is a regular file in one of PATH's folders
// (the emitted code is C), else 0. The first call reads PATH; later calls
// return the cached answer.
int autocompile_toolchain_available(void);

// Forgets the cached answer, so the next call reads PATH again (tests).
void autocompile_toolchain_forget(void);
