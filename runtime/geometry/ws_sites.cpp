// ws_sites.cpp - the widescreen guest site tables: the title's lists of guest
// instructions whose result the interpreter replaces by a widened one, the
// predicates the interpreter asks at every such instruction, and the
// automatic screen-cull detection of SLTI and SLTIU.
//
// Start-up fills the tables once (ws_title_setup.cpp) before the guest runs;
// native-wide NCLIP rows come from plug-ins. The interpreter asks the
// predicates at every executed instruction whose result a site may change,
// so their miss path is the hot path. Emulation thread only.
//
// Design notes
//  (1) A site is a guest code address reduced to 29 bits, so the KUSEG,
//      KSEG0 and KSEG1 aliases of one instruction are one site. Every table
//      stores that form and every lookup reduces the asked PC the same way.
//  (2) Every configured address of every table sets one bit of
//      g_ws_site_filter; a predicate whose bit is clear answers 0 at once,
//      so unconfigured code costs one load per question. ws_sites_refresh
//      rebuilds the filter after every setter.
//  (3) Sorted sets are searched by binary search; record tables through a
//      row index (rows ordered by address, equal addresses in row order), so
//      the first row in table order whose address and expected word match
//      is the one found. Short lists (16 entries) are searched in order.
//  (4) A record row matches only while the executed word is exactly its
//      expected word: rewritten code runs unchanged.
//  (5) The interpreter gate is on exactly while some table holds a row or
//      automatic cull or backdrop recognition is on.
//  (6) Setters write the rows first and the count last.
// Sections: state, filter and gate, sorted sets, short lists, record tables,
// SXY folds, native-wide NCLIP rows, switches, automatic detection.
#include <cstdio>
#include <cstring>

#include "core/interp_decode_cache.h"
#include "geometry/ws_internal.h"
#include "psx_code_guards.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
namespace {

struct WsSiteSet {
    uint32_t a[WS_SET_CAP];   // ascending, no duplicates (bias_lower: duplicates kept)
    int32_t  n;
};

constexpr int32_t WS_SHORT_CAP = 16;
constexpr int32_t WS_SIGNED_BOUND_CAP = 64;
constexpr int32_t WS_SXY_CAP = 64;
constexpr int32_t WS_IMM_CAP = 8;

struct WsSxyRow {
    uint32_t kind;              // 3 triangle, 4 quad: the first kind entries below count
    uint32_t fold_address[4];
    uint32_t fold_expected[4];
    uint32_t vertex_reg[4];     // 0..31
    uint32_t consumer_address, consumer_expected;
};

struct WsSignedBoundRow {
    uint32_t address, expected;
};
struct WsNclipRow {
    uint32_t address, expected;   // the branch word
};
struct WsAngleRow {
    uint32_t address, expected;
};

// The automatic SLTI/SLTIU screen-cull verdict of one PC.
struct WsCullVerdict {
    uint32_t pc;        // as executed, not reduced
    uint32_t gen;       // g_dirty_ram_code_gen when it was made
    uint32_t word;      // the word at pc then
    uint8_t  filled;    // a zero entry must not match a zero word at PC 0
    uint8_t  decision;
};

constexpr uint32_t WS_CULL_CACHE_ENTRIES = 8192;
constexpr uint32_t WS_CULL_WINDOW_WORDS = 257;
constexpr uint32_t WS_CULL_WINDOW_BYTES = 512;   // each side of the PC

}  // namespace

// Sorted sets, each with the list name its cap message prints.
static WsSiteSet ws_explicit_screen_x_sites, ws_explicit_bias_sites, ws_explicit_slti_sites, ws_explicit_range_sites,
    ws_explicit_slti_lower_sites, ws_explicit_negsub_sites, ws_explicit_vxrange_sites, ws_explicit_depth_sites,
    ws_explicit_plane_nx_sites, ws_explicit_xclip_load_sites, ws_explicit_bltz_sites, ws_explicit_bgez_sites,
    ws_explicit_branch_keep_sites, ws_explicit_clip_edge_x_load_sites, ws_explicit_bias_lower_sites;

// Short lists.
static uint32_t ws_local_width_sites[WS_SHORT_CAP];
static int32_t ws_local_width_count;
static uint32_t ws_backdrop_sites[WS_SHORT_CAP];
static int32_t ws_backdrop_site_n;

// Record tables with their row indexes, see (3).
static WsMaskedRejectRow ws_masked_reject_sites[WS_SET_CAP];
static int32_t ws_masked_reject_n;
static WsRowIndex s_masked_reject_ix;
static WsPackedXRow ws_packed_x_sites[WS_SET_CAP];
static int32_t ws_packed_x_n;
static WsRowIndex s_packed_x_ix;
static WsKeepRow ws_cull_keep_sites[WS_SET_CAP];
static int32_t ws_cull_keep_n;
static WsRowIndex s_cull_keep_ix;
static WsScaleRow ws_cull_scale_sites[WS_SET_CAP];
static int32_t ws_cull_scale_n;
static WsRowIndex s_cull_scale_ix;
static WsAngleRow ws_angle_sites[WS_SET_CAP];
static int32_t ws_angle_n;
static WsRowIndex s_angle_ix;
static WsSignedBoundRow s_signed_bound[WS_SIGNED_BOUND_CAP];   // ws_signed_bound_addr / _expected
static int32_t ws_signed_bound_count;
static WsRowIndex s_signed_bound_ix;
static WsSxyRow ws_sxy_cull_sites[WS_SXY_CAP];
int32_t g_psx_ws_sxy_cull_n;
static WsNclipRow ws_nclip_sites[WS_SET_CAP];
static uint8_t ws_nclip_previous[WS_SET_CAP];
int32_t ws_nclip_site_count;
static WsRowIndex s_nclip_ix;
static WsNclipRow ws_nclip_zero_sites[WS_SET_CAP];
int32_t ws_nclip_zero_site_count;
static WsRowIndex s_nclip_zero_ix;

// Screen immediates, switches, margins.
static uint32_t ws_cull_w_imms[WS_IMM_CAP], ws_cull_h_imms[WS_IMM_CAP];
static int32_t ws_cull_w_n, ws_cull_h_n;
int32_t ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;
int32_t ws_cull_guard_pixels, ws_activation_guard_pixels;
int32_t ws_clip_edge_width = 320;
uint64_t ws_nclip_rescues;

uint32_t g_ws_site_filter[WS_FILTER_WORDS];

static WsCullVerdict s_cull_cache[WS_CULL_CACHE_ENTRIES];
static uint32_t s_cull_window[WS_CULL_WINDOW_WORDS];

//---- filter and gate -----------------------------------------------------------------------------
static void ws_filter_add(uint32_t site)
{
    const uint32_t b = (site >> 2) & 0xFFFF;
    g_ws_site_filter[b >> 5] |= 1u << (b & 31);
}

static void ws_filter_add_set(const WsSiteSet& s)
{
    for (int32_t i = 0; i < s.n; i++) ws_filter_add(s.a[i]);
}

template <typename Row>
static void ws_filter_add_rows(const Row* rows, int32_t n)
{
    for (int32_t i = 0; i < n; i++) ws_filter_add(rows[i].address);
}

void ws_sites_refresh(void)
{
    std::memset(g_ws_site_filter, 0, sizeof g_ws_site_filter);
    const WsSiteSet* const sets[] = {
        &ws_explicit_screen_x_sites, &ws_explicit_bias_sites,       &ws_explicit_slti_sites,
        &ws_explicit_range_sites,    &ws_explicit_slti_lower_sites, &ws_explicit_negsub_sites,
        &ws_explicit_vxrange_sites,  &ws_explicit_depth_sites,      &ws_explicit_plane_nx_sites,
        &ws_explicit_xclip_load_sites, &ws_explicit_bltz_sites,     &ws_explicit_bgez_sites,
        &ws_explicit_branch_keep_sites, &ws_explicit_clip_edge_x_load_sites, &ws_explicit_bias_lower_sites};
    int64_t rows = 0;
    for (const WsSiteSet* s : sets) {
        ws_filter_add_set(*s);
        rows += s->n;
    }
    for (int32_t i = 0; i < ws_local_width_count; i++) ws_filter_add(ws_local_width_sites[i]);
    for (int32_t i = 0; i < ws_backdrop_site_n; i++) ws_filter_add(ws_backdrop_sites[i]);
    ws_filter_add_rows(ws_masked_reject_sites, ws_masked_reject_n);
    ws_filter_add_rows(ws_packed_x_sites, ws_packed_x_n);
    ws_filter_add_rows(ws_cull_keep_sites, ws_cull_keep_n);
    ws_filter_add_rows(ws_cull_scale_sites, ws_cull_scale_n);
    ws_filter_add_rows(ws_angle_sites, ws_angle_n);
    ws_filter_add_rows(s_signed_bound, ws_signed_bound_count);
    ws_filter_add_rows(ws_nclip_sites, ws_nclip_site_count);
    ws_filter_add_rows(ws_nclip_zero_sites, ws_nclip_zero_site_count);
    for (int32_t i = 0; i < g_psx_ws_sxy_cull_n; i++)
        for (uint32_t c = 0; c < ws_sxy_cull_sites[i].kind; c++) ws_filter_add(ws_sxy_cull_sites[i].fold_address[c]);
    const int32_t cones = ws_cone_row_count();
    for (int32_t i = 0; i < cones; i++) ws_filter_add(ws_cone_row_address(i));
    rows += ws_local_width_count + ws_backdrop_site_n + ws_masked_reject_n + ws_packed_x_n + ws_cull_keep_n +
            ws_cull_scale_n + ws_angle_n + ws_signed_bound_count + ws_nclip_site_count + ws_nclip_zero_site_count +
            g_psx_ws_sxy_cull_n + cones;
    psx_ws_interp_sites_set(rows > 0 || ws_auto_cull_on_cfg || ws_auto_backdrop_on_cfg ? 1 : 0);
    interp_blocks_flush();   // blocks ran the PCs that were no site as plain operations
}

int psx_ws_may_be_site(uint32_t pc)
{
    return ws_auto_cull_on_cfg || ws_auto_backdrop_on_cfg || ws_filter_has(pc & WS_SITE_MASK) ? 1 : 0;
}

//---- row index -----------------------------------------------------------------------------------
void ws_row_index_build(WsRowIndex* ix, const uint32_t* addresses, int32_t n, uint32_t stride_words)
{
    // Insertion sort keeps equal addresses in row order; n is at most 256 and
    // this runs at configuration time only.
    for (int32_t i = 0; i < n; i++) {
        const uint32_t a = addresses[static_cast<size_t>(i) * stride_words];
        int32_t j = i;
        while (j > 0 && addresses[static_cast<size_t>(ix->order[j - 1]) * stride_words] > a) {
            ix->order[j] = ix->order[j - 1];
            --j;
        }
        ix->order[j] = static_cast<uint16_t>(i);
    }
    ix->n = n;
}

int32_t ws_row_index_first(const WsRowIndex* ix, const uint32_t* addresses, uint32_t stride_words, uint32_t site)
{
    int32_t lo = 0, hi = ix->n;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (addresses[static_cast<size_t>(ix->order[mid]) * stride_words] < site) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// The first row (in table order) with this address and expected word, or -1.
template <typename Row>
static int32_t ws_row_find(const Row* rows, const WsRowIndex& ix, uint32_t site, uint32_t word)
{
    static_assert(sizeof(Row) % 4 == 0, "rows are whole words with the address first");
    if (ix.n == 0 || !ws_filter_has(site)) return -1;
    const uint32_t* const first = &rows[0].address;
    const uint32_t stride = sizeof(Row) / 4;
    for (int32_t p = ws_row_index_first(&ix, first, stride, site); p < ix.n; p++) {
        const Row& r = rows[ix.order[p]];
        if (r.address != site) break;
        if (r.expected == word) return ix.order[p];
    }
    return -1;
}

template <typename Row>
static void ws_row_index_of(WsRowIndex* ix, const Row* rows, int32_t n)
{
    ws_row_index_build(ix, &rows[0].address, n, sizeof(Row) / 4);
}

//---- sorted sets ---------------------------------------------------------------------------------
static int ws_set_has(const WsSiteSet& s, uint32_t pc)
{
    if (s.n == 0) return 0;
    const uint32_t site = pc & WS_SITE_MASK;
    if (!ws_filter_has(site)) return 0;
    int32_t lo = 0, hi = s.n;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (s.a[mid] < site) lo = mid + 1;
        else hi = mid;
    }
    return lo < s.n && s.a[lo] == site ? 1 : 0;
}

// The site-list store fills a scratch copy; the count is published last, see (6).
static int32_t ws_set_store(WsSiteSet* s, const uint32_t* addresses, int32_t n, const char* name)
{
    static uint32_t scratch[WS_SET_CAP];
    const int32_t count = ws_explicit_store(scratch, addresses, n, name);
    s->n = 0;
    std::memcpy(s->a, scratch, sizeof(uint32_t) * static_cast<size_t>(count));
    s->n = count;
    return count;
}

int psx_ws_is_cull_screen_x_site(uint32_t pc) { return ws_set_has(ws_explicit_screen_x_sites, pc); }
int psx_ws_is_cull_bias_site(uint32_t pc) { return ws_set_has(ws_explicit_bias_sites, pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return ws_set_has(ws_explicit_bias_lower_sites, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return ws_set_has(ws_explicit_slti_sites, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return ws_set_has(ws_explicit_range_sites, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return ws_set_has(ws_explicit_slti_lower_sites, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return ws_set_has(ws_explicit_negsub_sites, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return ws_set_has(ws_explicit_vxrange_sites, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return ws_set_has(ws_explicit_depth_sites, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return ws_set_has(ws_explicit_plane_nx_sites, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return ws_set_has(ws_explicit_xclip_load_sites, pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return ws_set_has(ws_explicit_bltz_sites, pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return ws_set_has(ws_explicit_bgez_sites, pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return ws_set_has(ws_explicit_branch_keep_sites, pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return ws_set_has(ws_explicit_clip_edge_x_load_sites, pc); }

int32_t gpu_ws_set_cull_screen_x_sites(const uint32_t* addresses, int32_t n)
{
    const int32_t r = ws_set_store(&ws_explicit_screen_x_sites, addresses, n, "screen_x_sites");
    ws_sites_refresh();
    return r;
}

int32_t gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t n_bias, const uint32_t* slti, int32_t n_slti,
                                       const uint32_t* range, int32_t n_range)
{
    ws_set_store(&ws_explicit_bias_sites, bias, n_bias, "bias_sites");
    ws_set_store(&ws_explicit_slti_sites, slti, n_slti, "slti_sites");
    const int32_t r = ws_set_store(&ws_explicit_range_sites, range, n_range, "range_sites");
    ws_sites_refresh();
    return r;
}

int32_t gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int32_t n_bltz, const uint32_t* bgez, int32_t n_bgez,
                                     const uint32_t* branch_keep, int32_t n_keep)
{
    ws_set_store(&ws_explicit_bltz_sites, bltz, n_bltz, "bltz_sites");
    ws_set_store(&ws_explicit_bgez_sites, bgez, n_bgez, "bgez_sites");
    const int32_t r = ws_set_store(&ws_explicit_branch_keep_sites, branch_keep, n_keep, "branch_keep_sites");
    ws_sites_refresh();
    return r;
}

#define WS_SET_SETTER(fn, set, name)                                   \
    int32_t fn(const uint32_t* addresses, int32_t n)                   \
    {                                                                  \
        const int32_t r = ws_set_store(&set, addresses, n, name);      \
        ws_sites_refresh();                                            \
        return r;                                                      \
    }
WS_SET_SETTER(gpu_ws_set_slti_lower_cull_sites, ws_explicit_slti_lower_sites, "slti_lower_sites")
WS_SET_SETTER(gpu_ws_set_negsub_cull_sites, ws_explicit_negsub_sites, "negsub_sites")
WS_SET_SETTER(gpu_ws_set_vxrange_cull_sites, ws_explicit_vxrange_sites, "vxrange_sites")
WS_SET_SETTER(gpu_ws_set_depth_cull_sites, ws_explicit_depth_sites, "depth_sites")
WS_SET_SETTER(gpu_ws_set_plane_nx_sites, ws_explicit_plane_nx_sites, "plane_nx_sites")
WS_SET_SETTER(gpu_ws_set_xclip_load_sites, ws_explicit_xclip_load_sites, "xclip_load_sites")
#undef WS_SET_SETTER

int32_t gpu_ws_set_clip_edge_x_load_sites(const uint32_t* addresses, int32_t n, uint32_t width)
{
    const int32_t r = ws_set_store(&ws_explicit_clip_edge_x_load_sites, addresses, n, "clip_edge_x_load_sites");
    ws_clip_edge_width = width == 0 ? 320 : static_cast<int32_t>(width);
    ws_sites_refresh();
    return r;
}

// Kept as given: the first 256, ascending, duplicates and all, no message.
int32_t gpu_ws_set_bias_lower_cull_sites(const uint32_t* addresses, int32_t n)
{
    WsSiteSet& s = ws_explicit_bias_lower_sites;
    s.n = 0;
    const int32_t count = addresses == nullptr || n <= 0 ? 0 : (n < WS_SET_CAP ? n : WS_SET_CAP);
    for (int32_t i = 0; i < count; i++) s.a[i] = addresses[i] & WS_SITE_MASK;
    for (int32_t i = 1; i < count; i++) {
        const uint32_t v = s.a[i];
        int32_t j = i;
        for (; j > 0 && s.a[j - 1] > v; j--) s.a[j] = s.a[j - 1];
        s.a[j] = v;
    }
    s.n = count;
    ws_sites_refresh();
    return count;
}

//---- short lists ---------------------------------------------------------------------------------
static int ws_short_has(const uint32_t* list, int32_t n, uint32_t pc)
{
    if (n == 0) return 0;
    const uint32_t site = pc & WS_SITE_MASK;
    if (!ws_filter_has(site)) return 0;
    for (int32_t i = 0; i < n; i++)
        if (list[i] == site) return 1;
    return 0;
}

static int32_t ws_short_store(uint32_t* list, int32_t* count, const uint32_t* addresses, int32_t n)
{
    const int32_t c = addresses == nullptr || n <= 0 ? 0 : (n < WS_SHORT_CAP ? n : WS_SHORT_CAP);
    *count = 0;
    for (int32_t i = 0; i < c; i++) list[i] = addresses[i] & WS_SITE_MASK;
    *count = c;
    ws_sites_refresh();
    return c;
}

int psx_ws_is_local_viewport_width_site(uint32_t pc) { return ws_short_has(ws_local_width_sites, ws_local_width_count, pc); }
int psx_ws_is_backdrop_site(uint32_t pc) { return ws_short_has(ws_backdrop_sites, ws_backdrop_site_n, pc); }

void gpu_ws_set_local_viewport_width_sites(const uint32_t* addresses, int32_t n)
{
    ws_short_store(ws_local_width_sites, &ws_local_width_count, addresses, n);
}

void psx_ws_set_backdrop_sites(const uint32_t* addresses, int32_t n)
{
    ws_short_store(ws_backdrop_sites, &ws_backdrop_site_n, addresses, n);
}

//---- record tables -------------------------------------------------------------------------------
static int32_t ws_record_count(const uint32_t* addresses, const uint32_t* expected, int32_t n, int32_t cap)
{
    if (addresses == nullptr || expected == nullptr || n <= 0) return 0;
    return n < cap ? n : cap;
}

int32_t gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks,
                                       int32_t n)
{
    // A refused table leaves the previous one in place (the plug-in convention).
    if (n > WS_SET_CAP) {
        std::fprintf(stderr,
                     "vandrosel: gpu_ws_set_masked_reject_sites refused: %d sites exceed the limit of %d; the "
                     "previous table stays\n",
                     n, WS_SET_CAP);
        return 0;
    }
    if (n > 0 && (addresses == nullptr || expected == nullptr || masks == nullptr)) {
        std::fprintf(stderr,
                     "vandrosel: gpu_ws_set_masked_reject_sites refused: %d sites without address, expected-word "
                     "or mask array; the previous table stays\n",
                     n);
        return 0;
    }
    const int32_t count = n > 0 ? n : 0;
    ws_masked_reject_n = 0;
    for (int32_t i = 0; i < count; i++)
        ws_masked_reject_sites[i] = WsMaskedRejectRow{addresses[i] & WS_SITE_MASK, expected[i], masks[i]};
    ws_row_index_of(&s_masked_reject_ix, ws_masked_reject_sites, count);
    ws_masked_reject_n = count;
    ws_sites_refresh();
    return 1;
}

void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* expected, int32_t n)
{
    const int32_t count = ws_record_count(addresses, expected, n, WS_SET_CAP);
    ws_packed_x_n = 0;
    for (int32_t i = 0; i < count; i++) ws_packed_x_sites[i] = WsPackedXRow{addresses[i] & WS_SITE_MASK, expected[i]};
    ws_row_index_of(&s_packed_x_ix, ws_packed_x_sites, count);
    ws_packed_x_n = count;
    ws_sites_refresh();
}

void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results,
                                int32_t n)
{
    const int32_t count = ws_record_count(addresses, expected, n, WS_SET_CAP);
    ws_cull_keep_n = 0;
    for (int32_t i = 0; i < count; i++)
        ws_cull_keep_sites[i] =
            WsKeepRow{addresses[i] & WS_SITE_MASK, expected[i], results != nullptr && results[i] != 0 ? 1u : 0u};
    ws_row_index_of(&s_cull_keep_ix, ws_cull_keep_sites, count);
    ws_cull_keep_n = count;
    ws_sites_refresh();
}

void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* operands,
                                 const int32_t* half_extents, int32_t n)
{
    const int32_t count = ws_record_count(addresses, expected, n, WS_SET_CAP);
    ws_cull_scale_n = 0;
    for (int32_t i = 0; i < count; i++)
        ws_cull_scale_sites[i] = WsScaleRow{addresses[i] & WS_SITE_MASK, expected[i],
                                            operands != nullptr && operands[i] != 0 ? 1u : 0u,
                                            half_extents != nullptr ? half_extents[i] : 0};
    ws_row_index_of(&s_cull_scale_ix, ws_cull_scale_sites, count);
    ws_cull_scale_n = count;
    ws_sites_refresh();
}

void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int32_t n)
{
    const int32_t count = ws_record_count(addresses, expected, n, WS_SET_CAP);
    ws_angle_n = 0;
    for (int32_t i = 0; i < count; i++) ws_angle_sites[i] = WsAngleRow{addresses[i] & WS_SITE_MASK, expected[i]};
    ws_row_index_of(&s_angle_ix, ws_angle_sites, count);
    ws_angle_n = count;
    ws_angle_counters_clear();
    ws_sites_refresh();
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int32_t n)
{
    const int32_t count = ws_record_count(addresses, expected, n, WS_SIGNED_BOUND_CAP);
    ws_signed_bound_count = 0;
    for (int32_t i = 0; i < count; i++) s_signed_bound[i] = WsSignedBoundRow{addresses[i] & WS_SITE_MASK, expected[i]};
    ws_row_index_of(&s_signed_bound_ix, s_signed_bound, count);
    ws_signed_bound_count = count;
    ws_sites_refresh();
}

const WsMaskedRejectRow* ws_masked_reject_row(uint32_t site, uint32_t word)
{
    const int32_t r = ws_row_find(ws_masked_reject_sites, s_masked_reject_ix, site, word);
    return r < 0 ? nullptr : &ws_masked_reject_sites[r];
}
const WsPackedXRow* ws_packed_x_row(uint32_t site, uint32_t word)
{
    const int32_t r = ws_row_find(ws_packed_x_sites, s_packed_x_ix, site, word);
    return r < 0 ? nullptr : &ws_packed_x_sites[r];
}
const WsKeepRow* ws_keep_row(uint32_t site, uint32_t word)
{
    const int32_t r = ws_row_find(ws_cull_keep_sites, s_cull_keep_ix, site, word);
    return r < 0 ? nullptr : &ws_cull_keep_sites[r];
}
const WsScaleRow* ws_scale_row(uint32_t site, uint32_t word)
{
    const int32_t r = ws_row_find(ws_cull_scale_sites, s_cull_scale_ix, site, word);
    return r < 0 ? nullptr : &ws_cull_scale_sites[r];
}
int32_t ws_angle_row_find(uint32_t site, uint32_t word) { return ws_row_find(ws_angle_sites, s_angle_ix, site, word); }

int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word)
{
    return ws_row_find(s_signed_bound, s_signed_bound_ix, pc & WS_SITE_MASK, word) >= 0 ? 1 : 0;
}

//---- SXY folds -----------------------------------------------------------------------------------
void gpu_ws_set_sxy_cull_sites(const uint32_t* kinds, const uint32_t* fold_addresses, const uint32_t* fold_expected,
                               const uint32_t* vertex_registers, const uint32_t* consumer_addresses,
                               const uint32_t* consumer_expected, int32_t n)
{
    g_psx_ws_sxy_cull_n = 0;
    int32_t count = 0;
    const bool arrays = kinds && fold_addresses && fold_expected && vertex_registers && consumer_addresses &&
                        consumer_expected;
    const int32_t examined = !arrays || n <= 0 ? 0 : (n < WS_SXY_CAP ? n : WS_SXY_CAP);
    for (int32_t i = 0; i < examined; i++) {
        if (kinds[i] != 3 && kinds[i] != 4) continue;   // neither a triangle nor a quad: no slot taken
        WsSxyRow& r = ws_sxy_cull_sites[count++];
        r.kind = kinds[i];
        for (int32_t c = 0; c < 4; c++) {
            r.fold_address[c] = fold_addresses[4 * i + c] & WS_SITE_MASK;
            r.fold_expected[c] = fold_expected[4 * i + c];
            r.vertex_reg[c] = vertex_registers[4 * i + c] & 31;
        }
        r.consumer_address = consumer_addresses[i] & WS_SITE_MASK;
        r.consumer_expected = consumer_expected[i];
    }
    g_psx_ws_sxy_cull_n = count;
    ws_sites_refresh();
}

// A fold matches only while the consumer and every other fold of its row
// still hold their expected words.
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t phys))
{
    const uint32_t site = pc & WS_SITE_MASK;
    if (g_psx_ws_sxy_cull_n == 0 || !ws_filter_has(site)) return 0;
    for (int32_t i = 0; i < g_psx_ws_sxy_cull_n; i++) {
        const WsSxyRow& r = ws_sxy_cull_sites[i];
        uint32_t c = 0;
        while (c < r.kind && !(r.fold_address[c] == site && r.fold_expected[c] == word)) ++c;
        if (c == r.kind) continue;
        if (read_word(r.consumer_address) != r.consumer_expected) continue;
        bool chain = true;
        for (uint32_t j = 0; j < r.kind && chain; j++)
            if (j != c && read_word(r.fold_address[j]) != r.fold_expected[j]) chain = false;
        if (chain) return r.vertex_reg[c];
    }
    return 0;
}

//---- native-wide NCLIP rows ----------------------------------------------------------------------
static bool ws_nclip_branch_word(uint32_t w)
{
    const uint32_t op = w >> 26, rt = (w >> 16) & 31;
    if (op == 1) return rt == 0 || rt == 1;          // BLTZ, BGEZ
    return (op == 6 || op == 7) && rt == 0;          // BLEZ, BGTZ
}

static bool ws_nclip_zero_word(uint32_t address, uint32_t w)
{
    return (address & 3) == 0 && (w >> 26) == 6 && ((w >> 16) & 31) == 0 && ((w >> 21) & 31) != 0;
}

// Checks every row before anything changes; a refusal names the setter and the rule.
static bool ws_nclip_rows_ok(const char* setter, const uint32_t* addresses, const uint32_t* words, int32_t n,
                             bool zero_rows)
{
    if (n > WS_SET_CAP) {
        std::fprintf(stderr, "vandrosel: %s refused: %d rows exceed the limit of %d\n", setter, n, WS_SET_CAP);
        return false;
    }
    if (n > 0 && (addresses == nullptr || words == nullptr)) {
        std::fprintf(stderr, "vandrosel: %s refused: %d rows without address or branch-word array\n", setter, n);
        return false;
    }
    for (int32_t i = 0; i < n; i++) {
        const bool ok = zero_rows ? ws_nclip_zero_word(addresses[i], words[i]) : ws_nclip_branch_word(words[i]);
        if (ok) continue;
        std::fprintf(stderr, "vandrosel: %s refused: row %d (0x%08X: 0x%08X) is not %s\n", setter, i, addresses[i],
                     words[i],
                     zero_rows ? "a BLEZ with rt = 0 and rs not 0 at a word-aligned address"
                               : "a BLTZ, BGEZ, BLEZ or BGTZ (rt 0, or 1 for BGEZ)");
        return false;
    }
    return true;
}

static void ws_nclip_store(WsNclipRow* rows, int32_t* count, WsRowIndex* ix, const uint32_t* addresses,
                           const uint32_t* words, int32_t n)
{
    const int32_t c = n > 0 ? n : 0;
    *count = 0;
    for (int32_t i = 0; i < c; i++) rows[i] = WsNclipRow{addresses[i] & WS_SITE_MASK, words[i]};
    ws_row_index_of(ix, rows, c);
    *count = c;
    ws_sites_refresh();
}

int32_t psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* branch_words, int32_t n)
{
    if (!ws_nclip_rows_ok("psx_mod_set_native_wide_nclip_sites", addresses, branch_words, n, false)) return 0;
    std::memset(ws_nclip_previous, 0, sizeof ws_nclip_previous);
    ws_nclip_store(ws_nclip_sites, &ws_nclip_site_count, &s_nclip_ix, addresses, branch_words, n);
    ws_nclip_rescues = 0;
    return 1;
}

int32_t psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addresses, const uint32_t* branch_words, int32_t n)
{
    if (!ws_nclip_rows_ok("psx_mod_set_native_wide_nclip_zero_sites", addresses, branch_words, n, true)) return 0;
    ws_nclip_store(ws_nclip_zero_sites, &ws_nclip_zero_site_count, &s_nclip_zero_ix, addresses, branch_words, n);
    return 1;
}

int32_t psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t branch_word)
{
    const int32_t r = ws_row_find(ws_nclip_sites, s_nclip_ix, address & WS_SITE_MASK, branch_word);
    if (r < 0) {
        std::fprintf(stderr,
                     "vandrosel: psx_mod_set_native_wide_nclip_previous_site refused: no NCLIP row 0x%08X with "
                     "branch 0x%08X\n",
                     address, branch_word);
        return 0;
    }
    ws_nclip_previous[r] = 1;
    return 1;
}

int32_t ws_nclip_row(uint32_t site, uint32_t word, int32_t* previous)
{
    const int32_t r = ws_row_find(ws_nclip_sites, s_nclip_ix, site, word);
    if (r < 0) return 0;
    *previous = ws_nclip_previous[r];
    return 1;
}

int32_t ws_nclip_zero_row(uint32_t site, uint32_t word)
{
    return ws_row_find(ws_nclip_zero_sites, s_nclip_zero_ix, site, word) >= 0 ? 1 : 0;
}

//---- switches ------------------------------------------------------------------------------------
static int32_t ws_clamp_pixels(int32_t p) { return p < 0 ? 0 : (p > 256 ? 256 : p); }
void gpu_ws_set_cull_guard_pixels(int32_t pixels) { ws_cull_guard_pixels = ws_clamp_pixels(pixels); }
void gpu_ws_set_activation_guard_pixels(int32_t pixels) { ws_activation_guard_pixels = ws_clamp_pixels(pixels); }
int psx_ws_clip_edge_width(void) { return ws_clip_edge_width; }

static void ws_imms_store(uint32_t* list, int32_t* count, const uint32_t* values, int32_t n)
{
    if (values == nullptr || n <= 0) return;   // the list stays as it was
    const int32_t c = n < WS_IMM_CAP ? n : WS_IMM_CAP;
    *count = 0;
    for (int32_t i = 0; i < c; i++) list[i] = values[i];
    *count = c;
}

void gpu_ws_set_cull_imms(const uint32_t* w_imms, int32_t n_w, const uint32_t* h_imms, int32_t n_h)
{
    ws_imms_store(ws_cull_w_imms, &ws_cull_w_n, w_imms, n_w);
    ws_imms_store(ws_cull_h_imms, &ws_cull_h_n, h_imms, n_h);
}

void gpu_ws_set_auto_hooks(int32_t auto_cull, int32_t auto_backdrop)
{
    ws_auto_cull_on_cfg = auto_cull != 0 ? 1 : 0;
    ws_auto_backdrop_on_cfg = auto_backdrop != 0 ? 1 : 0;
    ws_sites_refresh();
}

int psx_ws_auto_cull_on(void) { return ws_auto_cull_on_cfg; }

static bool ws_imm_in(const uint32_t* list, int32_t n, uint32_t value)
{
    for (int32_t i = 0; i < n; i++)
        if (list[i] == value) return true;
    return false;
}

int psx_ws_is_cull_w_imm(uint32_t imm) { return ws_imm_in(ws_cull_w_imms, ws_cull_w_n, imm) ? 1 : 0; }

//---- automatic detection -------------------------------------------------------------------------
static bool ws_is_slti_or_sltiu(uint32_t w) { return (w >> 26) == 10 || (w >> 26) == 11; }
static bool ws_is_width_compare(uint32_t w) { return ws_is_slti_or_sltiu(w) && psx_ws_is_cull_w_imm(w & 0xFFFF); }

// A function compares against both the screen width and the screen height.
int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count)
{
    bool width = false, height = false;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t w = words[i];
        if (!ws_is_slti_or_sltiu(w)) continue;
        const uint32_t imm = w & 0xFFFF;
        if (ws_imm_in(ws_cull_w_imms, ws_cull_w_n, imm)) width = true;
        else if (ws_imm_in(ws_cull_h_imms, ws_cull_h_n, imm)) height = true;
        if (width && height) return 1;
    }
    return 0;
}

// The BLTZ at words[index] is the left-edge branch of a screen cull: a width
// compare follows at once, or the BLTZ tests an ADDU whose SUBU twin (same
// operands) within four words is followed within two by a width compare.
int psx_ws_cull_bltz_at(const uint32_t* words, uint32_t count, uint32_t index)
{
    if (index >= count) return 0;
    const uint32_t b = words[index];
    if ((b >> 26) != 1 || ((b >> 16) & 31) != 0) return 0;
    if (index + 1 < count && ws_is_width_compare(words[index + 1])) return 1;
    if (index == 0) return 0;
    const uint32_t a = words[index - 1];
    if ((a >> 26) != 0 || (a & 63) != 0x21 || ((a >> 11) & 31) != ((b >> 21) & 31)) return 0;
    const uint32_t operands = a & 0x03FF0000;   // the ADDU's rs and rt fields
    for (uint32_t j = index + 1; j <= index + 4 && j < count; j++) {
        const uint32_t s = words[j];
        if ((s >> 26) != 0 || (s & 63) != 0x23 || (s & 0x03FF0000) != operands) continue;
        for (uint32_t k = j + 1; k <= j + 2 && k < count; k++)
            if (ws_is_width_compare(words[k])) return 1;
    }
    return 0;
}

// The SLTI/SLTIU verdict of pc, cached per PC, code generation and word.
// Code outside RAM (BIOS ROM, scratchpad, RAM mirrors past its size) has an
// empty window and holds no screen cull.
int ws_cull_site(uint32_t pc)
{
    const uint32_t phys = pc & WS_SITE_MASK;
    if (phys >= g_psx_ram_size || g_psx_ram == nullptr) return 0;
    uint32_t word;
    std::memcpy(&word, g_psx_ram + (phys & ~3u), 4);
    WsCullVerdict& e = s_cull_cache[(pc >> 2) & (WS_CULL_CACHE_ENTRIES - 1)];
    if (e.filled && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word) return e.decision;
    const uint32_t start = (phys < WS_CULL_WINDOW_BYTES ? WS_CULL_WINDOW_BYTES : phys) - WS_CULL_WINDOW_BYTES;
    const uint32_t end = phys + WS_CULL_WINDOW_BYTES < g_psx_ram_size ? phys + WS_CULL_WINDOW_BYTES : g_psx_ram_size;
    uint32_t n = (end - start) / 4;   // whole words below the end
    if (n > WS_CULL_WINDOW_WORDS) n = WS_CULL_WINDOW_WORDS;
    std::memcpy(s_cull_window, g_psx_ram + start, static_cast<size_t>(n) * 4);
    const uint8_t decision = static_cast<uint8_t>(psx_ws_func_has_screen_cull(s_cull_window, n));
    e = WsCullVerdict{pc, g_dirty_ram_code_gen, word, 1, decision};
    return decision;
}
