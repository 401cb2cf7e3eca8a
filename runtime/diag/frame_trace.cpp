// frame_trace.cpp - the opt-in per-frame timing record of the render-pass
// and stereo paths: one record per traced frame with up to 29 stage times,
// draw and cycle counts, identifiers and flags, committed into a ring and
// exported as JSON, CSV or trace events.
//
// Design notes
//  (1) One producer (the render-pass path on the emulation thread) opens a
//      record, fills it and commits it; every recording call but open does
//      nothing while no record is open, and a second open leaves the open
//      record alone.
//  (2) Record seq lives in slot (seq - 1) mod s_cap and carries its seq: an
//      export walks the window once and skips a slot whose seq differs.
//  (3) open_ms never goes backwards: a clock reading below the highest one
//      seen repeats that highest value.
//  (4) The exports measure: they return the length the whole text needs,
//      writing what fits (bounded_text.h), so a caller can size a buffer.
// Sections: state, configuration, recording, reading, exports.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr uint32_t TRACE_CAP_DEFAULT = 2048, TRACE_CAP_MIN = 64;
static constexpr size_t TRACE_TEXT = 24;   // note and failure, terminator included

static PsxFrameTraceRecord* s_ring;       // PSX_FRAME_TRACE_SLOTS records, allocated on the first commit
static uint32_t s_cap = TRACE_CAP_DEFAULT;
static PsxFrameTraceRecord s_pending;
static bool s_have_open;
static std::atomic<uint64_t> s_opened, s_committed, s_missing;
static uint64_t s_mono_high;               // highest open_ms so far (3)
static bool s_have_publish;
static uint64_t s_last_publish_ms;
static bool s_enabled, s_configured;
static uint64_t (*s_clock)(void);          // milliseconds; may be null
static char s_runtime[128];
static uint32_t s_target_period_us;

//---- configuration -------------------------------------------------------------------------------
void psx_frame_trace_configure_from_env(void)
{
    s_configured = true;
    const char* on = std::getenv("PSX_FRAME_TRACE");
    s_enabled = on != nullptr && on[0] != '\0' && on[0] != '0';
    const char* cap = std::getenv("PSX_FRAME_TRACE_CAP");
    if (cap == nullptr || cap[0] == '\0') return;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(cap, &end, 0);
    if (end == cap || *end != '\0') {
        std::fprintf(stderr, "vandrosel runtime: PSX_FRAME_TRACE_CAP=\"%s\" ignored (accepted: 64..4096)\n", cap);
        return;
    }
    if (v < TRACE_CAP_MIN) return;
    uint32_t p = TRACE_CAP_MIN;
    while (p < v && p < PSX_FRAME_TRACE_SLOTS) p *= 2;
    s_cap = p;
}

static void ensure_configured(void)
{
    if (!s_configured) psx_frame_trace_configure_from_env();
}

int psx_frame_trace_enabled(void)
{
    ensure_configured();
    return s_enabled ? 1 : 0;
}

void psx_frame_trace_set_enabled(int on)
{
    ensure_configured();
    s_enabled = on != 0;
}

void psx_frame_trace_set_clock(uint64_t (*now_ms)(void)) { s_clock = now_ms; }

void psx_frame_trace_reset(void)
{
    if (s_ring != nullptr) std::memset(s_ring, 0, sizeof(PsxFrameTraceRecord) * PSX_FRAME_TRACE_SLOTS);
    s_pending = PsxFrameTraceRecord{};
    s_have_open = false;
    s_opened = s_committed = s_missing = 0;
    s_mono_high = 0;
    s_have_publish = false;
    s_last_publish_ms = 0;
    s_runtime[0] = '\0';
}

void psx_frame_trace_session(const char* runtime, uint32_t target_period_us)
{
    if (!psx_frame_trace_enabled()) return;
    s_target_period_us = target_period_us;
    if (runtime != nullptr && std::strcmp(runtime, s_runtime) != 0)
        std::snprintf(s_runtime, sizeof s_runtime, "%s", runtime);
}

//---- recording -----------------------------------------------------------------------------------
static uint32_t sat_u32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }
static uint32_t sat_add(uint32_t a, uint64_t b) { return sat_u32(a + b); }
static void copy_text(char* dst, const char* src)
{
    std::snprintf(dst, TRACE_TEXT, "%s", src != nullptr ? src : "");
}

int psx_frame_trace_open(void)
{
    ensure_configured();
    if (!s_enabled || s_have_open) return 0;
    s_pending = PsxFrameTraceRecord{};
    s_pending.seq = s_opened.load(std::memory_order_relaxed) + 1;
    s_opened.store(s_pending.seq, std::memory_order_relaxed);
    s_pending.eye_failed = -1;
    const uint64_t now = s_clock != nullptr ? s_clock() : 0;
    if (now > s_mono_high) s_mono_high = now;
    s_pending.open_ms = s_mono_high;
    s_have_open = true;
    return 1;
}

void psx_frame_trace_add(uint32_t stage, double us)
{
    if (!s_have_open || stage >= PSX_FRAME_TRACE_STAGES || !(us > 0.0)) return;
    const uint64_t v = us >= 4294967295.0 ? 0xFFFFFFFFull : static_cast<uint64_t>(us);
    s_pending.stages[stage] = sat_add(s_pending.stages[stage], v);
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle)
{
    if (!s_have_open) return;
    s_pending.guest_frame = guest_frame;
    s_pending.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t attempt, uint64_t shed, uint32_t shed_ms)
{
    if (!s_have_open) return;
    s_pending.attempt = attempt;
    s_pending.shed = sat_u32(shed);
    s_pending.shed_ms = shed_ms;
    if (shed != 0) s_pending.flags |= PSX_FRAME_TRACE_SHED;
}

void psx_frame_trace_result(int32_t published, uint64_t pair_id, int32_t eye, const char* failure)
{
    if (!s_have_open) return;
    s_pending.pair_id = pair_id;
    s_pending.eye_failed = eye < 0 ? -1 : eye;
    if (published) {
        if (s_pending.source == 0) s_pending.source = 1;
        s_pending.flags |= PSX_FRAME_TRACE_PUBLISHED;
        return;
    }
    s_pending.flags |= PSX_FRAME_TRACE_STALE;
    if (failure != nullptr && failure[0] != '\0') {
        s_pending.flags |= PSX_FRAME_TRACE_FAILED;
        copy_text(s_pending.failure, failure);
    }
}

void psx_frame_trace_source(uint32_t code)
{
    if (s_have_open && s_pending.source == 0) s_pending.source = static_cast<uint8_t>(code);
}

void psx_frame_trace_draw(int32_t eye, uint64_t prims, uint64_t textured)
{
    if (!s_have_open || (eye != 0 && eye != 1)) return;
    (eye == 0 ? s_pending.prims_l : s_pending.prims_r) = sat_u32(prims);
    (eye == 0 ? s_pending.tex_prims_l : s_pending.tex_prims_r) = sat_u32(textured);
    s_pending.prims = sat_u32(prims);
    s_pending.tex_prims = sat_u32(textured);
}

void psx_frame_trace_eye_cycles(int32_t eye, uint64_t cycles)
{
    if (!s_have_open || (eye != 0 && eye != 1)) return;
    (eye == 0 ? s_pending.cycles_l : s_pending.cycles_r) = sat_u32(cycles);
}

void psx_frame_trace_gpu(uint64_t texture_bytes, uint64_t vram_leaks)
{
    if (!s_have_open) return;
    s_pending.tex_bytes += texture_bytes;
    s_pending.vram_leaks = sat_add(s_pending.vram_leaks, sat_u32(vram_leaks));
}

void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh)
{
    if (!s_have_open) return;
    s_pending.xr_display_delta_us = display_delta_us;
    s_pending.xr_submit_fresh = fresh ? 1 : 0;
    if (!fresh) s_pending.flags |= PSX_FRAME_TRACE_XR_REPEAT;
}

void psx_frame_trace_flag(uint32_t bits)
{
    if (s_have_open) s_pending.flags |= bits;
}

void psx_frame_trace_note(const char* text)
{
    if (s_have_open) copy_text(s_pending.note, text);
}

void psx_frame_trace_io(const char* text)
{
    if (!s_have_open) return;
    s_pending.flags |= PSX_FRAME_TRACE_IO;
    if (text != nullptr) copy_text(s_pending.note, text);
}

void psx_frame_trace_commit(void)
{
    if (!s_have_open) return;
    if (s_ring == nullptr) {
        s_ring = static_cast<PsxFrameTraceRecord*>(std::calloc(PSX_FRAME_TRACE_SLOTS, sizeof(PsxFrameTraceRecord)));
        if (s_ring == nullptr) {   // the record is lost, the counters stay true
            std::fprintf(stderr, "vandrosel runtime: frame trace: cannot allocate its ring; it records nothing\n");
            s_enabled = false;
            s_have_open = false;
            return;
        }
    }
    PsxFrameTraceRecord& r = s_pending;
    bool any_stage = false;
    for (uint32_t s : r.stages) any_stage |= s != 0;
    if (!any_stage && (r.flags & PSX_FRAME_TRACE_SHED) == 0) {
        s_missing.fetch_add(1, std::memory_order_relaxed);
        r.flags |= PSX_FRAME_TRACE_NO_TELEMETRY;
    }
    if ((r.flags & PSX_FRAME_TRACE_PUBLISHED) != 0) {
        s_have_publish = true;
        r.pair_age_ms = 0;
        s_last_publish_ms = r.open_ms;
    } else if (s_have_publish) {
        r.pair_age_ms = r.open_ms - s_last_publish_ms;
    }
    s_ring[(r.seq - 1) % s_cap] = r;
    s_committed.fetch_add(1, std::memory_order_relaxed);
    s_have_open = false;
}

//---- reading -------------------------------------------------------------------------------------
uint32_t psx_frame_trace_capacity(void)
{
    ensure_configured();
    return s_cap;
}
uint64_t psx_frame_trace_committed(void) { return s_committed.load(std::memory_order_relaxed); }
uint64_t psx_frame_trace_missing(void) { return s_missing.load(std::memory_order_relaxed); }
uint64_t psx_frame_trace_dropped(void)
{
    const uint64_t c = psx_frame_trace_committed();
    return c > s_cap ? c - s_cap : 0;
}

const char* psx_frame_trace_stage_name(uint32_t stage)
{
    static const char* const names[PSX_FRAME_TRACE_STAGES] = {
        "guest_sim",     "pair_total",    "eye_begin_l",  "eye_guest_l",    "eye_end_l",   "eye_restore_l",
        "eye_begin_r",   "eye_guest_r",   "eye_end_r",    "eye_restore_r",  "xr_wait_frame", "xr_begin_frame",
        "xr_acquire",    "xr_wait_image", "xr_copy",      "xr_release",     "xr_end_frame", "pose_age",
        "hud_capture",   "hud_draw",      "hud_readback", "game_env",       "game_world",  "game_text",
        "game_traverse", "game_icon",     "game_submit",  "game_laser",     "game_select"};
    return stage < PSX_FRAME_TRACE_STAGES ? names[stage] : "?";
}

size_t psx_frame_trace_flag_names(uint32_t flags, char* buf, size_t size)
{
    static const char* const names[] = {"published", "stale",           "shed",           "failed",
                                        "xr_empty",  "scene",           "io",             "no_telemetry",
                                        "baseline_reused", "xr_repeat"};
    PsxBoundedText t = psx_text_open(buf, size);
    bool first = true;
    for (uint32_t i = 0; i < 10; i++) {
        if ((flags & (1u << i)) == 0) continue;
        psx_text_put(&t, "%s%s", first ? "" : "|", names[i]);
        first = false;
    }
    return t.len;
}

// The window of an export: the first seq and how many follow it (2).
static uint64_t window_first(uint32_t count, uint64_t* n_out)
{
    const uint64_t committed = psx_frame_trace_committed();
    uint64_t n = committed < s_cap ? committed : s_cap;
    if (count > 0 && count < n) n = count;
    *n_out = n;
    return committed - n + 1;
}

// The committed record seq, or null when its slot holds another by now.
static const PsxFrameTraceRecord* held(uint64_t seq)
{
    if (s_ring == nullptr) return nullptr;
    const PsxFrameTraceRecord* r = &s_ring[(seq - 1) % s_cap];
    return r->seq == seq ? r : nullptr;
}

uint32_t psx_frame_trace_read(PsxFrameTraceRecord* out, uint32_t count)
{
    if (out == nullptr || count == 0) return 0;
    uint64_t n = 0;
    const uint64_t first = window_first(count, &n);
    uint32_t got = 0;
    for (uint64_t seq = first; seq < first + n; seq++)
        if (const PsxFrameTraceRecord* r = held(seq)) out[got++] = *r;
    return got;
}

//---- exports -------------------------------------------------------------------------------------
// The appender of the exports (4): a negative size measures nothing; a null
// buffer only measures.
static PsxBoundedText export_open(char* buf, long size, bool* refuse)
{
    *refuse = size < 0 || (buf != nullptr && size == 0);
    return psx_text_open(size > 0 ? buf : nullptr, size > 0 ? static_cast<size_t>(size) : 0);
}

// A JSON string body: '"' and '\' escaped, a line break as \n, other bytes
// below 0x20 as \u00XX; cut before the character that would pass max_out.
static void json_text(char* dst, size_t cap, const char* src, size_t max_out)
{
    size_t n = 0;
    const size_t limit = max_out < cap - 1 ? max_out : cap - 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p != 0; ++p) {
        char piece[8];
        int len;
        if (*p == '"' || *p == '\\') len = std::snprintf(piece, sizeof piece, "\\%c", *p);
        else if (*p == '\n') len = std::snprintf(piece, sizeof piece, "\\n");
        else if (*p < 0x20) len = std::snprintf(piece, sizeof piece, "\\u%04x", *p);
        else len = std::snprintf(piece, sizeof piece, "%c", *p);
        if (n + static_cast<size_t>(len) > limit) break;
        std::memcpy(dst + n, piece, static_cast<size_t>(len));
        n += static_cast<size_t>(len);
    }
    dst[n] = '\0';
}

// A CSV field body: embedded quotes doubled, line breaks written as blanks,
// so a row stays one row.
static void csv_text(char* dst, size_t cap, const char* src)
{
    size_t n = 0;
    for (const char* p = src; *p != '\0' && n + 2 < cap; ++p) {
        if (*p == '"') {
            dst[n++] = '"';
            dst[n++] = '"';
        } else {
            dst[n++] = (*p == '\n' || *p == '\r') ? ' ' : *p;
        }
    }
    dst[n] = '\0';
}

size_t psx_frame_trace_to_json(char* buf, long size, uint32_t count)
{
    bool refuse;
    PsxBoundedText t = export_open(buf, size, &refuse);
    if (refuse) return 0;
    char runtime[256];
    json_text(runtime, sizeof runtime, s_runtime, 255);
    psx_text_put(&t,
                 "{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
                 "\"target_period_us\":%u,\"records\":[",
                 psx_frame_trace_enabled(), s_cap, static_cast<unsigned long long>(psx_frame_trace_committed()),
                 static_cast<unsigned long long>(psx_frame_trace_dropped()),
                 static_cast<unsigned long long>(psx_frame_trace_missing()), runtime, s_target_period_us);
    uint64_t n = 0;
    const uint64_t first = window_first(count, &n);
    bool comma = false;
    for (uint64_t seq = first; seq < first + n; seq++) {
        const PsxFrameTraceRecord* r = held(seq);
        if (r == nullptr) continue;
        char failure[64], note[64];
        json_text(failure, sizeof failure, r->failure, 55);
        json_text(note, sizeof note, r->note, 55);
        psx_text_put(&t,
                     "%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
                     "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,"
                     "\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,"
                     "\"tex_prims_r\":%u,\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,"
                     "\"flags\":%u,\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\","
                     "\"note\":\"%s\",\"stages_us\":{",
                     comma ? "," : "", static_cast<unsigned long long>(r->seq),
                     static_cast<unsigned long long>(r->open_ms), static_cast<unsigned long long>(r->guest_frame),
                     static_cast<unsigned long long>(r->guest_cycle), static_cast<unsigned long long>(r->attempt),
                     static_cast<unsigned long long>(r->pair_id), static_cast<unsigned long long>(r->pair_age_ms),
                     r->source, r->eye_failed, r->shed, r->shed_ms, r->prims, r->tex_prims, r->prims_l, r->prims_r,
                     r->tex_prims_l, r->tex_prims_r, r->cycles_l, r->cycles_r, r->vram_leaks,
                     static_cast<unsigned long long>(r->tex_bytes), r->flags, r->xr_display_delta_us,
                     r->xr_submit_fresh, failure, note);
        for (uint32_t s = 0; s < PSX_FRAME_TRACE_STAGES; s++)
            psx_text_put(&t, "%s\"%s\":%u", s ? "," : "", psx_frame_trace_stage_name(s), r->stages[s]);
        psx_text_put(&t, "}}");
        comma = true;
    }
    psx_text_put(&t, "]}");
    return t.need;
}

size_t psx_frame_trace_to_csv(char* buf, long size, uint32_t count)
{
    bool refuse;
    PsxBoundedText t = export_open(buf, size, &refuse);
    if (refuse) return 0;
    psx_text_put(&t, "seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,"
                     "streak_ms,prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,"
                     "tex_bytes,xr_display_delta_us,xr_submit_fresh");
    for (uint32_t s = 0; s < PSX_FRAME_TRACE_STAGES; s++) psx_text_put(&t, ",%s", psx_frame_trace_stage_name(s));
    psx_text_put(&t, ",failure,note\n");
    uint64_t n = 0;
    const uint64_t first = window_first(count, &n);
    for (uint64_t seq = first; seq < first + n; seq++) {
        const PsxFrameTraceRecord* r = held(seq);
        if (r == nullptr) continue;
        char flags[96];
        psx_frame_trace_flag_names(r->flags, flags, sizeof flags);
        psx_text_put(&t, "%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u",
                     static_cast<unsigned long long>(r->seq), static_cast<unsigned long long>(r->open_ms),
                     static_cast<unsigned long long>(r->guest_frame), static_cast<unsigned long long>(r->guest_cycle),
                     static_cast<unsigned long long>(r->attempt), static_cast<unsigned long long>(r->pair_id),
                     static_cast<unsigned long long>(r->pair_age_ms), r->source, r->eye_failed, flags, r->shed,
                     r->shed_ms, r->prims, r->tex_prims, r->prims_l, r->prims_r, r->tex_prims_l, r->tex_prims_r,
                     r->cycles_l, r->cycles_r, r->vram_leaks, static_cast<unsigned long long>(r->tex_bytes),
                     r->xr_display_delta_us, r->xr_submit_fresh);
        for (uint32_t s = 0; s < PSX_FRAME_TRACE_STAGES; s++) psx_text_put(&t, ",%u", r->stages[s]);
        char failure[2 * TRACE_TEXT], note[2 * TRACE_TEXT];
        csv_text(failure, sizeof failure, r->failure);
        csv_text(note, sizeof note, r->note);
        psx_text_put(&t, ",\"%s\",\"%s\"\n", failure, note);
    }
    return t.need;
}

size_t psx_frame_trace_to_chrome_json(char* buf, long size, uint32_t count)
{
    bool refuse;
    PsxBoundedText t = export_open(buf, size, &refuse);
    if (refuse) return 0;
    psx_text_put(&t, "{\"traceEvents\":[");
    uint64_t n = 0;
    const uint64_t first = window_first(count, &n);
    bool comma = false;
    for (uint64_t seq = first; seq < first + n; seq++) {
        const PsxFrameTraceRecord* r = held(seq);
        if (r == nullptr) continue;
        char flags[96];
        psx_frame_trace_flag_names(r->flags, flags, sizeof flags);
        uint64_t ts = r->open_ms * 1000;
        for (uint32_t s = 0; s < PSX_FRAME_TRACE_STAGES; s++) {
            if (r->stages[s] == 0) continue;
            psx_text_put(&t,
                         "%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,"
                         "\"args\":{\"seq\":%llu,\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                         comma ? "," : "", psx_frame_trace_stage_name(s), static_cast<unsigned long long>(ts),
                         static_cast<unsigned long long>(r->stages[s]), static_cast<unsigned long long>(r->seq),
                         static_cast<unsigned long long>(r->attempt), static_cast<unsigned long long>(r->pair_id),
                         flags);
            ts += r->stages[s];
            comma = true;
        }
    }
    psx_text_put(&t, "]}");
    return t.need;
}
