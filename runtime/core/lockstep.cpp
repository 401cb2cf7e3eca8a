// lockstep.cpp - the lockstep shadow's record and replay of guest memory
// traffic. One execution is recorded access by access (kind, width, address,
// value); a second execution is then replayed against that record: its reads
// are answered from the record and its writes compared with it, so it touches
// neither memory nor devices. Only the first mismatch is kept. The trace is a
// fixed array; an overflow drops records and makes the trace unreplayable
// instead of growing it. Emulation thread only.
#include <cstring>

#include "psx_lockstep.h"

uint32_t g_ls_mode;
uint32_t g_ls_replay_active;
int32_t  g_ls_suppress_record;

namespace {

enum : uint32_t { LS_TRACE_MAX = 65536 };
enum : uint8_t { LS_READ = 0, LS_WRITE = 1 };

struct LsRecord {
    uint8_t  kind;
    uint8_t  width;
    uint32_t address;
    uint32_t value;
};

}  // namespace

static LsRecord s_ls_trace[LS_TRACE_MAX];
static uint32_t s_ls_trace_n;       // records written
static uint32_t s_ls_trace_idx;     // replay cursor
static uint32_t s_ls_overflow;
static uint32_t s_ls_replay_done;   // the replay asked for a record past the end
static uint32_t s_ls_cur_pc;        // the instruction being replayed
static uint32_t s_ls_mismatch, s_ls_m_kind, s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act;
static uint32_t s_ls_shadow_owner;  // 0 none, 1 recording, 2 replaying
static uint32_t s_ls_unreplayable;
static uint32_t s_ls_shadow_saw_exception;

static void ls_note_mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual)
{
    if (s_ls_mismatch) return;
    s_ls_mismatch = 1;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = address;
    s_ls_m_exp = expected;
    s_ls_m_act = actual;
}

static void ls_append(uint8_t kind, uint32_t address, uint32_t width, uint32_t value)
{
    if (s_ls_trace_n >= LS_TRACE_MAX) {
        s_ls_overflow = 1;
        return;
    }
    s_ls_trace[s_ls_trace_n++] = LsRecord{kind, static_cast<uint8_t>(width), address, value};
}

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value)
{
    if (g_ls_mode == 1) {
        ls_append(LS_READ, address, width, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return 0;
    }
    const LsRecord& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == LS_READ && r.width == static_cast<uint8_t>(width) && r.address == address) {
        s_ls_trace_idx++;
        return r.value;
    }
    ls_note_mismatch(1, address, address, r.address);
    return 0;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value)
{
    if (g_ls_mode == 1) {
        ls_append(LS_WRITE, address, width, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return;
    }
    const LsRecord& r = s_ls_trace[s_ls_trace_idx];
    if (r.kind == LS_WRITE && r.width == static_cast<uint8_t>(width) && r.address == address) {
        if (r.value != value) ls_note_mismatch(3, address, value, r.value);
        s_ls_trace_idx++;   // a value difference still consumes the record
        return;
    }
    ls_note_mismatch(2, address, address, r.address);
}

void ls_suppress_begin(void) { ++g_ls_suppress_record; }

void ls_suppress_end(void)
{
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

//---- shadow comparison -------------------------------------------------------------------------
int ls_shadow_record_begin(void)
{
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active) return 0;
    s_ls_trace_n = 0;
    s_ls_trace_idx = 0;
    s_ls_overflow = 0;
    s_ls_unreplayable = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_replay_done = 0;
    s_ls_shadow_saw_exception = 0;
    s_ls_shadow_owner = 1;
    g_ls_mode = 1;
    return 1;
}

int ls_shadow_record_end(uint32_t* records, uint32_t* saw_exception)
{
    if (s_ls_shadow_owner != 1) return 0;
    g_ls_mode = 0;
    s_ls_shadow_owner = 0;
    if (records) *records = s_ls_trace_n;
    if (saw_exception) *saw_exception = s_ls_shadow_saw_exception;
    return !s_ls_overflow && !s_ls_unreplayable;
}

void ls_shadow_record_unreplayable(void)
{
    if (s_ls_shadow_owner == 1 && g_ls_mode == 1) s_ls_unreplayable = 1;
}

int ls_shadow_replay_begin(void)
{
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active) return 0;
    if (s_ls_overflow || s_ls_unreplayable) return 0;
    s_ls_trace_idx = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_replay_done = 0;
    s_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    g_ls_mode = 2;
    return 1;
}

int ls_shadow_replay_end(uint32_t* cursor, uint32_t* kind, uint32_t* pc, uint32_t* address, uint32_t* expected,
                         uint32_t* actual)
{
    if (s_ls_shadow_owner != 2) return 0;
    const int ok = !s_ls_mismatch && !s_ls_replay_done && s_ls_trace_idx == s_ls_trace_n;
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = 0;
    if (cursor) *cursor = s_ls_trace_idx;
    if (kind) *kind = s_ls_mismatch ? s_ls_m_kind : 0;
    if (pc) *pc = s_ls_m_pc;
    if (address) *address = s_ls_m_addr;
    if (expected) *expected = s_ls_m_exp;
    if (actual) *actual = s_ls_m_act;
    return ok;
}

void ls_shadow_abort(void)
{
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = 0;
}

void ls_note_exception_entry(void)
{
    if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = 1;
}
