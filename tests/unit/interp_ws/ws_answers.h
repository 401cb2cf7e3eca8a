// ws_answers.h - controllable widescreen services for the interpreter's
// widescreen hook tests: a table of site PCs per kind, the switches and
// margins, recogniser answers, and a count of every call with the arguments
// of the last one.
//
// ws_answers.cpp defines every site service the interpreter asks; the test
// links with -z muldefs, so these definitions take the widescreen module's place.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ws_fake {

// Site kinds a PC can be configured as (a mask per PC).
enum Site : uint32_t {
    CULL_BLTZ = 1u << 0, SCREEN_X = 1u << 1, CULL_BGEZ = 1u << 2, BRANCH_KEEP = 1u << 3,
    DEPTH = 1u << 4, SLTI_LOWER = 1u << 5, SLTI = 1u << 6, VXRANGE = 1u << 7, RANGE = 1u << 8,
    BIAS = 1u << 9, BIAS_LOWER = 1u << 10, NEGSUB = 1u << 11, LOCAL_VP_WIDTH = 1u << 12,
    PLANE_NX = 1u << 13, XCLIP_LOAD = 1u << 14, CLIP_EDGE_X_LOAD = 1u << 15, BACKDROP = 1u << 16,
    SIGNED_X_BOUND = 1u << 17,
    // Record-table evaluators that replace the result at their rows.
    ANGLE = 1u << 18, ASPECT_CONE = 1u << 19, CULL_KEEP = 1u << 20, CULL_SCALE = 1u << 21,
    PACKED_X = 1u << 22, MASKED_REJECT = 1u << 23, NCLIP = 1u << 24, SXY = 1u << 25,
    ALL_SITES = (1u << 26) - 1,
};

// Replacement values: each evaluator's answer is recognisable in a register.
inline constexpr uint32_t ANGLE_OUT = 0xA1A1, SCALE_OUT = 0x5CA1E, PACKED_X_OUT = 0xBAC4;
inline uint32_t screen_x_bound(uint32_t imm) { return 0x1000 + imm; }
inline uint32_t player_x_bound(uint32_t hi) { return hi | 0x1111; }
inline uint32_t lui_hi(uint32_t hi) { return hi | 0x2222; }
inline uint32_t depth_bound(uint32_t imm) { return imm + 50; }
inline uint32_t cull_slti(uint32_t imm) { return 0x30000 + imm; }
inline uint32_t cull_sltiu(uint32_t imm) { return 0x40000 + imm; }
inline uint32_t vxrange(uint32_t imm) { return 0x50000 + imm; }
inline uint32_t slti_lower(uint32_t word) { return 0x60000 + (word & 0xFFFF); }
inline uint32_t sltu_band(uint32_t b) { return 0x70000 + b; }
inline uint32_t sxy_and(uint32_t mask, uint32_t vertex) { return 0x80000000u | (mask & 0xFFF) << 12 | (vertex & 0xFFF); }
inline uint32_t cone(uint32_t plain) { return 0xC0DE0000u | plain; }
inline uint32_t keep(uint32_t plain) { return 0x4EE0 | plain; }
inline uint32_t viewport_width(uint32_t v) { return v + 0x100; }
inline uint32_t plane_nx(uint32_t v) { return v + 0x200; }
inline uint32_t xclip(uint32_t v) { return v + 0x300; }
inline uint32_t clip_edge(uint32_t v, uint32_t width) { return v + (width << 16); }
inline uint16_t backdrop_x(int16_t v) { return static_cast<uint16_t>(v + 0x100); }
inline uint32_t backdrop_value(uint32_t src, int k2, int16_t extra)
{
    return src + (k2 ? 0x2000u : 0x1000u) + static_cast<uint32_t>(static_cast<int32_t>(extra));
}

struct Answers {
    std::map<uint32_t, uint32_t> sites;   // PC -> Site mask
    int x_margin = 0, activation_margin = 0, clip_edge_width = 0;
    int auto_cull = 0, backdrop_preload = 0;
    int cull_bltz = 0, cull_bltz_hi = 0, cull_bgez = 0;   // widened branch decisions
    uint32_t cull_w_imm = 0xFFFFFFFF;                      // the one immediate that is a cull width
    int cull_site = 0;                                    // ws_cull_site
    int has_screen_cull = 0, bltz_at = 0;
    uint32_t bd_kind = 0;
    int16_t bd_extra = 0;
    uint32_t sxy_reg = 0;

    std::map<std::string, int> calls;                     // calls per service
    std::map<std::string, std::vector<uint32_t>> last;    // arguments of the last call per service
    std::vector<uint32_t> window;                         // words the last recogniser saw
};
extern Answers g_ws;

void reset();                // default answers, counts cleared
int total_calls();
int calls(const char* name);
const std::vector<uint32_t>& last(const char* name);

}  // namespace ws_fake
