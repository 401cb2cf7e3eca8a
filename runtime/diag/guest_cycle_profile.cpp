// guest_cycle_profile.cpp - the statistical profile of guest execution: every
// PSX_GCP_PERIOD guest cycles the cycle engine's sample hook records where
// the guest was (block, function, return address, phase, exception state),
// and the starvation ring's hooks, which record nothing in this build.
//
// Design notes
//  (1) The hook runs inside the device-service step: a fixed number of
//      stores and one-line accessors, no lock. A long stretch without device
//      service gives one sample whose weight counts the periods it stands
//      for. The ring (524,288 samples, 20 MiB) is allocated on the first
//      sample; at the default period it fills in about a minute of guest
//      time.
//  (2) "block" is the interpreter's current pc: the execution core keeps no
//      word for the last block it entered, and in this build every guest
//      block runs in the interpreter.
//  (3) Single writer (the emulation thread); a reader on another thread may
//      see a slot being rewritten.
// Sections: state, install, samples, CSV, starvation ring.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag_internal.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_overlay.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr uint32_t GCP_DEFAULT_PERIOD = 4096;
static PsxGcpSample* s_gcp;   // PSX_GCP_RING samples, see (1)
static bool s_gcp_failed;
static uint64_t s_gcp_total;
static uint32_t s_period;
static int32_t s_env_period = -1;   // PSX_GCP_PERIOD, read once (-1 unread)

//---- install -------------------------------------------------------------------------------------
static uint32_t env_period(void)
{
    if (s_env_period >= 0) return static_cast<uint32_t>(s_env_period);
    s_env_period = static_cast<int32_t>(GCP_DEFAULT_PERIOD);
    const char* v = std::getenv("PSX_GCP_PERIOD");
    if (v != nullptr && v[0] != '\0') {
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(v, &end, 0);
        if (v[0] != '-' && errno == 0 && end != v && *end == '\0' && n <= 0x7FFFFFFFull)
            s_env_period = static_cast<int32_t>(n);
        else
            std::fprintf(stderr,
                         "vandrosel runtime: PSX_GCP_PERIOD=\"%s\" ignored (accepted: guest cycles in decimal, 0x hex "
                         "or 0 octal; 0 switches sampling off)\n",
                         v);
    }
    return static_cast<uint32_t>(s_env_period);
}

static void gcp_hook(uint64_t target, uint32_t periods, uint64_t) { gcp_record(target, periods); }

uint32_t guest_cycle_profile_install(void)
{
    s_period = env_period();
    psx_cycle_sample_hook = gcp_hook;
    psx_cycle_sample_period = s_period;
    return s_period;
}

//---- samples -------------------------------------------------------------------------------------
void gcp_record(uint64_t cycle, uint32_t weight)
{
    if (!diag_ring_ready(reinterpret_cast<void**>(&s_gcp), sizeof(PsxGcpSample) * PSX_GCP_RING, &s_gcp_failed,
                         "guest cycle profile"))
        return;
    PsxGcpSample& s = s_gcp[s_gcp_total % PSX_GCP_RING];
    s.cycle = cycle;
    s.frame = static_cast<uint32_t>(s_frame_count);
    s.block = g_interp_current_pc;   // see (2)
    s.fn = g_psx_last_fn_entry;
    s.ra = debug_guest_ra();
    s.native = overlay_loader_native_inprogress();
    s.disp = g_debug_current_func_addr;
    s.weight = weight;
    s.phase = static_cast<uint8_t>(psx_exec_phase());
    s.flags = psx_get_in_exception() ? 1 : 0;
    ++s_gcp_total;
}

uint32_t guest_cycle_profile_period(void) { return s_period; }
uint64_t guest_cycle_profile_total(void) { return s_gcp_total; }
uint32_t guest_cycle_profile_capacity(void) { return PSX_GCP_RING; }
uint64_t guest_cycle_profile_oldest(void) { return s_gcp_total > PSX_GCP_RING ? s_gcp_total - PSX_GCP_RING : 0; }

int guest_cycle_profile_get(uint64_t n, PsxGcpSample* out)
{
    if (out == nullptr || s_gcp == nullptr || n >= s_gcp_total || s_gcp_total - n > PSX_GCP_RING) return 0;
    *out = s_gcp[n % PSX_GCP_RING];
    return 1;
}

//---- CSV -----------------------------------------------------------------------------------------
char* guest_cycle_profile_csv_text(uint32_t first_frame, uint32_t last_frame, uint64_t* rows, uint64_t* weight_sum,
                                   size_t* len)
{
    static const char HEAD[] = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n";
    static constexpr size_t ROW = 160;   // the longest row the format below writes, with room to spare
    const uint64_t oldest = guest_cycle_profile_oldest(), total = s_gcp_total;
    const size_t cap = sizeof HEAD + static_cast<size_t>(total - oldest) * ROW;
    char* text = static_cast<char*>(std::malloc(cap));
    if (text == nullptr) return nullptr;
    size_t n = sizeof HEAD - 1;
    std::memcpy(text, HEAD, n + 1);
    uint64_t n_rows = 0, weights = 0;
    for (uint64_t i = oldest; i < total && cap - n > ROW; i++) {
        PsxGcpSample s;
        if (!guest_cycle_profile_get(i, &s) || s.frame < first_frame || s.frame > last_frame) continue;
        const int w = std::snprintf(text + n, cap - n, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n",
                                    static_cast<unsigned long long>(i), static_cast<unsigned long long>(s.cycle),
                                    s.frame, s.weight, s.phase, s.flags, s.block, s.fn, s.ra, s.native, s.disp);
        if (w < 0 || static_cast<size_t>(w) >= cap - n) break;
        n += static_cast<size_t>(w);
        ++n_rows;
        weights += s.weight;
    }
    if (rows) *rows = n_rows;
    if (weight_sum) *weight_sum = weights;
    *len = n;
    return text;
}

int guest_cycle_profile_write_csv(const char* path, uint32_t first_frame, uint32_t last_frame, uint64_t* rows,
                                  uint64_t* weight_sum)
{
    std::FILE* f = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (f == nullptr) return 0;
    size_t len = 0;
    char* text = guest_cycle_profile_csv_text(first_frame, last_frame, rows, weight_sum, &len);
    if (text != nullptr) std::fwrite(text, 1, len, f);
    std::free(text);
    std::fclose(f);
    return text != nullptr ? 1 : 0;
}

//---- starvation ring (records nothing in this build) ---------------------------------------------
void starvation_ring_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_dump(void) {}
void starvation_ring_pc_sample(void) {}
uint64_t starvation_ring_total(void) { return 0; }
int starvation_ring_get(uint64_t, void*) { return 0; }
