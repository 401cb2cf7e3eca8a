// texture_preload.h - decoding a pack's replacement images before play,
// shared by both pack layouts: the statistics both preloads fill, and the
// job runner that spreads a preload over a few threads.
//
// Called from the HD texture session's configuration on the emulation
// thread; the runner joins every thread it starts before it returns.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HdTexturePreloadStats {
    uint32_t total;           // entries that can be preloaded (all but ambiguous ones)
    uint32_t preloaded;       // of those, preloaded after the call (earlier ones included)
    uint32_t over_cap;        // skipped: the byte budget was used up
    uint32_t failed;          // total - preloaded - over_cap
    uint32_t worker_errors;   // jobs that ended with an exception
    uint64_t bytes;           // bytes of every preloaded image of the pack after the call
};

namespace psx_texpreload {

// Runs job(i) for every i below count, on the calling thread and on up to
// threads - 1 more (0 asked counts as 1; never more than the hardware has
// nor more than there are jobs). A thread that cannot be started only
// narrows the run. Returns the number of jobs that ended with an exception.
uint64_t run(uint64_t count, unsigned threads, const std::function<void(uint64_t)>& job);

// Names the images a preload could not decode (why[i] of paths[i], an empty
// why for one that did not fail): a line each for the first 8 through
// texture_image_report_failure, then one line with how many more.
void report_failures(const std::vector<std::string>& paths, const std::vector<std::string>& why);

// The machine's hardware thread count, replaceable by tests.
extern unsigned (*hardware_threads)(void);
// Workers the last run started (for tests).
unsigned last_workers_started(void);

}  // namespace psx_texpreload

struct HdTexturePack;
struct DuckTexturePack;

// Decodes as many of the pack's images as fit budget bytes and pins them in
// its decode cache. 1 when every entry that can be is preloaded, 0 when some
// are not, -1 for no pack, a budget below what is already preloaded, or a
// failure. stats (may be null) is zeroed first.
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t budget, uint32_t threads, HdTexturePreloadStats* stats);
int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t budget, uint32_t threads, HdTexturePreloadStats* stats);
