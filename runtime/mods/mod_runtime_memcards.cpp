// mod_runtime_memcards.cpp - whether the plan in force stores extended
// memory cards: card files whose image is followed by a payload that only
// the plan's plug-ins can read and write (the memory cards' extension
// codec, which a plug-in registers when it activates). Netplay refuses such
// a session: the payload would not reach the other players.
//
// Kept in a file of its own so a test may answer the question itself and
// still link the rest of the runtime.
// Emulation thread only; no locks.
#include "devices/memcard.h"
#include "mods/mod_runtime.h"
#include "psx_mods.h"

using namespace VandroselV4;

int mod_runtime_uses_extended_memcards(void)
{
    const RuntimeMods& s = state();
    return s.committed && s.plan.ok && memcard_extension_codec_active() ? 1 : 0;
}
