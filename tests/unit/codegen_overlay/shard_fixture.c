/* A hand-written overlay shard for the loader tests: the exports a shard
   has, each switchable by a definition so one source gives every broken
   variant the loader must refuse. Its two functions charge cycles through
   the callbacks table, the way generated shard code reaches the runtime. */
#include <stdint.h>

#include "psx_shard_abi.h"

#ifndef FIXTURE_ABI
#define FIXTURE_ABI 34u
#endif

#define EXPORT __attribute__((visibility("default")))

static const OverlayRuntimeCallbacks* s_cb;
static uint32_t s_pending;

EXPORT uint32_t overlay_abi(void) { return FIXTURE_ABI; }
#ifndef FIXTURE_NO_TAG
EXPORT const uint32_t overlay_abi_tag = FIXTURE_ABI;
#endif

#ifdef FIXTURE_CONSTRUCTOR
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
/* Leaves a file when anything loads the library: a shard refused before it
   is loaded never does. */
__attribute__((constructor)) static void constructor_ran(void)
{
    const char* path = getenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE");
    if (path != 0) close(open(path, O_WRONLY | O_CREAT, 0600));
}
#endif

#ifdef FIXTURE_PAIR_ID
EXPORT uint64_t overlay_pair_id(void) { return FIXTURE_PAIR_ID; }
#endif

#ifndef FIXTURE_NO_INIT
EXPORT void overlay_init(const OverlayRuntimeCallbacks* cb) { s_cb = cb; }
#endif

#ifndef FIXTURE_NO_FLUSH
EXPORT void overlay_flush_cycles(void)
{
    if (s_cb != 0 && s_pending != 0) s_cb->cpu_charge(s_pending);
    s_pending = 0;
}
#endif

EXPORT void func_80100000(CPUState* ctx) { ctx->gpr[2] += 1; s_pending += 4; }
EXPORT void func_80100020(CPUState* ctx) { ctx->gpr[2] += 2; s_pending += 8; }
/* Not candidates: a zero address, a name of the wrong length, and an
   address no manifest entry names. */
EXPORT void func_00000000(CPUState* ctx) { (void)ctx; }
EXPORT void func_8010002(CPUState* ctx) { (void)ctx; }
EXPORT void func_80200000(CPUState* ctx) { (void)ctx; }
