// standin.h - what the stand-in files share.
//
// A stand-in answers for a subsystem that is not in the build yet, as that
// subsystem would when idle: nothing armed, nothing recorded, every question
// answered "no". Its declarations are the owner's, in runtime/include; the
// owner's own module replaces the file when it lands (delete the stand-in
// file with it).
//
// Every stand-in definition is weak: a test that fakes a service of a
// subsystem links its own definition, and the rest of that subsystem's
// stand-in still links beside it.
#pragma once

#define PSX_STANDIN __attribute__((weak))
