// run_report.cpp - the run report "psx_last_run_report.json": how the run
// ended and what the machine was doing then.
//
// Design notes
//  (1) The report is composed in one static 8 MiB buffer. Every piece enters
//      it whole or not at all (diag_put): a member is first composed in the
//      member scratch and then appended as one piece, so a dropped member
//      leaves valid JSON. The last member and the closing brace always fit:
//      the report keeps REPORT_TAIL bytes in reserve for them.
//  (2) Nothing here allocates, locks or uses stdio: the report is written by
//      fatal signal handlers as well. Memory that may be unmapped (guest
//      memory, the CPU context, host stacks) is read through plat_safe_read.
//      The larger scratch texts are statics (one writer at a time, see (3)),
//      so a report from deep inside the guest's host stack stays shallow.
//  (3) One writer at a time (s_busy holds its thread id). A fatal trigger
//      claims the report for good (s_fatal_owner): the first one wins and
//      every later trigger, the exit handler included, writes nothing. A
//      trigger that finds the buffer busy on its own thread (a crash while it
//      composes) writes nothing, since the file on disk is already whole; on
//      another thread it waits up to two seconds.
//  (4) Before the native stack walk the report is written once with the
//      provisional end `  "native_stack": null` + `}`: a crash during the
//      walk leaves a file that parses. Every write replaces the file whole
//      (plat_write_file_replace), so a reader never sees a part of one.
//  (5) The recent-function list is the function-entry trace's dispatch tail
//      (the last 64 of its 128 records): the execution core keeps no ring of
//      its own for it. The core records no recursion function and its
//      dirty-block log has no writer, so "recursion_func" is 0 and
//      "dirty_block_tail" is empty. The fault object "seh" describes a fatal
//      signal (plat_crash.h gives the mapping of its code).
//  (6) Beside the loader's counters, "overlay_loader" lists the shards the
//      loader refused ("refused": shard path and reason, the first 32), and
//      "native_loading" names each shard or BIOS module the dynamic loader
//      was mapping ("stage": "loading") or whose code had not yet run its
//      first stretch ("first run") when the report was written, so a crash
//      there says which file caused it (the next start refuses that file).
//      The fault's "module" is the mapped file's own path, also for a
//      library loaded through a descriptor.
//  (7) Beside the degraded reason of the compile job, "autocompile_failed_runs"
//      counts its failed runs and "autocompile_last_failure" says why the
//      last one failed, so a failure that did not (yet) degrade the job is
//      not silent either.
// Sections: state, report path, guest peeks, members, native stack,
// composition, writing.
#include <atomic>
#include <cstring>

#include "diag/diag_internal.h"
#include "platform/plat_crash.h"
#include "platform/plat_fs.h"
#include "platform/plat_time.h"
#include "psx_bios_hle.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_generated.h"
#include "psx_fntrace.h"
#include "psx_host_startup.h"
#include "psx_interp.h"
#include "psx_interp_probes.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_savestate.h"

#ifndef VANDROSEL_BUILD_REV
#define VANDROSEL_BUILD_REV "unknown"
#endif

//---- state ---------------------------------------------------------------------------------------
static constexpr size_t REPORT_BYTES = 8u << 20;
static constexpr size_t REPORT_TAIL = 1024;      // room kept for the last member and the brace, see (1)
static constexpr size_t PATH_BYTES = 4200;

static char s_report[REPORT_BYTES];
static char s_member[256 * 1024];                // one member before it enters the report
static char s_re954[8 * 1024];
static char s_stack_profile[24 * 1024];
static char s_xprobe[1024 * 1024];
static char s_ce_profile[48 * 1024];

static std::atomic<uint64_t> s_busy;             // thread composing the report, see (3)
static std::atomic<uint64_t> s_fatal_owner;      // thread of the fatal trigger that owns it
static std::atomic<const char*> s_exit_origin{"unknown"};
static char s_path[PATH_BYTES];
static std::atomic<int> s_path_state;            // 0 unresolved, 1 resolved
static char s_skipped_dir[PATH_BYTES];           // the program's folder when it was not writable; else ""

void (*g_diag_native_walk_probe)(void);

static const char REPORT_NAME[] = "psx_last_run_report.json";

void psx_crash_trace_set_exit_origin(const char* origin)
{
    if (origin != nullptr) s_exit_origin.store(origin);
}

const char* diag_exit_origin(void) { return s_exit_origin.load(); }

//---- report path ---------------------------------------------------------------------------------
static bool join_path(const char* dir, size_t dir_len)
{
    if (dir_len + 1 + sizeof REPORT_NAME > PATH_BYTES) return false;
    std::memcpy(s_path, dir, dir_len);
    s_path[dir_len] = '/';
    std::memcpy(s_path + dir_len + 1, REPORT_NAME, sizeof REPORT_NAME);
    return true;
}

// Beside the executable when that folder is writable, else the working
// directory; signal-safe (system calls only).
static void resolve_path(void)
{
    static char dir[PATH_BYTES];
    s_skipped_dir[0] = '\0';
    size_t n = plat_executable_path(dir, sizeof dir);
    while (n > 0 && dir[n - 1] != '/') --n;
    if (n > 1) {
        dir[n - 1] = '\0';
        if (plat_dir_writable(dir) && join_path(dir, n - 1)) return;
        std::memcpy(s_skipped_dir, dir, n);   // named if the fallback below cannot be written either
    }
    n = plat_current_dir(dir, sizeof dir);
    if (n > 0 && join_path(dir, n)) return;
    std::memcpy(s_path, REPORT_NAME, sizeof REPORT_NAME);
}

const char* psx_crash_trace_report_path(void)
{
    if (s_path_state.load() == 0) {
        resolve_path();
        s_path_state.store(1);
    }
    return s_path;
}

void psx_crash_trace_set_report_path(const char* path)
{
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= PATH_BYTES) {
        s_path_state.store(0);
        return;
    }
    std::memcpy(s_path, path, std::strlen(path) + 1);
    s_skipped_dir[0] = '\0';
    s_path_state.store(1);
}

//---- guest peeks ---------------------------------------------------------------------------------
uint32_t crash_peek_guest(uint32_t address, uint8_t* dst, uint32_t len)
{
    if (dst == nullptr || len == 0) return 0;
    const uint32_t phys = address & 0x1FFFFFFF;
    if (phys >= 0x1F800000 && phys <= 0x1F8003FF) {
        const uint8_t* pad = memory_get_scratchpad_ptr();
        if (pad == nullptr) return 0;
        const uint32_t off = phys - 0x1F800000;
        const uint32_t n = len < 1024 - off ? len : 1024 - off;
        return static_cast<uint32_t>(plat_safe_read(reinterpret_cast<uintptr_t>(pad + off), dst, n));
    }
    if (phys & 0x1F800000) return 0;
    if (g_psx_ram == nullptr) return 0;
    const uint32_t off = phys & g_psx_ram_mask;
    if (off >= g_psx_ram_size) return 0;
    const uint32_t n = len < g_psx_ram_size - off ? len : g_psx_ram_size - off;
    return static_cast<uint32_t>(plat_safe_read(reinterpret_cast<uintptr_t>(g_psx_ram + off), dst, n));
}

//---- members -------------------------------------------------------------------------------------
static DiagText member(void) { return diag_text(s_member, sizeof s_member, 64); }

static void append_member(DiagText* r, const DiagText* m) { diag_put_text(r, m->buf, m->len); }

// "YYYY-MM-DDTHH:MM:SSZ" from seconds since 1970 (civil date from the day number).
static void utc_text(char* out, size_t cap, int64_t secs)
{
    if (secs < 0) {
        out[0] = '\0';
        return;
    }
    const int64_t days = secs / 86400, rem = secs % 86400;
    const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    DiagText t = diag_text(out, cap, 0);
    diag_put(&t, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
             static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rem / 3600),
             static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
}

static void put_header(DiagText* r, const char* reason)
{
    static char esc_reason[400], degraded[660], failure[660], timestamp[32], unsupported[128];
    diag_escape(esc_reason, sizeof esc_reason, reason, 383, 0);
    const char* why = autocompile_degraded_reason();
    diag_escape(degraded, sizeof degraded, why, 639, ' ');
    uint32_t failed_runs = 0;
    diag_escape(failure, sizeof failure, autocompile_last_failure(&failed_runs), 639, ' ');
    utc_text(timestamp, sizeof timestamp, plat_wall_seconds());
    const char* unsupported_reason = g_dirty_ram_last_unsupported_reason;
    diag_escape(unsupported, sizeof unsupported,
                unsupported_reason && unsupported_reason[0] ? unsupported_reason : "(none)", 120, 0);
    DiagText m = member();
    diag_put(&m,
             "{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
             "  \"autocompile_degraded_reason\": \"%s\",\n  \"autocompile_failed_runs\": %u,\n"
             "  \"autocompile_last_failure\": \"%s\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n"
             "  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
             "  \"last_store_pc\": \"0x%08X\",\n",
             esc_reason[0] ? esc_reason : "(unknown)", diag_exit_origin(), why != nullptr ? 1 : 0, degraded,
             failed_runs, failure, VANDROSEL_BUILD_REV " (" __DATE__ " " __TIME__ ")", timestamp,
             static_cast<unsigned long long>(s_frame_count), static_cast<int>(g_psx_dispatch_depth),
             g_debug_current_func_addr, g_debug_last_store_pc);
    diag_put(&m,
             "  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n    \"pc\": \"0x%08X\",\n"
             "    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
             "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %u\n  },\n",
             static_cast<unsigned long long>(g_dirty_ram_unsupported_midblock), g_dirty_ram_last_unsupported_pc,
             g_dirty_ram_last_unsupported_insn, unsupported, g_dirty_ram_last_unsupported_entry,
             g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp,
             g_dirty_ram_last_unsupported_insns);
    // What ran the guest's code: the BIOS backend, the dispatch table's hits
    // and the instructions run translated and interpreted; of the
    // interpreted ones, those of waiting loops: counted by a skip without
    // running, or run in a loop translated code handed to the interpreter's
    // skip.
    diag_put(&m,
             "  \"code\": {\"bios\": \"%s\", \"static_hits\": %llu, \"translated_insns\": %llu, "
             "\"interpreted_insns\": %llu, \"wait_insns\": %llu},\n",
             psx_bios_hle_backend_name(), static_cast<unsigned long long>(g_dispatch_static_hits),
             static_cast<unsigned long long>(g_psx_generated_insns),
             static_cast<unsigned long long>(g_dirty_ram_insns_run),
             static_cast<unsigned long long>(g_dirty_ram_wait_insns));
    append_member(r, &m);
}

static const char* base_name(const char* path)
{
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

// Slot values of the faulting stack that point into executable file mappings.
static void put_stack_scan(DiagText* m, uint64_t sp)
{
    diag_put(m, "    \"stack_scan\": [");
    PlatRegion last{};
    bool have_last = false;
    int elements = 0;
    for (int slot = 0; slot < 512 && elements < 24; slot++) {
        uint64_t v = 0;
        if (plat_safe_read(sp + 8u * static_cast<uint64_t>(slot), &v, 8) != 8) break;
        if (v <= 0xFFFF) continue;
        if (!have_last || v < last.lo || v >= last.hi) {
            if (!plat_region_of(v, &last, nullptr, 0)) continue;
            have_last = true;
        }
        if (!last.image || !last.executable) continue;
        static char path[520], esc[560];
        uint64_t base = 0;
        if (!plat_module_of(v, path, sizeof path, &base)) continue;
        diag_escape(esc, sizeof esc, base_name(path), 519, 0);
        if (diag_put(m, "%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", elements ? "," : "", esc,
                     static_cast<unsigned long long>(v - base)))
            ++elements;
    }
    diag_put(m, "\n    ]\n  },\n");
}

static void put_fault(DiagText* r, const PlatFaultInfo* f)
{
    const char* access = "?";
    if (f->exception_code == 0xC0000005u) access = f->access == 1 ? "write" : f->access == 8 ? "execute" : "read";
    PlatRegion stack{};
    plat_region_of(f->sp, &stack, nullptr, 0);
    static char path[520], esc[560];
    uint64_t module_base = 0;
    plat_module_of(f->pc, path, sizeof path, &module_base);
    diag_escape(esc, sizeof esc, path, 519, 0);
    DiagText m = member();
    diag_put(&m,
             "  \"seh\": {\n    \"code\": \"0x%08X\",\n    \"address\": \"%016llX\",\n    \"access\": \"%s\",\n"
             "    \"fault_addr\": \"0x%016llX\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n"
             "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n    \"thread_id\": %llu,\n"
             "    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\",\"r8\":\"0x%llX\","
             "\"r9\":\"0x%llX\"},\n    \"module\": \"%s\",\n    \"module_base\": \"%016llX\",\n"
             "    \"module_offset\": \"0x%llX\",\n",
             f->exception_code, static_cast<unsigned long long>(f->pc), access,
             static_cast<unsigned long long>(f->exception_code == 0xC0000005u ? f->fault_addr : 0),
             static_cast<unsigned long long>(f->pc), static_cast<unsigned long long>(f->sp),
             static_cast<unsigned long long>(stack.hi), static_cast<unsigned long long>(stack.lo),
             static_cast<unsigned long long>(f->thread_id), static_cast<unsigned long long>(f->rax),
             static_cast<unsigned long long>(f->rcx), static_cast<unsigned long long>(f->rdx),
             static_cast<unsigned long long>(f->r8), static_cast<unsigned long long>(f->r9), esc,
             static_cast<unsigned long long>(module_base),
             static_cast<unsigned long long>(module_base ? f->pc - module_base : 0));
    put_stack_scan(&m, f->sp);
    append_member(r, &m);
}

// The registered CPU context, copied without trusting the pointer; false without one.
static bool read_cpu(CPUState* out)
{
    const CPUState* cpu = debug_cpu_ptr;
    std::memset(out, 0, sizeof *out);
    return cpu != nullptr && plat_safe_read(reinterpret_cast<uintptr_t>(cpu), out, sizeof *out) == sizeof *out;
}

static void put_cpu(DiagText* r, const CPUState* c, bool have)
{
    DiagText m = member();
    if (!have) {
        diag_put(&m, "  \"cpu\": null,\n");
    } else {
        const uint32_t sr = c->cop0[PSX_COP0_SR];
        diag_put(&m,
                 "  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
                 "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n"
                 "    \"iec\": %u,\n    \"im2\": %u,\n    \"gpr\": [",
                 savestate_settled_pc(c), c->hi, c->lo, sr, c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC], sr & 1,
                 (sr >> 10) & 1);
        for (int i = 0; i < 32; i++) diag_put(&m, "%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
        diag_put(&m, "]\n  },\n");
    }
    append_member(r, &m);
}

static void put_peek(DiagText* m, const char* lead, const char* name, uint32_t address, uint32_t len)
{
    static uint8_t bytes[1024];
    const uint32_t n = crash_peek_guest(address, bytes, len < sizeof bytes ? len : sizeof bytes);
    diag_put(m, "%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", lead, name, address, n);
    static const char digits[] = "0123456789abcdef";
    static char hex[2 * sizeof bytes];
    for (uint32_t i = 0; i < n; i++) {
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 15];
    }
    diag_put_text(m, hex, 2 * n);
    diag_put(m, "\"}");
}

static void put_ram_peeks(DiagText* r, const CPUState* c)
{
    DiagText m = member();
    diag_put(&m, "  \"ram_peeks\": {");
    uint32_t ra = c->gpr[PSX_REG_RA] & ~3u, s0 = c->gpr[PSX_REG_S0] & ~3u;
    put_peek(&m, "", "ra", ra >= 32 ? ra - 32 : ra, 64);
    put_peek(&m, ",", "s0", s0 >= 16 ? s0 - 16 : s0, 48);
    uint8_t w[4];
    uint32_t word = 0;
    if (ra >= 8 && crash_peek_guest(ra - 8, w, 4) == 4) word = w[0] | w[1] << 8 | w[2] << 16 | uint32_t{w[3]} << 24;
    const uint32_t op = word >> 26;
    if (ra >= 8 && (op == 2 || op == 3))
        put_peek(&m, ",", "jal_target", ((ra - 8) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFCu), 64);
    else
        diag_put(&m, ",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    put_peek(&m, ",", "overlay_80165000", 0x80165000u, 64);
    put_peek(&m, ",", "scratchpad", 0x1F800000u, 1024);
    diag_put(&m, "},\n");
    append_member(r, &m);
}

static void put_overlay_loader(DiagText* r)
{
    const uint32_t inprogress = overlay_loader_get_inprogress();
    const int32_t frozen = overlay_loader_load_frozen(), resim = psx_netplay_is_resimulating();
    int32_t active = 0, valid = 0, checked = 0, last_crc = 0, found = 0;
    overlay_loader_get_status(&active, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &last_crc,
                              &found);
    int32_t loads = 0, invalidations = 0, revalidations = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, nullptr, &native, &interp, &stale, nullptr, nullptr,
                                nullptr, nullptr, &revalidations);
    DiagText m = member();
    diag_put(&m,
             "  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
             "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %d,\n"
             "    \"registered\": %d,\n    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n"
             "    \"last_file_found\": %d,\n    \"loads\": %u,\n    \"invalidations\": %u,\n"
             "    \"revalidations\": %u,\n    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n"
             "    \"disp_interp\": %llu,\n    \"refused\": [",
             inprogress, frozen, resim, !frozen && !resim ? 1 : 0, active, valid, overlay_loader_registered_count(),
             checked, static_cast<uint32_t>(last_crc), found, static_cast<uint32_t>(loads),
             static_cast<uint32_t>(invalidations), static_cast<uint32_t>(revalidations),
             static_cast<unsigned long long>(stale), static_cast<unsigned long long>(native),
             static_cast<unsigned long long>(interp));
    // The shards refused (see (6)), each as it was named on standard error.
    static char path_esc[1600], reason_esc[2600];
    const int32_t refused = overlay_loader_refusal_count();
    for (int32_t i = 0; i < refused; i++) {
        const char *path = nullptr, *reason = nullptr;
        if (!overlay_loader_refusal(i, &path, &reason)) break;
        diag_escape(path_esc, sizeof path_esc, path, 767, 0);
        diag_escape(reason_esc, sizeof reason_esc, reason, 1279, ' ');
        diag_put(&m, "%s\n      {\"shard\": \"%s\", \"reason\": \"%s\"}", i ? "," : "", path_esc, reason_esc);
    }
    diag_put(&m, "%s]\n  },\n", refused > 0 ? "\n    " : "");
    append_member(r, &m);
}

// The native libraries being mapped or run for the first time at this
// moment, and the one a crash or a freeze was blamed on: a crash there names
// the shard or BIOS module, see (6).
static void put_native_loading(DiagText* r)
{
    static char path_esc[1600];
    DiagText m = member();
    diag_put(&m, "  \"native_loading\": [");
    int listed = 0;
    for (int slot = 0; slot < PSX_NATIVE_LOADING_SLOTS; slot++) {
        const char *kind = nullptr, *path = nullptr, *stage = nullptr;
        if (!psx_native_loading(slot, &kind, &path, &stage, nullptr)) continue;
        diag_escape(path_esc, sizeof path_esc, path, 767, 0);
        diag_put(&m, "%s{\"kind\": \"%s\", \"path\": \"%s\", \"stage\": \"%s\"}", listed++ ? ", " : "",
                 kind != nullptr ? kind : "?", path_esc, stage != nullptr ? stage : "?");
    }
    diag_put(&m, "],\n");
    // The library a crash or a freeze of this run was blamed on, and whether
    // the next start can refuse it.
    PsxNativeBlame b{};
    if (psx_native_blamed(&b) && b.path != nullptr) {
        static const char* const k_how[] = {"?", "loading", "in its code", "in a call of its code", "freeze"};
        diag_escape(path_esc, sizeof path_esc, b.path, 767, 0);
        diag_put(&m, "  \"native_blamed\": {\"kind\": \"%s\", \"path\": \"%s\", \"how\": \"%s\", \"marked\": %d},\n",
                 b.kind != nullptr ? b.kind : "?", path_esc, k_how[b.how >= 0 && b.how <= 4 ? b.how : 0], b.marked);
    }
    append_member(r, &m);
}

static void put_recent(DiagText* r)
{
    const uint64_t total = g_disp_tail_seq;   // see (5)
    const uint32_t count = total < 64 ? static_cast<uint32_t>(total) : 64;
    DiagText m = member();
    diag_put(&m, "  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\n    \"total\": %u,\n    \"count\": %u,\n"
                 "    \"addrs\": [", 0u, static_cast<uint32_t>(total), count);
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t k = total - count + i;
        diag_put(&m, "%s\"0x%08X\"", i ? "," : "", g_disp_tail[k % FNTRACE_DISP_TAIL].pc);
    }
    diag_put(&m, "]\n  },\n");
    append_member(r, &m);
}

// A text another module writes into a scratch buffer, kept only when it
// fitted whole (a cut text is not valid JSON).
static void put_embedded(DiagText* r, const char* name, char* buf, size_t size, int (*fn)(char*, size_t))
{
    buf[0] = '\0';
    const int n = fn(buf, size);
    if (n <= 0 || static_cast<size_t>(n) + 1 >= size) return;
    if (name == nullptr)
        diag_put_text(r, buf, static_cast<size_t>(n));
    else
        diag_put(r, "  \"%s\": %s,\n", name, buf);
}

//---- native stack --------------------------------------------------------------------------------
struct WalkRun {
    uint32_t rva, n;
};

// A return address is preceded by a call: E8 rel32; FF 15 disp32; FF /2 with
// a register (FF D0+r) or a register base (FF 10+r); FF 50+r disp8.
static bool follows_call(uint64_t v)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v);
    if (p[-5] == 0xE8) return true;
    if (p[-6] == 0xFF && p[-5] == 0x15) return true;
    if (p[-3] == 0xFF && ((p[-2] >= 0x10 && p[-2] <= 0x17) || (p[-2] >= 0xD0 && p[-2] <= 0xD7))) return true;
    return p[-4] == 0xFF && p[-3] >= 0x50 && p[-3] <= 0x57;
}

static void put_native_stack(DiagText* r, const PlatFaultInfo* f)
{
    static WalkRun runs[256], hist[24];
    static uint64_t chunk[512];
    uint64_t base = 0, text_lo = 0, text_hi = 0;
    plat_main_image(&base, &text_lo, &text_hi);
    volatile uint64_t here = 0;
    const uint64_t start = (f != nullptr ? f->sp : reinterpret_cast<uintptr_t>(&here)) & ~uint64_t{7};
    PlatRegion region{};
    const uint64_t end = plat_region_of(start, &region, nullptr, 0) && region.readable ? region.hi : start;

    if (g_diag_native_walk_probe != nullptr) g_diag_native_walk_probe();
    int total = 0, nruns = 0, nhist = 0;
    uint32_t cur = 0, cur_n = 0;
    for (uint64_t a = start; a < end && total < 300000 && text_hi > text_lo; a += sizeof chunk) {
        const size_t want = end - a < sizeof chunk ? static_cast<size_t>(end - a) : sizeof chunk;
        const size_t got = plat_safe_read(a, chunk, want);
        for (size_t i = 0; i < got / 8 && total < 300000; i++) {
            const uint64_t v = chunk[i];
            if (v < text_lo + 7 || v >= text_hi || !follows_call(v)) continue;
            const uint32_t rva = static_cast<uint32_t>(v - base);
            ++total;
            if (cur_n != 0 && rva == cur) {
                ++cur_n;
            } else {
                if (cur_n != 0 && nruns < 256) runs[nruns++] = {cur, cur_n};
                cur = rva;
                cur_n = 1;
            }
            int h = 0;
            while (h < nhist && hist[h].rva != rva) ++h;
            if (h < nhist) ++hist[h].n;
            else if (nhist < 24) hist[nhist++] = {rva, 1};
        }
        if (got < want) break;
    }
    if (cur_n != 0 && nruns < 256) runs[nruns++] = {cur, cur_n};

    DiagText m = member();
    diag_put(&m,
             "  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
             "    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
             static_cast<unsigned long long>(base), static_cast<unsigned long long>(text_lo ? text_lo - base : 0),
             static_cast<unsigned long long>(text_hi ? text_hi - base : 0));
    int emitted = 0;
    for (int i = 0; i < nruns; i++)
        if (diag_put(&m, "%s{\"rva\":\"0x%X\",\"n\":%u}", emitted ? "," : "", runs[i].rva, runs[i].n)) ++emitted;
    diag_put(&m, "],\n    \"total_frames\": %d,\n    \"runs_emitted\": %d,\n    \"histogram\": [", total, emitted);
    for (int i = 0; i < nhist; i++) diag_put(&m, "%s{\"rva\":\"0x%X\",\"n\":%u}", i ? "," : "", hist[i].rva, hist[i].n);
    diag_put(&m, "]\n  },\n");
    append_member(r, &m);
}

//---- the rings -----------------------------------------------------------------------------------
static void put_tails(DiagText* r)
{
    DiagText m = member();
    const uint64_t dtotal = crash_trace_dispatch_seq_get();
    const uint32_t dcount = dtotal < 256 ? static_cast<uint32_t>(dtotal) : 256;
    diag_put(&m, "  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %u,\n    \"addrs\": [",
             static_cast<unsigned long long>(dtotal), dcount);
    for (uint32_t i = 0; i < dcount; i++)
        diag_put(&m, "%s\"0x%08X\"", i ? "," : "", crash_trace_dispatch_ring_get(dtotal - dcount + i));
    diag_put(&m, "]\n  },\n");
    append_member(r, &m);

    m = member();
    const uint64_t utotal = crash_trace_unknown_seq_get();
    const uint32_t ucount = utotal < 50 ? static_cast<uint32_t>(utotal) : 50;
    diag_put(&m, "  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %u,\n    \"entries\": [",
             static_cast<unsigned long long>(utotal), ucount);
    for (uint32_t i = 0; i < ucount; i++) {
        const PsxUnknownDispatch e = crash_trace_unknown_get(utotal - ucount + i);
        diag_put(&m,
                 "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"frame\":%u}",
                 i ? "," : "", static_cast<unsigned long long>(e.seq), e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
    }
    diag_put(&m, "]\n  },\n");
    append_member(r, &m);

    m = member();
    uint32_t pcs[50], homes[50], kinds[50];
    uint64_t counts[50];
    const uint32_t top = psx_segment_miss_summary(pcs, homes, counts, kinds, 50);
    diag_put(&m, "  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
             static_cast<unsigned long long>(psx_segment_miss_total()), psx_segment_miss_unique());
    for (uint32_t i = 0; i < top; i++)
        diag_put(&m, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i],
                 homes[i], static_cast<unsigned long long>(counts[i]), psx_segment_miss_kind_name(kinds[i]));
    diag_put(&m, "]\n  },\n");
    append_member(r, &m);
}

//---- composition ---------------------------------------------------------------------------------
static int ce_profile_text(char* buf, size_t size) { return ce_profile_json(buf, size); }

// Steps up to the provisional end; returns the report so far.
static DiagText compose_head(const char* reason, const PlatFaultInfo* fault)
{
    DiagText r = diag_text(s_report, sizeof s_report, REPORT_TAIL);
    put_header(&r, reason);
    if (fault != nullptr) put_fault(&r, fault);
    CPUState cpu;
    const bool have_cpu = read_cpu(&cpu);
    put_cpu(&r, &cpu, have_cpu);
    put_ram_peeks(&r, &cpu);
    put_overlay_loader(&r);
    put_native_loading(&r);
    put_recent(&r);
    put_embedded(&r, nullptr, s_re954, sizeof s_re954, dirty_ram_re954_json);
    put_embedded(&r, "stack_profile", s_stack_profile, sizeof s_stack_profile, diag_host_stack_profile);
    put_embedded(&r, "xprobe", s_xprobe, sizeof s_xprobe, dirty_ram_xprobe_json);
    put_embedded(&r, "ce_profile", s_ce_profile, sizeof s_ce_profile, ce_profile_text);
    return r;
}

static const char PROVISIONAL_END[] = "  \"native_stack\": null\n}\n";
static const char LAST_MEMBER[] =
    "  \"dirty_block_tail\": {\n    \"total\": 0,\n    \"count\": 0,\n    \"entries\": []\n  }\n}\n";

// Why the last write of the report failed, for the line that says so.
static PlatSafeFailure s_write_why;

static bool write_report(const char* path, const DiagText* r, const char* end, size_t end_len)
{
    // The end lands after the text without advancing it; the reserve keeps room for it.
    std::memcpy(r->buf + r->len, end, end_len + 1);
    PlatSafeFailure why{nullptr, 0};
    const bool ok = plat_write_file_replace(path, r->buf, r->len + end_len, &why);
    if (!ok) s_write_why = why;
    return ok;
}

//---- writing -------------------------------------------------------------------------------------
static bool take_buffer(uint64_t self)
{
    for (int waited_ms = 0;; waited_ms++) {
        uint64_t expected = 0;
        if (s_busy.compare_exchange_strong(expected, self)) return true;
        if (expected == self || waited_ms >= 2000) return false;   // see (3)
        plat_sleep_ms(1);
    }
}

void diag_report_settle(void)
{
    const uint64_t self = plat_thread_id();
    for (int waited_ms = 0; waited_ms < 2000; waited_ms++) {
        const uint64_t owner = s_busy.load();
        if (owner == 0 || owner == self) return;
        plat_sleep_ms(1);
    }
}

int diag_report_write(const char* reason, const PlatFaultInfo* fault, bool fatal)
{
    const uint64_t self = plat_thread_id();
    if (fatal) {
        uint64_t expected = 0;
        if (!s_fatal_owner.compare_exchange_strong(expected, self) && expected != self) return 0;
    } else if (s_fatal_owner.load() != 0) {
        return 0;
    }
    if (!take_buffer(self)) return 0;
    const char* path = psx_crash_trace_report_path();
    DiagText r = compose_head(reason, fault);
    bool ok = write_report(path, &r, PROVISIONAL_END, sizeof PROVISIONAL_END - 1);
    put_native_stack(&r, fault);
    put_tails(&r);
    r.reserve = 0;
    ok = write_report(path, &r, LAST_MEMBER, sizeof LAST_MEMBER - 1) || ok;
    // Said either way: a report that could not be written is not left to be looked for.
    DiagText line = diag_text(s_member, sizeof s_member, 0);
    if (ok)
        diag_put(&line, "vandrosel runtime: run report written to %s\n", path);
    else if (s_skipped_dir[0] != '\0')
        diag_put(&line, "vandrosel runtime: run report could not be written to %s (%s: %s; the program's folder %s "
                        "is not writable either)\n", path, s_write_why.step != nullptr ? s_write_why.step : "it failed",
                 plat_errno_text(s_write_why.err_no), s_skipped_dir);
    else
        diag_put(&line, "vandrosel runtime: run report could not be written to %s (%s: %s)\n", path,
                 s_write_why.step != nullptr ? s_write_why.step : "it failed", plat_errno_text(s_write_why.err_no));
    plat_write_stderr(line.buf);
    s_busy.store(0);
    return ok ? 1 : 0;
}

int psx_crash_trace_dump(const char* reason, const PlatFaultInfo* fault)
{
    return diag_report_write(reason, fault, false);
}
