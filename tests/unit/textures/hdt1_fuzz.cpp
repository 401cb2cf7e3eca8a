// hdt1_fuzz.cpp - the "HDT1" tracking state reader on arbitrary bytes.
//
// A state either is refused or reads into uploads that keep the reader's
// promises (serials below the next serial and distinct, fragments inside
// VRAM and their image, bounds their union); a valid state is also loaded
// into a pack and saved again, which must give the same bytes. A crash, a
// hang or a broken promise is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_set>

#include "textures/hd_pack_internal.h"

using namespace hdpack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t next = 0;
    UploadList uploads;
    if (!parse_tracking_state(data, size, &next, &uploads)) return 0;
    std::unordered_set<uint64_t> serials;
    for (const auto& u : uploads) {
        if (u->serial == 0 || u->serial >= next || !serials.insert(u->serial).second || u->fragments.empty()) abort();
        const Rect b = fragment_bounds(u->fragments);
        if (b.x != u->bounds.x || b.y != u->bounds.y || b.w != u->bounds.w || b.h != u->bounds.h) abort();
        for (const Fragment& f : u->fragments)
            if (f.x + f.w > 1024 || f.y + f.h > 512 || f.src_x + f.w > u->width || f.src_y + f.h > u->height) abort();
    }
    HdTexturePack pack;
    if (hd_texture_pack_tracking_state_load(&pack, data, size) != 1) abort();
    void* again = nullptr;
    size_t n = 0;
    if (hd_texture_pack_tracking_state_save(&pack, &again, &n) != 1 || n != size || std::memcmp(again, data, n) != 0)
        abort();
    std::free(again);
    return 0;
}
