// freeze_dump.cpp - the freeze dump: one JSON file with the watchdog's
// samples, the diagnostic rings that registered a section, the emulation
// thread's stack and the guest CPU, written when the watchdog sees a wedge
// or a fatal stop asks for it.
//
// Design notes
//  (1) The fatal dump runs inside the fatal-signal handler, where stdio and
//      malloc may hold locks the interrupted code took. So the dump is built
//      in a static 64 KiB chunk with vsnprintf (integer and string
//      conversions only) and written with plain system calls into
//      "<name>.<pid>.tmp", linked to its name when whole (never over another
//      file: a name already taken fails the dump); a write or close error
//      removes it. Nothing here allocates.
//  (2) At most one dump is written at a time: s_in_progress is claimed with
//      a compare-and-swap; a second request returns 0.
//  (3) A stack is captured only by a thread other than the emulation thread
//      (the watchdog): the emulation thread, or a signal handler on it,
//      writes both stack members as []. The stacks are captured before the
//      file is opened, so a dump that cannot be written still blames (4).
//  (4) A hard or a spin freeze stops the game: when the captures find the
//      emulation thread running a shard's or a BIOS module's code (its
//      interrupted instruction there in at least half of them), the freeze
//      counts as a crash in that library (psx_native_blame_freeze): it is
//      named on standard error and in "native_blamed", and the next start
//      refuses it like a library a crash left its mark beside.
// Sections: state, stream, samples and CPU, stacks, the dump.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/diag_internal.h"
#include "diag/freeze.h"
#include "platform/plat_crash.h"
#include "platform/plat_fs.h"
#include "platform/plat_thread_capture.h"
#include "platform/plat_time.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_overlay.h"
#include "psx_savestate.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr size_t DUMP_CHUNK = 64 * 1024;
static constexpr int STACK_FRAMES = 128, STACK_WAIT_MS = 50, STACK_SAMPLES = 8;

struct FreezeDumpOut {
    PlatSafeFile file;
    char chunk[DUMP_CHUNK];
    size_t len;
    bool failed;
};
static FreezeDumpOut s_out;                        // (1)
static std::atomic<int> s_in_progress;             // (2)
static std::atomic<uint32_t> s_sequence;           // every dump attempt, from 0
static char s_last_path[4096];                     // the last dump written whole, under s_in_progress
static std::atomic<int> s_last_path_set;           // 1 once s_last_path holds one (release: its text)
static FreezeSectionEmit s_sections[FREEZE_SECTIONS];
static char s_stack_text[192 * 1024];
// The stacks of the dump being written (capture 0 the main stack, 1..
// STACK_SAMPLES the samples) and the libraries they blamed, see (4).
static constexpr int BLAMED_CAP = 4;
struct FreezeBlamed {
    char kind[32];
    char path[1024];
    int marked;
};
struct FreezeStacks {
    uint64_t pcs[1 + STACK_SAMPLES][STACK_FRAMES];
    int n[1 + STACK_SAMPLES];
    FreezeBlamed blamed[BLAMED_CAP];
    int blamed_n;
};
static FreezeStacks s_stacks;                      // under s_in_progress
static char s_cpu_text[6 * 1024];
static FreezeCpuScratch s_cpu_scratch;             // the dump's; the heartbeat has its own

void freeze_dump_set_section(int index, FreezeSectionEmit emit)
{
    if (index >= 0 && index < FREEZE_SECTIONS) s_sections[index] = emit;
}

//---- stream --------------------------------------------------------------------------------------
static void flush_chunk(FreezeDumpOut* out)
{
    if (out->len > 0 && !plat_safe_file_write(&out->file, out->chunk, out->len)) out->failed = true;
    out->len = 0;
}

bool freeze_dump_put(FreezeDumpOut* out, const char* fmt, ...)
{
    if (out->failed) return false;
    for (int attempt = 0; attempt < 2; attempt++) {
        const size_t room = DUMP_CHUNK - out->len;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(out->chunk + out->len, room, fmt, ap);
        va_end(ap);
        if (n < 0) break;
        if (static_cast<size_t>(n) < room) {
            out->len += static_cast<size_t>(n);
            return true;
        }
        flush_chunk(out);   // the piece starts a fresh chunk
        if (out->failed) return false;
    }
    out->failed = true;      // one piece larger than the chunk
    return false;
}

static void put_text(FreezeDumpOut* out, const char* text, size_t n)
{
    while (n > 0 && !out->failed) {
        if (out->len == DUMP_CHUNK) flush_chunk(out);
        const size_t take = n < DUMP_CHUNK - out->len ? n : DUMP_CHUNK - out->len;
        std::memcpy(out->chunk + out->len, text, take);
        out->len += take;
        text += take;
        n -= take;
    }
}

//---- samples and CPU -----------------------------------------------------------------------------
size_t freeze_format_sample(char* buf, size_t size, const FreezeSample* s, bool comma)
{
    DiagText t = diag_text(buf, size, 0);
    diag_put(&t,
             "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
             "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
             "\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}%s\n",
             static_cast<long long>(s->wall), static_cast<unsigned long long>(s->frame),
             static_cast<unsigned long long>(s->cyc), static_cast<unsigned long long>(s->exc_re),
             static_cast<unsigned long long>(s->dirty_insns), s->cur_fn, s->store_pc, s->i_stat, s->sio_stat,
             s->sio_ctrl, s->in_exc, s->mc_max, s->t1_count, static_cast<unsigned long long>(s->t1_irq_fired),
             static_cast<unsigned long long>(s->tcp_ms), comma ? "," : "");
    return t.len;
}

static void put_hex(DiagText* t, FreezeCpuScratch* x, uint32_t address, uint32_t len)
{
    static const char digits[] = "0123456789abcdef";
    const uint32_t n = crash_peek_guest(address, x->bytes, len < sizeof x->bytes ? len : sizeof x->bytes);
    for (uint32_t i = 0; i < n; i++) {
        x->hex[2 * i] = digits[x->bytes[i] >> 4];
        x->hex[2 * i + 1] = digits[x->bytes[i] & 15];
    }
    diag_put_text(t, x->hex, 2 * n);
}

static void put_peek(DiagText* t, FreezeCpuScratch* x, const char* lead, const char* name, uint32_t address,
                     uint32_t len)
{
    uint8_t probe[1];
    const uint32_t n = len == 0 ? 0 : crash_peek_guest(address, probe, 1) == 1 ? len : 0;
    diag_put(t, "%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", lead, name, address, static_cast<int>(n));
    if (n != 0) put_hex(t, x, address, n);
    diag_put(t, "\"}");
}

size_t freeze_format_cpu(char* buf, size_t size, FreezeCpuScratch* x)
{
    CPUState zero{};
    const CPUState* c = debug_cpu_ptr != nullptr ? debug_cpu_ptr : &zero;
    const uint32_t sr = c->cop0[12];
    DiagText t = diag_text(buf, size, 0);
    diag_put(&t,
             "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
             "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
             debug_cpu_ptr != nullptr ? savestate_settled_pc(c) : 0u, c->hi, c->lo, sr, c->cop0[13], c->cop0[14],
             sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; i++) diag_put(&t, "%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
    diag_put(&t, "]},\n  \"scratchpad\":\"");
    put_hex(&t, x, 0x1F800000u, 1024);
    diag_put(&t, "\",\n  \"ram_peeks\":{");
    const uint32_t ra = c->gpr[PSX_REG_RA] & ~3u, s0 = c->gpr[PSX_REG_S0] & ~3u;
    put_peek(&t, x, "", "ra", ra >= 32 ? ra - 32 : ra, 64);
    put_peek(&t, x, ",", "s0", s0 >= 16 ? s0 - 16 : s0, 48);
    uint8_t w[4];
    uint32_t word = 0;
    if (ra >= 8 && crash_peek_guest(ra - 8, w, 4) == 4) word = w[0] | w[1] << 8 | w[2] << 16 | uint32_t{w[3]} << 24;
    const uint32_t op = word >> 26;
    if (ra >= 8 && (op == 2 || op == 3)) {
        const uint32_t target = ((ra - 8) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFCu);
        put_peek(&t, x, ",", "jal_target", target, target != 0 ? 64 : 0);
    } else {
        put_peek(&t, x, ",", "jal_target", 0, 0);
    }
    put_peek(&t, x, ",", "overlay_80165000", 0x80165000u, 64);
    diag_put(&t, "}");
    return t.len;
}

//---- stacks, see (3) -----------------------------------------------------------------------------
// A name for JSON: at most 510 characters, '"', '\' and control bytes as '_'.
static void clean_name(char* dst, size_t cap, const char* src)
{
    size_t n = 0;
    for (; src[n] != '\0' && n < 510 && n + 1 < cap; n++) {
        const unsigned char c = static_cast<unsigned char>(src[n]);
        dst[n] = (c == '"' || c == '\\' || c < 0x20) ? '_' : static_cast<char>(c);
    }
    dst[n] = '\0';
}

// One capture of the emulation thread's stack as JSON, from pcs (n of them;
// -1 or 0: none).
static size_t format_stack(char* buf, size_t size, const uint64_t* pcs, int n)
{
    DiagText t = diag_text(buf, size, 1);
    diag_put(&t, "[");
    for (int i = 0; i < n; i++) {   // symbols only now: the thread runs again
        static PlatSymbol sym;
        static char name[512], module[256], file[256];
        const bool known = plat_symbolize(pcs[i], &sym);
        diag_put(&t, "%s{\"depth\":%d,\"addr\":\"0x%016llX\"", i ? "," : "", i, static_cast<unsigned long long>(pcs[i]));
        if (known && sym.name[0] != '\0') {
            clean_name(name, sizeof name, sym.name);
            diag_put(&t, ",\"symbol\":\"%s\",\"displacement\":%llu", name,
                     static_cast<unsigned long long>(sym.displacement));
        }
        if (known && sym.module[0] != '\0') {
            clean_name(module, sizeof module, sym.module);
            diag_put(&t, ",\"module\":\"%s\",\"rva\":\"0x%llX\"", module, static_cast<unsigned long long>(sym.rva));
        }
        if (known && sym.file[0] != '\0') {
            clean_name(file, sizeof file, sym.file);
            diag_put(&t, ",\"source\":\"%s:%d\"", file, sym.line);
        }
        diag_put(&t, "}");
    }
    t.reserve = 0;
    diag_put(&t, "]");
    return t.len;
}

size_t freeze_format_main_stack(char* buf, size_t size)
{
    static uint64_t pcs[STACK_FRAMES];
    const int n = plat_capture_stack(pcs, STACK_FRAMES, STACK_WAIT_MS);
    return format_stack(buf, size, pcs, n);
}

// The stacks a dump of kind carries, captured before anything is written:
// the main stack of a hard freeze, the samples of the kinds that take them.
static void capture_stacks(uint32_t kind, bool on_emu_thread)
{
    for (int i = 0; i <= STACK_SAMPLES; i++) s_stacks.n[i] = 0;
    if (on_emu_thread) return;
    if (kind == FREEZE_HARD) s_stacks.n[0] = plat_capture_stack(s_stacks.pcs[0], STACK_FRAMES, STACK_WAIT_MS);
    if (kind != FREEZE_REENTRY_STORM && kind != FREEZE_SLOW_FRAMES && kind != FREEZE_SPIN) return;
    for (int i = 1; i <= STACK_SAMPLES; i++) {
        s_stacks.n[i] = plat_capture_stack(s_stacks.pcs[i], STACK_FRAMES, STACK_WAIT_MS);
        plat_sleep_ms(2);
    }
}

// A freeze that stops the game (a hard or a spin freeze) with the emulation
// thread running a shard's or a BIOS module's code counts as a crash in
// that library, see (4): its code held the interrupted instruction in at
// least half the captures taken. Deeper in the stack a library only waits
// for what it called (the host's frame among them; a BIOS module's dispatch
// loop lies under every guest function), so only the innermost frame counts.
static void blame_native(uint32_t kind)
{
    s_stacks.blamed_n = 0;
    if (kind != FREEZE_HARD && kind != FREEZE_SPIN) return;
    int taken = 0, lib[1 + STACK_SAMPLES];
    for (int i = 0; i <= STACK_SAMPLES; i++) {
        lib[i] = s_stacks.n[i] > 0 ? psx_native_code_index(s_stacks.pcs[i][0]) : -1;
        taken += s_stacks.n[i] > 0 ? 1 : 0;
    }
    for (int i = 0; i <= STACK_SAMPLES; i++) {
        if (lib[i] < 0) continue;
        int held = 0;
        for (int k = 0; k <= STACK_SAMPLES; k++) held += lib[k] == lib[i] ? 1 : 0;
        bool seen = false;
        for (int k = 0; k < i && !seen; k++) seen = lib[k] == lib[i];
        PsxNativeBlame b{};
        if (seen || 2 * held < taken || s_stacks.blamed_n == BLAMED_CAP ||
            !psx_native_blame_freeze(s_stacks.pcs[i][0], &b) || b.path == nullptr)
            continue;
        FreezeBlamed& f = s_stacks.blamed[s_stacks.blamed_n++];
        std::snprintf(f.kind, sizeof f.kind, "%s", b.kind != nullptr ? b.kind : "?");
        std::snprintf(f.path, sizeof f.path, "%s", b.path);
        f.marked = b.marked;
        char line[sizeof f.path + 400];
        std::snprintf(line, sizeof line, "vandrosel runtime: the %s is in the native code of the %s %s; %s%s\n",
                      freeze_kind_name(kind), f.kind, f.path,
                      f.marked ? "it counts as a crash there: " : "", psx_native_blame_next_start(f.marked));
        plat_write_stderr(line);
    }
}

//---- the dump ------------------------------------------------------------------------------------
static void put_header(FreezeDumpOut* out, uint32_t kind, const FreezeTick* t, const char* backend)
{
    const FreezeSample& s = t->s;
    int32_t slow = 0, vsync_off = 0;
    freeze_present_counters(&slow, &vsync_off);
    freeze_dump_put(out,
                    "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n"
                    "  \"psx_cycle_count\":%llu,\n  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n"
                    "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n"
                    "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n",
                    backend, static_cast<long long>(s.wall), static_cast<unsigned long long>(s.frame),
                    static_cast<unsigned long long>(s.cyc), s.cur_fn, s.store_pc,
                    static_cast<unsigned long long>(t->total_checks), t->dispatch_count, s.in_exc,
                    static_cast<unsigned long long>(t->exc_entries), static_cast<unsigned long long>(s.exc_re));
    FreezeLiveCounters live;
    freeze_live_counters(&live);
    freeze_dump_put(out,
                    "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n"
                    "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n"
                    "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
                    "  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n"
                    "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
                    "  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n"
                    "  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n",
                    s.sio_stat, s.sio_ctrl, t->sio_card_active, s.i_stat, t->i_mask, s.mc_max, t->tx_writes,
                    static_cast<unsigned long long>(live.dirty_blocks), static_cast<unsigned long long>(s.dirty_insns),
                    static_cast<unsigned long long>(live.pump_max_gap), static_cast<unsigned long long>(live.pump_count),
                    static_cast<unsigned long long>(live.tcp_stall_ms), live.tcp_drops,
                    static_cast<unsigned long long>(live.bail_first), static_cast<unsigned long long>(live.bail_resolved),
                    static_cast<unsigned long long>(live.bail_flattened),
                    static_cast<unsigned long long>(live.bail_anomaly), static_cast<uint32_t>(slow), vsync_off, kind,
                    freeze_kind_name(kind));
    freeze_dump_put(out,
                    "  \"caps\":{\"wtrace_all\":%u,\"wtrace\":%u,\"frames\":%u,\"sio_pc\":%u,\"thread\":%u,"
                    "\"restore\":%u,\"fn_entry\":%u,\"dirty_block\":%u},\n",
                    262144u, 65536u, 3600u, 65536u, 65536u, 65536u, 65536u, 262144u);
}

static void put_sections(FreezeDumpOut* out)
{
    static const struct { const char* name; uint32_t cap; } rows[FREEZE_SECTIONS] = {
        {"wtrace_all", 262144}, {"wtrace", 65536},        {"frame_history", 3600}, {"sio_pc_trace", 65536},
        {"thread_trace", 65536}, {"restore_trace", 65536}, {"fn_entry", 65536},     {"dirty_block", 262144}};
    for (int i = 0; i < FREEZE_SECTIONS; i++) {
        freeze_dump_put(out, "  \"%s\":", rows[i].name);
        if (s_sections[i] != nullptr) s_sections[i](out, rows[i].cap);
        else freeze_dump_put(out, "[]");
        freeze_dump_put(out, ",\n");
    }
}

static void put_stacks(FreezeDumpOut* out, uint32_t kind, bool on_emu_thread)
{
    freeze_dump_put(out, "  \"main_stack\":");
    if (kind == FREEZE_HARD && !on_emu_thread) {
        const size_t n = format_stack(s_stack_text, sizeof s_stack_text, s_stacks.pcs[0], s_stacks.n[0]);
        put_text(out, s_stack_text, n);
    } else {
        freeze_dump_put(out, "[]");
    }
    freeze_dump_put(out, ",\n  \"main_stack_samples\":");
    const bool sampled = (kind == FREEZE_REENTRY_STORM || kind == FREEZE_SLOW_FRAMES || kind == FREEZE_SPIN);
    if (!sampled || on_emu_thread) {
        freeze_dump_put(out, "[]");
    } else {
        freeze_dump_put(out, "[");
        for (int i = 1; i <= STACK_SAMPLES; i++) {
            if (i > 1) freeze_dump_put(out, ",");
            const size_t n = format_stack(s_stack_text, sizeof s_stack_text, s_stacks.pcs[i], s_stacks.n[i]);
            put_text(out, s_stack_text, n);
        }
        freeze_dump_put(out, "]");
    }
    freeze_dump_put(out, ",\n  \"native_blamed\":[");
    static char path_esc[sizeof(FreezeBlamed::path) * 2];
    for (int k = 0; k < s_stacks.blamed_n; k++) {
        diag_escape(path_esc, sizeof path_esc, s_stacks.blamed[k].path, 767, 0);
        freeze_dump_put(out, "%s{\"kind\":\"%s\",\"path\":\"%s\",\"marked\":%d}", k ? "," : "",
                        s_stacks.blamed[k].kind, path_esc, s_stacks.blamed[k].marked);
    }
    freeze_dump_put(out, "]");
}

void freeze_last_dump_path(char* out, size_t cap)
{
    if (out == nullptr || cap == 0) return;
    out[0] = '\0';
    int idle = 0;   // the writer's claim keeps the text still while it is copied
    if (s_last_path_set.load(std::memory_order_acquire) == 0 || !s_in_progress.compare_exchange_strong(idle, 1))
        return;
    std::snprintf(out, cap, "%s", s_last_path);
    s_in_progress.exchange(0);
}

int freeze_dump_write(uint32_t kind, const FreezeTick* t, const FreezeSample* samples, int count,
                      const char* backend, bool on_emu_thread)
{
    int idle = 0;
    if (!s_in_progress.compare_exchange_strong(idle, 1)) return 0;
    capture_stacks(kind, on_emu_thread);   // and blamed, whether or not the file can be written
    blame_native(kind);
    char name[128], path[4096];
    const uint32_t seq = s_sequence.fetch_add(1);
    int ok = 0;
    const long long wall = static_cast<long long>(t->s.wall);
    if (freeze_dump_format_path(name, sizeof name, backend, wall, plat_process_id(), seq) &&
        std::snprintf(path, sizeof path, "%s/%s", freeze_folder(), name) < static_cast<int>(sizeof path) &&
        plat_safe_file_begin(&s_out.file, path)) {
        FreezeDumpOut* out = &s_out;
        out->len = 0;
        out->failed = false;
        put_header(out, kind, t, backend);
        freeze_dump_put(out, "  \"heartbeat_ring\":[\n");
        char line[512];
        for (int i = 0; i < count; i++) {
            const size_t n = freeze_format_sample(line, sizeof line, &samples[i], i + 1 < count);
            put_text(out, line, n);
        }
        freeze_dump_put(out, "  ],\n");
        put_sections(out);
        put_stacks(out, kind, on_emu_thread);
        freeze_dump_put(out, "\n,\n");
        const size_t cpu = freeze_format_cpu(s_cpu_text, sizeof s_cpu_text, &s_cpu_scratch);
        put_text(out, s_cpu_text, cpu);
        freeze_dump_put(out, "\n}\n");
        flush_chunk(out);
        if (out->failed) {
            plat_safe_file_abort(&out->file);
        } else if (plat_safe_file_commit_new(&out->file, false)) {   // never over another dump
            ok = 1;
            std::snprintf(s_last_path, sizeof s_last_path, "%s", path);
            s_last_path_set.store(1, std::memory_order_release);
            char msg[4200];
            std::snprintf(msg, sizeof msg, "vandrosel runtime: freeze dump (%s) written to %s\n",
                          freeze_kind_name(kind), path);
            plat_write_stderr(msg);
        }
    }
    s_in_progress.exchange(0);
    return ok;
}
