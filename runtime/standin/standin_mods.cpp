// standin_mods.cpp - stand-in for the parts of the mod runtime not built
// yet: no package stores extended memory cards.
#include <cstring>

#include "psx_mods.h"
#include "standin.h"

//---- the committed plan entering a session: no extended memory cards -----------------------------------
PSX_STANDIN int mod_runtime_uses_extended_memcards(void) { return 0; }
