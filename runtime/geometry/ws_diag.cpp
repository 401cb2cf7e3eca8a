// ws_diag.cpp - the widescreen primitive census: one record per GP0 drawing
// command kept in a large ring and dumped to CSV on request. The widescreen
// debug record is ws_debug.cpp.
//
// The census tells a title's tuner which guest packets draw what and where:
// the source packet, the game's camera words, the command's horizontal
// extent and whether a tag claimed it. Emulation thread only; frames are
// host frames (s_frame_count).
//
// Design notes
//  (1) The ring holds 2^21 records of 24 bytes (48 MiB), allocated zero-filled
//      at the first record; record n lives at n AND (2^21 - 1), so the ring
//      keeps the newest 2^21. An allocation that fails switches the census
//      off and leaves the ring null.
//  (2) Switching the census off keeps the ring and its contents; the record
//      count never goes back.
// Sections: census, dump.
#include <cstdio>
#include <cstdlib>

#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "psx_diag.h"
#include "psx_memory.h"

//---- census --------------------------------------------------------------------------------------
int32_t         ws_census_on = 1;
uint64_t        ws_census_seq;
WsCensusRecord* ws_census;

static int16_t sext11(uint32_t v) { return static_cast<int16_t>(static_cast<int32_t>(v << 21) >> 21); }

static int16_t scratch_half(uint32_t address) { return static_cast<int16_t>(psx_read_half(address)); }

void ws_census_note_command(uint32_t opcode)
{
    if (!ws_census_on || opcode < 0x20 || opcode > 0x7F) return;
    if (ws_census == nullptr) {
        ws_census = static_cast<WsCensusRecord*>(std::calloc(WS_CENSUS_RECORDS, sizeof(WsCensusRecord)));
        if (ws_census == nullptr) {
            ws_census_on = 0;   // see (1)
            return;
        }
    }
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    WsCensusRecord& r = ws_census[ws_census_seq & (WS_CENSUS_RECORDS - 1)];
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.src = src;
    r.cam_x = scratch_half(0x1F800176u);
    r.cam_y = scratch_half(0x1F800186u);
    r.x = sext11(buf[1]);
    r.y = sext11(buf[1] >> 16);
    r.xmin = r.xmax = r.x;
    if (opcode < 0x40) {
        const int n = (opcode & 0x08) != 0 ? 4 : 3;
        const int stride = 1 + ((opcode >> 2) & 1) + ((opcode >> 4) & 1);
        for (int k = 1; k < n; k++) {
            const int16_t x = sext11(buf[1 + k * stride]);
            if (x < r.xmin) r.xmin = x;
            if (x > r.xmax) r.xmax = x;
        }
    }
    r.base_x = static_cast<int16_t>(g_gpu.draw_area_left);
    r.opcode = static_cast<uint8_t>(opcode);
    r.tagged = src != 0xFFFFFFFFu && ws_mode != 0 && psx_ws_prim_is_tagged() != 0 ? 1 : 0;
    ++ws_census_seq;
}

int32_t gpu_ws_census_set(int32_t flag)
{
    ws_census_on = flag != 0 ? 1 : 0;
    return ws_census_on;
}

uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }

void ws_census_reset(void)
{
    std::free(ws_census);
    ws_census = nullptr;
    ws_census_seq = 0;
    ws_census_on = 1;
}

//---- dump ----------------------------------------------------------------------------------------
int32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path)
{
    if (ws_census == nullptr) return 0;
    std::FILE* f = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (f == nullptr) return -1;
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    const uint64_t seq = ws_census_seq;
    const uint64_t oldest = seq > WS_CENSUS_RECORDS ? seq - WS_CENSUS_RECORDS : 0;
    int32_t rows = 0;
    for (uint64_t n = oldest; n < seq; n++) {
        const WsCensusRecord& r = ws_census[n & (WS_CENSUS_RECORDS - 1)];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src, r.cam_x, r.cam_y, r.x, r.y,
                     r.xmin, r.xmax, r.base_x, r.opcode, r.tagged);
        ++rows;
    }
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) return -1;   // a full disk is no success
    return rows;
}
