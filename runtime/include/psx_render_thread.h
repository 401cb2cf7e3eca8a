// psx_render_thread.h - the render-command ring with its render thread, and
// the present thread.
//
// The emulation thread (the only producer) records renderer calls into one
// single-producer, single-consumer byte ring; the render thread (the only
// consumer) runs them in order through the renderer's execute callback and
// holds the GL context, except between rt_acquire and rt_release. The
// present thread presents the frame slots the render thread submits, each
// through the renderer's present callback, from a second shared context.
// Producer operations (rt_start .. rt_release) run on the emulation thread,
// rt_tick_at on the render thread only; the queries on either. pt_submit and
// pt_current are the render thread's; pt_start and pt_stop belong to the
// thread that sets the renderer's contexts up. Host time in nanoseconds.
#pragma once
#include <cstdint>

//---- render-command ring -------------------------------------------------------------------------------
// One record: the header at a 16-byte-aligned ring position, its payload
// right behind it. Host byte order.
struct RtRecordHeader {
    uint32_t size;           // whole record, header included; a multiple of 16
    uint16_t op;             // 0 = no command (padding, or a frame-end marker)
    int16_t  flags;          // with op 0, the sign bit (0x8000) marks a frame end
    uint32_t payload_size;   // as the producer asked, not rounded
    uint32_t sequence;       // records numbered from 0 at start; padding carries 0 and takes none
};
static_assert(sizeof(RtRecordHeader) == 16, "the ring's records are laid out in 16-byte units");

inline constexpr int16_t RT_FLAG_FRAME_END = static_cast<int16_t>(0x8000);

struct RtConfig {
    uint64_t ring_bytes;          // a power of two, at least 1 MiB
    int32_t  frames_in_flight;    // 0 or less means 1
    void (*exec)(void* user, const RtRecordHeader* header, const void* payload);   // every record with op != 0
    void (*make_current)(void* user, int32_t on);   // on 1: the context becomes current on the caller; 0 releases it
    void* user;
    uint64_t (*tick)(void* user, uint64_t now_ns);  // optional: the next deadline in ns, 0 for none
};

struct RtAcquireEvent {
    uint64_t    frame;     // frames submitted when the acquire happened
    uint64_t    wait_ns;   // how long the acquire took
    const char* reason;    // the caller's literal; "?" when it gave none
};

struct RtStats {
    uint64_t records_committed, bytes_committed;
    uint64_t frames_submitted, frames_finished;
    uint64_t acquires, releases;
    uint64_t oversized;           // records refused for exceeding half the ring
    uint64_t frame_waits;         // rt_frame_end blocked on the frames-in-flight limit
    uint64_t ring_full_waits;     // rt_cmd_begin blocked for space
    uint64_t frame_wait_ns, ring_full_wait_ns, acquire_wait_ns;
    uint64_t render_busy_ns, render_idle_ns;
    uint64_t high_water_bytes;    // the largest fill seen at a commit
    int32_t  frames_in_flight, running, held;
};

int rt_start(const RtConfig* cfg);   // 1 when the render thread runs; 0 refused, the context stays with the caller
void rt_stop(void);                  // drains, stops and joins; the calling thread gets the context back
int  rt_running(void);
int  rt_held(void);                  // 1 while the emulation thread holds the GL context
int  rt_on_render_thread(void);

// Reserves a record and returns its payload space (16-byte aligned,
// payload_bytes writable), or null: the ring is stopped, a reservation is
// pending, op is 0, or the record would exceed half the ring (counted as
// oversized). Only the low 16 bits of op and flags are kept. May block while
// the ring is full.
void* rt_cmd_begin(int op, int flags, uint32_t payload_bytes);
void  rt_cmd_commit(void);           // publishes the reserved record; nothing without one
void  rt_frame_end(void);            // a frame-end marker, then the frames-in-flight limit
int64_t rt_frames_ahead(void);       // max(submitted - finished - 1, 0)
void  rt_drain(void);                // waits until everything published so far has run
void  rt_acquire(const char* reason);   // takes the context to the emulation thread; reason must outlive the process
void  rt_release(void);
void  rt_tick_at(uint64_t ns);       // render thread only: lowers the next tick deadline
uint64_t rt_now_ns(void);
uint64_t rt_render_idle_ns(void);
uint64_t rt_backpressure_events(void);   // frame waits plus ring-full waits
void rt_get_stats(RtStats* out);         // null ignored
// Copies the newest acquire events first, at most min(max, 64, written); returns the count.
int  rt_acquire_events(RtAcquireEvent* out, int max);

//---- present thread ----------------------------------------------------------------------------------
struct PtConfig {
    int32_t slots;                                            // 2, 3 or 4
    int32_t (*ctx)(void* user, int32_t on);                   // on 1 prepares the thread (non-zero = ok); 0 tears down
    uint64_t (*present)(void* user, uint32_t slot, uint64_t payload);   // presents one slot; its result goes back to the producer
    void (*dispose)(void* user, uint64_t result);             // optional: releases a result nobody took
    void* user;
};

struct PtStats {
    uint64_t submitted, presented;
    uint64_t producer_waits;      // submissions that had to wait for a free slot
    uint64_t producer_wait_ns;
    uint64_t present_ns_total, present_ns_max;
    int32_t  slots, max_queue_depth;
};

int  pt_start(const PtConfig* cfg);   // 1 when the thread runs; 0 refused or its context failed
// Queues the producer's slot with payload and returns the slot the producer
// owns now (-1 when the thread does not run: the payload is not taken). The
// claimed slot's previous result goes to *out_result, or to dispose when
// out_result is null; *out_wait_ns gets the time spent waiting for a slot.
int  pt_submit(uint64_t payload, uint64_t* out_result, uint64_t* out_wait_ns);
int  pt_current(void);                // the producer's slot, -1 when not running
void pt_drain(void);                  // waits until nothing is queued or presenting
void pt_stop(void);                   // presents what is queued, disposes what is left, joins
int  pt_running(void);
void pt_get_stats(PtStats* out);      // null ignored; all zero before the first start
