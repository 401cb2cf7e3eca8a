// freeze.h - what the freeze watchdog's files share, and the seams its tests
// use: the classifier and the dump policy (pure), the sample and the values
// of one tick, the dump writer with its ring-section registry.
#pragma once
#include <cstddef>
#include <cstdint>

//---- kinds, classifier, policy (freeze_classify.cpp) -----------------------------------------------
enum : uint32_t {
    FREEZE_HEALTHY = 0, FREEZE_HARD = 1, FREEZE_REENTRY_STORM = 2, FREEZE_SLOW_FRAMES = 3, FREEZE_FATAL = 4,
    FREEZE_SPIN = 5,
};
inline constexpr int FREEZE_WINDOW = 20, FREEZE_RING = 64;

struct FreezeWindowRec {
    uint64_t frame, exc_re, dirty_insns;
    uint32_t cur_fn, store_pc;
};
// Guest activity of the MDEC within the last n frames (1 = there was some).
typedef int (*FreezeMdecTest)(uint32_t frames);
// One guest cycle profile entry: 0 when it is gone, else its function and
// its flag bit (1 = taken inside a runtime-entered exception) and 1.
typedef int (*FreezeProfileReader)(uint64_t index, uint32_t* fn, uint32_t* flag);

const char* freeze_kind_name(uint32_t kind);
// The kind of a window of n records, oldest first; diversity -1 when not
// measured. mdec may be null.
uint32_t freeze_wedge_classify(const FreezeWindowRec* window, int n, int diversity, FreezeMdecTest mdec);
// Distinct functions among the profile entries [max(first, oldest), end):
// -1 when none was accepted, 9 as soon as a ninth distinct one is seen.
int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest, FreezeProfileReader read);
// Adds value to a set of at most nine; 1 when the ninth distinct value was
// just added or the set was already full, else 0.
int freeze_distinct_add(uint32_t set[9], uint32_t* count, uint32_t value);

struct FreezeDumpPolicy {
    uint32_t written, failed, suppressed;
    uint32_t healthy_streak, episode_kind;
    uint32_t pending;                    // the kind of the dump just approved, 0 when none
    uint32_t fail_other, fail_hard;
    uint32_t other_done, hard_done;
    uint32_t episode_open;
};
// 1 when a dump of kind is to be written now (never with fatal set).
int  freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal);
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok);
// The dump's file name, "psx_freeze_dump_<backend>_<epoch>_<pid>_<sequence>.json":
// the process id keeps two programs in one folder from taking one name. 1
// when it fits.
int  freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch, uint32_t pid,
                             uint32_t sequence);

//---- one tick's values (freeze_watchdog.cpp) --------------------------------------------------------
struct FreezeSample {
    uint64_t frame, cyc, exc_re, dirty_insns;
    uint32_t cur_fn, store_pc, i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t  in_exc, mc_max;
    int64_t  wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    uint64_t gcp_total;
};
// Everything a tick reads, the sample among it.
struct FreezeTick {
    FreezeSample s;
    uint64_t total_checks, exc_entries, cooldown_left;
    uint32_t dispatch_count, i_mask;
    int32_t  sio_irq_pending, sio_irq_countdown, sio_card_active, tx_writes;
    uint16_t t1_target;
    uint32_t t1_mode;
};
// Where a tick's values come from: the runtime's counters unless a test
// sets its own (null restores them).
typedef void (*FreezeSourceFn)(FreezeTick* out);
void freeze_set_source(FreezeSourceFn fn);
// The guest cycle profile as the diversity reads it (a test may set its own).
void freeze_set_profile_reader(FreezeProfileReader read, uint64_t (*oldest)(void));
// One watchdog tick, as the thread runs it every 100 ms.
void freeze_heartbeat_tick(void);
// Counters read when a file is written rather than at the tick.
struct FreezeLiveCounters {
    uint64_t dirty_blocks, pump_max_gap, pump_count;
    uint64_t tcp_stall_ms;
    uint32_t tcp_drops;
    uint64_t bail_first, bail_resolved, bail_flattened, bail_anomaly;
};
void freeze_live_counters(FreezeLiveCounters* out);
// The host presenter's slow-present count and vsync give-up (0 without a host).
void freeze_present_counters(int32_t* slow_count, int32_t* vsync_disabled);
// The folder the heartbeat and the dumps go to (the run report's); a test
// points it elsewhere, null restores it.
void freeze_set_folder(const char* folder);
const char* freeze_folder(void);
// The policy's counters and the ring (tests).
FreezeDumpPolicy freeze_policy_get(void);
void freeze_reset_for_tests(void);

//---- the dump (freeze_dump.cpp) ---------------------------------------------------------------------
struct FreezeDumpOut;
// Appends text to the dump being written; false once the dump failed.
bool freeze_dump_put(FreezeDumpOut* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A ring section: writes one JSON array of at most cap elements.
typedef void (*FreezeSectionEmit)(FreezeDumpOut* out, uint32_t cap);
enum : int {
    FREEZE_SEC_WTRACE_ALL = 0, FREEZE_SEC_WTRACE = 1, FREEZE_SEC_FRAME_HISTORY = 2, FREEZE_SEC_SIO_PC = 3,
    FREEZE_SEC_THREAD = 4, FREEZE_SEC_RESTORE = 5, FREEZE_SEC_FN_ENTRY = 6, FREEZE_SEC_DIRTY_BLOCK = 7,
    FREEZE_SECTIONS = 8,
};
void freeze_dump_set_section(int index, FreezeSectionEmit emit);   // null: the section writes []
// The dirty_block section (dbg_cmd_dirty.cpp): the block log's latest record.
void dirty_block_freeze_section(FreezeDumpOut* out, uint32_t cap);
// Writes a dump of kind for the tick t and the samples (count of them,
// oldest first) into the folder; 1 when the file was written whole.
// Another dump in progress makes it return 0. on_emu_thread: the caller is
// the emulation thread (or a signal handler on it): no stack is captured.
int freeze_dump_write(uint32_t kind, const FreezeTick* t, const FreezeSample* samples, int count,
                      const char* backend, bool on_emu_thread);
// The samples as the heartbeat and the dump list them.
size_t freeze_format_sample(char* buf, size_t size, const FreezeSample* s, bool comma);
// The CPU, scratchpad and RAM-peek block of both files, built in the
// caller's scratch (the heartbeat's and a dump's are written on different
// threads at once).
struct FreezeCpuScratch {
    uint8_t bytes[1024];
    char    hex[2048];
};
size_t freeze_format_cpu(char* buf, size_t size, FreezeCpuScratch* scratch);
// A stack capture of the emulation thread as one JSON array ("[]" without one).
size_t freeze_format_main_stack(char* buf, size_t size);
