// sio.cpp - the serial port at 0x1F801040-0x1F80104F with the controller pad on
// port 1 and the memory cards on both ports.
//
// Design notes
//  (1) Byte pacing is two timers, the end of the byte shifting and the /ACK
//      after it, walked in time order by sio_pace_walk; on a tie the shift end
//      fires first. A byte reaches its device only when its shift ends, so
//      cancelling a shift means no device ever saw the byte.
//  (2) g_sio_timing_active is 1 whenever a shift, a buffered byte or an /ACK
//      is in flight; the clock needs to step the port only then. An /ACK
//      without interrupt leaves the flag as it was (the next walk is a no-op).
//  (3) Exactly one device owns an exchange (s_port.active_device: 0 none, 1
//      pad, 2 card). Every byte is routed by sio_process_byte, which appends
//      one byte-trace record; its sequence is the port's progress counter.
//  (4) Each card slot keeps its own copy of the card protocol state. The live
//      copy is loaded from the selected slot at the start of every exchange
//      that is not a pad exchange and saved when a pad exchange interrupts a
//      card transaction, so the guest may interleave pads and cards.
//  (5) A card write is flushed to the card file inside the byte that carries
//      the checksum; the end status is "G" only when that flush succeeded.
//  (6) Snapshot reads decode into copies, check every index, length and
//      state the protocol later indexes with, and only then commit.
// Sections: state, core links, diagnostics records, pacing, routing, pad
// protocol, card protocol, registers, pad setters, snapshot, getters.
#include "devices/sio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/memcard.h"
#include "psx_counter.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "pst_bytes.h"

//---- state ---------------------------------------------------------------------
namespace {

// Registers, byte timers and routing of the port. stat is edited bit by bit from several places,
// so a change to one path has to keep the meaning of the bits the others set. The timers hold
// cycles left rather than absolute times, which is why they can be saved and restored without
// reference to the clock.
struct SioPort {
    uint8_t  tx, rx;
    uint16_t stat, mode, ctrl, baud;
    // pacing
    int32_t  shift_active;
    uint8_t  shift_byte;
    int32_t  shift_remaining;          // cycles to the end of the byte
    int32_t  shift_ack_irq_en;         // CTRL bit 12 latched at the byte's write
    int32_t  tx_buffered;
    uint8_t  tx_buffer;
    int32_t  tx_buffer_ack_irq_en;
    int32_t  pending_ack;
    int32_t  ack_remaining;            // cycles to the /ACK pulse
    int32_t  pending_ack_irq_en;
    int32_t  ack_visible_reads;        // STAT reads left before bit 7 drops
    // routing
    int32_t  active_device;            // 0 none, 1 pad, 2 card
    uint32_t selected_slot;            // CTRL bit 13 at the start of an exchange
    // Decided when the byte is written, whereas active_device is decided when that byte's shift
    // ends, so during the first shift of an exchange the two can differ.
    int32_t  bus_owner;                // first byte since select: 1 card, 2 pad, 3 other
    uint32_t bus_byte_index;
    // counted-down interrupt (only ever armed by a snapshot)
    int32_t  irq_pending;
    int32_t  irq_countdown;
    // bookkeeping of the pending /ACK interrupt
    uint8_t  irq_source;               // 1 card, 2 pad
    // These describe the byte that armed the pending /ACK. They are latched then because the card
    // state and the trace sequence may have moved on by the time the interrupt is raised and
    // logged.
    uint8_t  irq_slot, irq_delay, irq_card_state;
    uint32_t irq_byte_seq;
};

// The pad's settings as the host and the guest left them, followed by the progress of the exchange
// under way. The host setters write the first part at any moment; pad_process_byte moves the
// second part one byte at a time.
struct SioPad {
    uint8_t  connected;                // bit 0: plugged into port 1
    // 0xFFFF means nothing is pressed. A read sends the low byte as reply byte 2 and the high byte
    // as reply byte 3.
    uint16_t buttons;                  // active low
    uint8_t  stick[4];                 // lx, ly, rx, ry
    uint8_t  negcon[3];                // I, II, L
    uint8_t  type;                     // SIO_PAD_*
    uint8_t  analog_device;            // type analog-on selects: 1 or 2
    // A type change that waits for the start of a pad exchange, so the reply length and id cannot
    // change halfway through one.
    uint8_t  type_req;                 // 0xFF = none
    uint8_t  supports_config;
    uint8_t  in_config;
    uint8_t  locked;
    // Entry k selects what parameter k of command 0x42 drives: 0 the small motor, 1 the large one,
    // other values nothing. With 00 01 FF FF FF FF the first parameter sets the small motor and
    // the second the large. On a JogCon entry value 0 carries the jog command instead.
    uint8_t  rumble_map[6];
    uint8_t  rumble_small, rumble_large;
    uint8_t  jog_cmd, jog_strength;
    int8_t   jog_last;
    // exchange
    uint32_t state;                    // 0 idle, 1 awaiting the command, 2 replying
    uint8_t  cmd;
    uint8_t  resp[34];
    // idx is the next reply byte to send and len the reply's length, 4 or 8 once a command has
    // been accepted.
    uint8_t  idx, len;
    int32_t  active_logical;           // port addressed; only 0 answers
};

// One card transaction, advanced by one state per byte except in the data states. States 1-3 take
// the command and the fixed replies, 4-5 the sector, 6-12 send a sector read, 13-18 receive a
// write, and 19-22 answer command 0x53. State 0 means no transaction is running.
struct McProto {
    int32_t  state;                    // 0-22
    uint8_t  cmd;
    uint16_t sector;
    uint8_t  msb, lsb;
    uint8_t  data[128];
    // 128 is a legal resting value meaning the buffer is complete, so code that indexes data with
    // it has to test for less than 128 first.
    int32_t  data_idx;                 // 0-128
    uint8_t  checksum;                 // read: the checksum sent; write: the end status
    uint8_t  flag;                     // 0x08 until the card has been written
};

}  // namespace

static SioPort  s_port;
static SioPad   s_pad;
// The protocol code works on this copy alone. Loading a slot overwrites it whole, so anything in
// it worth keeping, such as the flag, has to be stored back to s_mc_slots before the next load.
static McProto  s_mc;                  // live card protocol state
static uint32_t s_mc_slot;             // slot of the live transaction
static McProto  s_mc_slots[2];         // saved copies, one per slot (4)
int32_t         g_sio_timing_active;
// Nonzero makes the pad answer configuration commands without having been put into configuration
// mode, and makes it ignore the mode, type and lock parameters of 0x43 and 0x44.
int32_t         g_pad_legacy_cfg;
static int32_t  s_multitap_analog;
static int      s_sync_rx = -1;        // PSX_SIO_PAD_SYNC_RX, read once
static uint32_t s_debug_poll_counter;

static constexpr int32_t  SIO_MC_STATE_MAX = 22;
static constexpr uint64_t SIO_CARD_HOLD_MAX_CYCLES = 5644800;   // ten NTSC frames

//---- core links ----------------------------------------------------------------
// Everything this module reads of the execution core, in one place.
static void     core_raise_sio_irq(uint32_t detail) { psx_irq_raise(7, detail); }
static uint32_t core_i_stat(void) { return i_stat; }
static uint64_t core_now(void) { return psx_get_cycle_count(); }   // with the open batch
static uint32_t core_guest_func(void) { return g_debug_current_func_addr; }
static uint32_t core_store_pc(void) { return g_debug_last_store_pc; }
static uint8_t  core_in_exception(void) { return psx_get_in_exception() != 0; }
static uint32_t core_sr(void) { return memory_get_sr(); }
// Reads as 0 while guest RAM does not exist yet, so a record can be made at that time too.
static uint8_t  core_ram_7514(void) { return g_psx_ram != nullptr ? g_psx_ram[0x7514] : 0; }

// Developer-diagnostics hooks, one line each.
static void diag_debug_poll(void) { debug_server_poll(); }
static bool diag_debug_listening(void) { return debug_server_listening() != 0; }
static void diag_log_sio_write(uint32_t a, uint32_t v, uint32_t w) { debug_server_log_sio_write(a, v, w); }
static void diag_card_read_summary(uint32_t slot, uint8_t cmd, uint16_t sector, uint8_t sum, uint32_t bytes,
                                   const uint8_t* data)
{
    card_read_summary_record(slot, cmd, sector, sum, bytes, data);
}
static void diag_card_data_arm(uint8_t byte, int32_t state, int32_t index, uint32_t slot)
{
    card_data_writes_arm(byte, state, index, slot);
}

static bool sync_rx_mode(void)
{
    // -1 marks the variable as not looked up yet. Exactly "1" turns the mode on; unset or any
    // other text leaves it off, and later changes to the environment have no effect.
    if (s_sync_rx < 0) {
        const char* v = std::getenv("PSX_SIO_PAD_SYNC_RX");
        s_sync_rx = (v != nullptr && std::strcmp(v, "1") == 0) ? 1 : 0;
    }
    return s_sync_rx == 1;
}

//---- diagnostics records -----------------------------------------------------------
// The three large rings (about 100 MB together) are allocated on their first
// record, so a run that never exchanges a byte never pays for them; a failed
// allocation only drops records.
static SioByteTraceRecord* s_trace;
static uint32_t            s_trace_seq, s_trace_next;
static SioIrqRecord*       s_irq_ring;
static uint32_t            s_irq_seq, s_irq_next;
static SioCardTxnRecord*   s_txn_ring;

// Returns the ring, creating it zeroed on first use. After a failed allocation the pointer stays
// null, so the next record tries again; callers have to test the result before indexing.
template <typename T>
static T* ring_alloc(T** ring, uint32_t count)
{
    if (*ring == nullptr) *ring = static_cast<T*>(std::calloc(count, sizeof(T)));
    return *ring;
}
static uint32_t            s_txn_closed, s_txn_next, s_txn_seq;
static SioCardTxnRecord    s_txn_live;
static bool                s_txn_open;
// The protocol cannot close the transaction itself, because its last byte is logged after the
// protocol has run. It leaves the end kind here and sio_process_byte closes the record once the
// byte is in it.
static int                 s_txn_close_pending;     // end kind to apply after the byte is logged
static SioCardHandoffEvent s_handoff[sio_card_handoff_cap];
static uint32_t            s_handoff_count;
uint32_t                   sio_card_handoff_armed;
static SioArmAuditRecord   s_arm_audit[3];
static bool                s_byte_abort_counted;

static uint64_t s_mc_probe_count, s_mc_ack_count, s_mc_cmd_count, s_mc_read_count, s_mc_read_done, s_mc_abort_count;
static uint32_t s_mc_last_caller;
static int32_t  s_mc_abort_state, s_mc_max_state;
static uint16_t s_mc_abort_ctrl;
static uint64_t s_tx_writes, s_tx_gated, s_advance_called, s_advance_with_work;
static uint16_t s_last_ctrl_on_tx;
static uint64_t s_ack_irqs, s_shift_completions, s_pad_bytes_during_card_read, s_promoted, s_promoted_card,
    s_dropped_full, s_buffered;

// State of sio_hold_present_for_card: whether a hold is running, the cycle at which progress was
// last seen, and the trace sequence at that moment.
static bool     s_hold_armed;
static uint64_t s_hold_cycle;
static uint32_t s_hold_seq;

// Restarts the counters and ring positions but does not free or clear the rings, so old records
// remain in memory until they are overwritten. Readers should go by the sequence and index values
// rather than by ring contents.
static void diag_reset(void)
{
    s_trace_seq = s_trace_next = 0;
    s_irq_seq = s_irq_next = 0;
    s_txn_closed = s_txn_next = s_txn_seq = 0;
    s_txn_open = false;
    s_txn_close_pending = 0;
    s_handoff_count = 0;
    sio_card_handoff_armed = 0;
    std::memset(s_arm_audit, 0, sizeof s_arm_audit);
    s_mc_probe_count = s_mc_ack_count = s_mc_cmd_count = s_mc_read_count = s_mc_read_done = s_mc_abort_count = 0;
    s_mc_last_caller = 0;
    s_mc_abort_state = s_mc_max_state = 0;
    s_mc_abort_ctrl = 0;
    s_tx_writes = s_tx_gated = s_advance_called = s_advance_with_work = 0;
    s_last_ctrl_on_tx = 0;
    s_ack_irqs = s_shift_completions = s_pad_bytes_during_card_read = s_promoted = s_promoted_card = 0;
    s_dropped_full = s_buffered = 0;
    s_hold_armed = false;
    s_debug_poll_counter = 0;
}

static void handoff_record(uint8_t kind, uint8_t value)
{
    // Events before arming are dropped. Once armed, the array works as a ring indexed by the
    // running count, so the newest entries replace the oldest.
    if (!sio_card_handoff_armed) return;
    SioCardHandoffEvent& e = s_handoff[s_handoff_count % sio_card_handoff_cap];
    e.kind = kind;
    e.value = value;
    e.imask = static_cast<uint16_t>(i_mask & 0x7FF);
    e.store_pc = core_store_pc();
    e.guest_func = core_guest_func();
    e.ctrl = s_port.ctrl;
    e.stat = s_port.stat;
    e.state = s_mc.state;
    e.cycle = core_now();
    ++s_handoff_count;
}

static void handoff_arm(void)
{
    // A second arming is ignored so that it does not reset the count and lose the events recorded
    // since the first.
    if (sio_card_handoff_armed) return;
    sio_card_handoff_armed = 1;
    s_handoff_count = 0;
}

static void irq_record(uint32_t stat_before)
{
    if (ring_alloc(&s_irq_ring, SIO_IRQ_RING) == nullptr) return;
    SioIrqRecord& r = s_irq_ring[s_irq_next];
    r.seq = ++s_irq_seq;
    r.byte_seq = s_trace_seq;
    r.i_stat_before = stat_before;
    r.i_stat_after = core_i_stat();
    r.card_state = static_cast<uint32_t>(s_mc.state);
    r.active_device = static_cast<uint32_t>(s_port.active_device);
    r.ctrl = s_port.ctrl;
    r.guest_func = core_guest_func();
    r.ram_7514 = core_ram_7514();
    r.source = s_port.irq_source;
    r.slot = s_port.irq_slot;
    r.delay = s_port.irq_delay;
    r.reserved = 0;
    s_irq_next = (s_irq_next + 1) % SIO_IRQ_RING;
}

static void raise_sio_irq(uint32_t detail)
{
    // I_STAT is sampled on both sides of the raise. If the bit was already set before, the record
    // shows that this raise merged with one the guest had not acknowledged yet.
    const uint32_t before = core_i_stat();
    core_raise_sio_irq(detail);
    irq_record(before);
}

// Finishes the open transaction and copies it to the ring; without an open one it does nothing, so
// the end paths may call it freely. It records s_mc.state as the end state, so callers that clear
// the protocol must close first. Kind 1 marks a normal end.
static void txn_close(int kind)
{
    if (!s_txn_open) return;
    s_txn_live.end_state = static_cast<uint8_t>(s_mc.state);
    s_txn_live.end_kind = static_cast<uint8_t>(kind);
    s_txn_live.func_close = core_guest_func();
    if (ring_alloc(&s_txn_ring, SIO_CARD_TXN_RING) != nullptr) {
        s_txn_ring[s_txn_next] = s_txn_live;
        s_txn_next = (s_txn_next + 1) % SIO_CARD_TXN_RING;
        ++s_txn_closed;
    }
    s_txn_open = false;
    if (kind != 1 && s_txn_live.cmd == 0x52 && s_txn_live.bytes == 3) {   // 81 52 and one byte, then cut
        handoff_arm();
        handoff_record(1, 0x52);
    }
}

// Starts a fresh live record for the selected slot. The sector is -1 until both address bytes have
// arrived, which tells an exchange cut off early from one on sector 0.
static void txn_open(void)
{
    std::memset(&s_txn_live, 0, sizeof s_txn_live);
    s_txn_live.txn_seq = ++s_txn_seq;
    s_txn_live.trace_seq_open = s_trace_seq;
    s_txn_live.trace_seq_latest = s_trace_seq;
    s_txn_live.func_open = core_guest_func();
    s_txn_live.slot = static_cast<uint8_t>(s_port.selected_slot);
    s_txn_live.sector = -1;
    s_txn_open = true;
}

// Runs after the device has handled the byte, so rx, the card state and the active device are the
// values after it; the two values from before are passed in by the caller.
static void trace_byte(uint8_t sent, uint8_t card_before, uint8_t dev_before)
{
    if (ring_alloc(&s_trace, SIO_TRACE_RING) != nullptr) {
        SioByteTraceRecord& r = s_trace[s_trace_next];
        r.seq = ++s_trace_seq;
        r.sent = sent;
        r.received = s_port.rx;
        r.card_state_before = card_before;
        r.card_state_after = static_cast<uint8_t>(s_mc.state);
        r.device_before = dev_before;
        r.device_after = static_cast<uint8_t>(s_port.active_device);
        r.ctrl = s_port.ctrl;
        r.guest_func = core_guest_func();
        r.abort_counted = s_byte_abort_counted;
        r.irq_countdown = static_cast<uint8_t>(s_port.irq_countdown < 0 ? 0 : (s_port.irq_countdown > 255 ? 255 : s_port.irq_countdown));
        r.in_exception = core_in_exception();
        r.ram_7514 = core_ram_7514();
        r.cop0_sr = core_sr();
        r.slot0_state = static_cast<uint8_t>(s_mc_slots[0].state);
        r.slot1_state = static_cast<uint8_t>(s_mc_slots[1].state);
        r.reserved[0] = r.reserved[1] = 0;
        s_trace_next = (s_trace_next + 1) % SIO_TRACE_RING;
    }
    // The first 256 bytes are stored, while the count goes on up to 0xFFFF and stops there instead
    // of wrapping. A complete sector read is 140 bytes (10 up to the echoed sector, 128 of data,
    // checksum and status) and fits.
    if (s_txn_open) {
        if (s_txn_live.bytes < 256) {
            s_txn_live.sent[s_txn_live.bytes] = sent;
            s_txn_live.received[s_txn_live.bytes] = s_port.rx;
        }
        if (s_txn_live.bytes < 0xFFFF) ++s_txn_live.bytes;
        s_txn_live.trace_seq_latest = s_trace_seq;
    }
}

//---- reset helpers -------------------------------------------------------------------
static void mc_proto_idle(McProto& m, uint8_t flag)
{
    std::memset(&m, 0, sizeof m);
    m.flag = flag;
}

// Clears a slot's protocol fields (state, command, sector, data index,
// checksum) and keeps its data and flag.
static void mc_proto_clear_keep_data(McProto& m)
{
    m.state = 0;
    m.cmd = 0;
    m.sector = 0;
    m.msb = m.lsb = 0;
    m.data_idx = 0;
    m.checksum = 0;
}

// Ends the exchange but leaves the reply buffer and the pad's settings alone. Configuration mode,
// lock and motor map have to outlive it, since guests change them over several exchanges.
static void pad_exchange_idle(void)
{
    s_pad.state = 0;
    s_pad.cmd = 0;
    s_pad.idx = 0;
    s_pad.len = 0;
}

// Drops the byte being shifted, the buffered byte and a waiting /ACK without delivering them. STAT
// is not touched, so callers have to set its ready bits themselves or the guest would wait for a
// byte that is gone.
static void pacing_clear(void)
{
    s_port.shift_active = 0;
    s_port.shift_byte = 0;
    s_port.shift_remaining = 0;
    s_port.shift_ack_irq_en = 0;
    s_port.tx_buffered = 0;
    s_port.tx_buffer = 0;
    s_port.tx_buffer_ack_irq_en = 0;
    s_port.pending_ack = 0;
    s_port.ack_remaining = 0;
    s_port.pending_ack_irq_en = 0;
    g_sio_timing_active = 0;
}

static void bus_clear(void)
{
    s_port.bus_owner = 0;
    s_port.bus_byte_index = 0;
}

// The pad starts unplugged and has to be connected by the host. Sticks are centred at 0x80, no
// button is pressed, and a motor map of 0xFF means parameters of 0x42 move no motor until the
// guest maps them with 0x4D.
static void pad_power_on(void)
{
    std::memset(&s_pad, 0, sizeof s_pad);
    s_pad.buttons = 0xFFFF;
    std::memset(s_pad.stick, 0x80, sizeof s_pad.stick);
    s_pad.analog_device = SIO_PAD_ANALOG;
    s_pad.type_req = 0xFF;
    s_pad.supports_config = 1;
    std::memset(s_pad.rumble_map, 0xFF, sizeof s_pad.rumble_map);
    s_pad.active_logical = -1;
}

// Puts port, pad and card protocol into their power-on state. Both slots and the live copy get
// flag 0x08, so the first command to either card reports it as not yet written. The legacy and
// multitap settings are left as the host chose them.
void sio_init(void)
{
    std::memset(&s_port, 0, sizeof s_port);
    s_port.stat = 5;
    s_port.rx = 0xFF;
    pacing_clear();
    pad_power_on();
    mc_proto_idle(s_mc, 0x08);
    mc_proto_idle(s_mc_slots[0], 0x08);
    mc_proto_idle(s_mc_slots[1], 0x08);
    s_mc_slot = 0;
    diag_reset();
}

//---- pacing --------------------------------------------------------------------------
static void sio_process_byte(uint8_t b);

// Starts a byte's full wire time. The interrupt enable comes as an argument because a buffered
// byte has to use the CTRL value from its own write, not the one in force when it is promoted.
static void shift_start(uint8_t b, int32_t irq_en)
{
    s_port.shift_active = 1;
    s_port.shift_byte = b;
    s_port.shift_remaining = SIO_BYTE_CYCLES;
    s_port.shift_ack_irq_en = irq_en;
    g_sio_timing_active = 1;
}

static void shift_end(void)
{
    // Cleared before the byte is processed, so that the code below can start the buffered byte as
    // a new shift.
    s_port.shift_active = 0;
    ++s_shift_completions;
    sio_process_byte(s_port.shift_byte);
    // The device code uses the ACK bit of STAT as its return value: set means it wants to
    // acknowledge. The bit is taken out again here, because the guest may see it only after the
    // /ACK delay, when ack_fire sets it for real.
    const bool acked = (s_port.stat & SIO_STAT_ACK) != 0;
    s_port.stat &= static_cast<uint16_t>(~SIO_STAT_ACK);
    if (acked) {
        s_port.pending_ack = 1;
        s_port.ack_remaining = SIO_ACK_DELAY_CYCLES;
        s_port.pending_ack_irq_en = s_port.shift_ack_irq_en;
        s_port.irq_source = s_port.active_device == 2 ? 1 : 2;
        s_port.irq_slot = static_cast<uint8_t>(s_port.active_device == 2 ? s_mc_slot : s_port.selected_slot);
        s_port.irq_delay = static_cast<uint8_t>(SIO_ACK_DELAY_CYCLES);
        s_port.irq_card_state = static_cast<uint8_t>(s_mc.state);
        s_port.irq_byte_seq = s_trace_seq;
    }
    // A buffered byte starts at once, which keeps the timing flag set. With nothing buffered the
    // flag drops, unless an /ACK is still on its way and needs the clock.
    if (s_port.tx_buffered) {
        shift_start(s_port.tx_buffer, s_port.tx_buffer_ack_irq_en);
        s_port.stat |= 6;
        s_port.tx_buffered = 0;
        ++s_promoted;
        if (s_port.active_device == 2) ++s_promoted_card;
    } else {
        s_port.stat |= 7;
        if (!s_port.pending_ack) g_sio_timing_active = 0;
    }
}

static void ack_fire(void)
{
    // Makes the acknowledge visible to the guest. The count of 2 lets two STAT reads see the bit:
    // the first returns it and leaves 1, the second returns it and clears it, and the third reads
    // it as 0.
    s_port.stat |= SIO_STAT_ACK;
    s_port.pending_ack = 0;
    s_port.ack_visible_reads = 2;
    // The enable latched at the byte's write and the one in CTRL now both count, so a guest that
    // enables the interrupt after writing the byte still gets it.
    if (s_port.pending_ack_irq_en || (s_port.ctrl & SIO_CTRL_ACK_IRQ_EN)) {
        s_port.stat |= SIO_STAT_IRQ;
        ++s_ack_irqs;
        raise_sio_irq(0);
        if (s_port.active_device == 2) handoff_record(5, 0);
        if (!s_port.shift_active && !s_port.tx_buffered) g_sio_timing_active = 0;
    }
}

// Walks both timers by budget cycles (1).
static void sio_pace_walk(int64_t budget)
{
    // Each turn handles the nearer of the two events and charges its time to both timers. With 100
    // cycles of shift, 40 of /ACK and a budget of 120, the /ACK fires at 40, the shift ends at
    // 100, and the last 20 cycles go to whatever timer that shift end started.
    for (;;) {
        const bool sh = s_port.shift_active != 0;
        const bool ak = s_port.pending_ack != 0;
        if (!sh && !ak) return;
        const bool shift_first = sh && (!ak || s_port.shift_remaining <= s_port.ack_remaining);
        const int32_t next = shift_first ? s_port.shift_remaining : s_port.ack_remaining;
        // An event exactly at the budget still fires in this walk; only a later one is postponed.
        // The budget is smaller than next here, so it fits the int32_t casts.
        if (next > budget) {
            if (sh) s_port.shift_remaining -= static_cast<int32_t>(budget);
            if (ak) s_port.ack_remaining -= static_cast<int32_t>(budget);
            return;
        }
        // A timer restored from a snapshot may already stand at 0. It then fires at once and takes
        // nothing from the budget.
        const int32_t spent = next > 0 ? next : 0;
        budget -= spent;
        if (sh) s_port.shift_remaining -= spent;
        if (ak) s_port.ack_remaining -= spent;
        if (shift_first) shift_end();
        else ack_fire();
    }
}

// The counted-down interrupt: one step per register access and I_STAT read.
static void sio_irq_step(void)
{
    // The count goes down before the test, so a countdown of 3 fires on the third step and one of
    // 1 or 0 on the first.
    if (!s_port.irq_pending) return;
    if (--s_port.irq_countdown > 0) return;
    // Sets status bits 0, 2, 7 and 9 together: the two transmit bits, the acknowledge and the
    // interrupt flag.
    s_port.stat |= 0x285;
    s_port.irq_pending = 0;
    s_port.ack_visible_reads = 2;
    raise_sio_irq(1);
}

// The clock's entry point. It moves the byte timers alone and does not step the counted-down
// interrupt, which goes by accesses rather than cycles.
void sio_advance(uint32_t cycles)
{
    ++s_advance_called;
    if (!g_sio_timing_active || cycles == 0) return;
    ++s_advance_with_work;
    sio_pace_walk(cycles);
}

// Unlike sio_advance this does not look at the timing flag and also steps the counted-down
// interrupt, even when cycles is zero or negative.
void sio_tick(int32_t cycles)
{
    if (cycles > 0) sio_pace_walk(cycles);
    sio_irq_step();
}

void sio_tick_quantum(void)
{
    sio_pace_walk(64);
    sio_irq_step();
}

// Tells the clock how far it may run before the port could raise interrupt 7 (mask bit 0x80);
// 0xFFFFFFFF means no limit. A shift end is included although it raises nothing itself, because
// the /ACK it may start would otherwise be timed from a point that was run past.
uint32_t sio_cycles_to_irq(uint32_t imask)
{
    if (!(imask & 0x80)) return 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    auto consider = [&best](int32_t v) {
        if (v > 0 && static_cast<uint32_t>(v) < best) best = static_cast<uint32_t>(v);
    };
    if (s_port.irq_pending) consider(s_port.irq_countdown);
    if (g_sio_timing_active) {
        if (s_port.pending_ack) consider(s_port.ack_remaining);
        if (s_port.shift_active) consider(s_port.shift_remaining);
    }
    return best;
}

//---- routing ---------------------------------------------------------------------------
static void pad_process_byte(uint8_t b);
static void mc_process_byte(uint8_t b);

// Replaces the live copy without saving it. Callers come here when the live state is idle or has
// already been parked.
static void mc_load_slot(uint32_t slot)
{
    s_mc = s_mc_slots[slot];
    s_mc_slot = slot;
}

// Starts a card transaction with its 0x81 byte. The caller has loaded the selected slot, so a
// nonzero state here belongs to an earlier transaction in that same slot. That one is closed
// before its state is cleared, because the record keeps the state it stopped in.
static void card_begin(void)
{
    if (s_mc.state != 0) {                    // a transaction in that slot is cut off and restarts
        ++s_mc_abort_count;
        s_mc_abort_state = s_mc.state;
        s_mc_abort_ctrl = s_port.ctrl;
        s_byte_abort_counted = true;
        txn_close(2);
        s_mc.state = 0;
    }
    s_port.active_device = 2;
    ++s_mc_probe_count;
    s_mc_last_caller = core_guest_func();
    txn_open();
    mc_process_byte(0x81);
}

// Start of an exchange: the first byte picks the device (3).
static void route_start(uint8_t b)
{
    // Latched once per exchange, so a later change of the port bit in CTRL does not move a running
    // exchange to the other port.
    s_port.selected_slot = (s_port.ctrl & SIO_CTRL_PORT2) ? 1u : 0u;
    if (b == 0x01) {
        if (s_mc.state != 0) {                // park the suspended card transaction (4)
            s_mc_slots[s_mc_slot & 1] = s_mc;
            s_mc.state = 0;
        }
        s_port.active_device = 1;
        // The pad logic runs for port 2 as well, but pad_idle_byte acknowledges address 0 alone,
        // so such an exchange reads 0xFF without an /ACK.
        s_pad.active_logical = static_cast<int32_t>(s_port.selected_slot);
        pad_process_byte(b);
        return;
    }
    // From here on the byte is not for the pad, and the test for a transaction to resume has to
    // look at the state of the slot now selected.
    mc_load_slot(s_port.selected_slot);
    if (b == 0x81) {
        card_begin();
        return;
    }
    if (s_mc.state != 0) {                    // resume the transaction where it stopped
        s_port.active_device = 2;
        mc_process_byte(b);
        return;
    }
    // No device takes this byte. A record still open for the other slot is closed, and the guest
    // reads 0xFF, as from an empty port.
    if (s_txn_open && s_txn_live.slot != s_port.selected_slot) txn_close(4);
    s_port.stat |= 5;
    s_port.rx = 0xFF;
    s_mc.state = 0;
}

// The one way a byte reaches a device, from shift_end and from the synchronous path of
// sio_transmit. The states from before the byte are taken first, since the protocols overwrite
// them and the trace needs both.
static void sio_process_byte(uint8_t b)
{
    const uint8_t card_before = static_cast<uint8_t>(s_mc.state);
    const uint8_t dev_before = static_cast<uint8_t>(s_port.active_device);
    s_byte_abort_counted = false;
    s_txn_close_pending = 0;
    switch (s_port.active_device) {
    case 1:
        if (s_mc.state >= 10 && s_mc.state <= 12) ++s_pad_bytes_during_card_read;
        pad_process_byte(b);
        break;
    case 2:
        // State 0 with the card still active means the transaction ended, or no card answered,
        // while select stayed held. Another 0x81 then starts a new transaction; any other byte
        // goes back to routing and may pick the pad.
        if (s_mc.state != 0) {
            mc_process_byte(b);
        } else if (b == 0x81) {
            mc_load_slot(s_port.selected_slot);
            card_begin();
        } else {
            s_port.active_device = 0;
            route_start(b);
        }
        break;
    default:
        route_start(b);
        break;
    }
    // The order matters: the byte is logged first and the transaction closed afterwards, so the
    // closing byte is part of its transaction record.
    trace_byte(b, card_before, dev_before);
    if (s_txn_close_pending != 0) txn_close(s_txn_close_pending);
    s_txn_close_pending = 0;
}

// Both protocols answer through this. ack does not raise anything; it marks STAT for the caller of
// sio_process_byte, which turns the mark into a timed /ACK. Replies without it end the exchange
// from the guest's point of view.
static void dev_reply(uint8_t rx, bool ack)
{
    s_port.rx = rx;
    s_port.stat |= 7;
    if (ack) s_port.stat |= SIO_STAT_ACK;
}

//---- pad protocol ------------------------------------------------------------------------
static const uint8_t k_pad_cfg_rows[3][8] = {
    {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A},   // 0x46
    {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00},   // 0x47
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00},   // 0x4C
};

static void pad_motors_off(void)
{
    s_pad.rumble_small = 0;
    s_pad.rumble_large = 0;
}

// A change of pad type; leaving or entering the NeGcon also resets config
// mode, the lock, the motor map and the motors.
static void pad_change_type(uint8_t type)
{
    // Setting the same type again leaves the jog state and the configuration mode as they are, so
    // the host may repeat its setting without disturbing the guest.
    if (type != s_pad.type) {
        s_pad.jog_cmd = 0;
        s_pad.jog_strength = 0;
        s_pad.jog_last = 0;
        if ((type == SIO_PAD_NEGCON) != (s_pad.type == SIO_PAD_NEGCON)) {
            s_pad.in_config = 0;
            s_pad.locked = 0;
            std::memset(s_pad.rumble_map, 0xFF, sizeof s_pad.rumble_map);
            pad_motors_off();
        }
    }
    s_pad.type = type;
    // Remembers which analog type the guest gets back when it switches analog on with 0x44, so a
    // JogCon returns as a JogCon after a spell in digital mode.
    if (type == SIO_PAD_ANALOG || type == SIO_PAD_JOGCON) s_pad.analog_device = type;
}

// Clears the whole buffer first, so no byte of a longer earlier reply is left behind a shorter new
// one.
static void pad_set_reply(const uint8_t* bytes, uint8_t len)
{
    std::memset(s_pad.resp, 0, sizeof s_pad.resp);
    std::memcpy(s_pad.resp, bytes, len);
    s_pad.len = len;
}

static void pad_reply_zero8(void)
{
    const uint8_t r[8] = {0xF3, 0x5A, 0, 0, 0, 0, 0, 0};
    pad_set_reply(r, 8);
}

// Builds the answer to 0x42, and to 0x43 outside configuration mode. Reply bytes 0-3 are the id,
// 0x5A and the buttons for each pad type; the type decides what follows and whether the reply is 4
// or 8 bytes long.
static void pad_build_read(uint8_t id)
{
    uint8_t r[8] = {id, 0x5A, static_cast<uint8_t>(s_pad.buttons), static_cast<uint8_t>(s_pad.buttons >> 8), 0, 0, 0, 0};
    switch (s_pad.type) {
    case SIO_PAD_JOGCON: {
        // Recentres the stick to a signed value: 0x80 gives 0, 0x90 gives 16 and 0x70 gives -16.
        // Bytes 4 and 5 together are that value as 16 bits, low byte first, hence the 0xFF for
        // negative ones.
        const int8_t steering = static_cast<int8_t>(static_cast<uint8_t>(s_pad.stick[0] - 0x80));
        // The upper half repeats the last jog command and the low bits tell the direction turned
        // since the previous read. Command 3 with the wheel moved from 0 to 16 gives 0x31; without
        // movement it gives 0x30.
        uint8_t dir = static_cast<uint8_t>(s_pad.jog_cmd << 4);
        if (steering > s_pad.jog_last) dir |= 1;
        if (steering < s_pad.jog_last) dir |= 2;
        r[4] = static_cast<uint8_t>(steering);
        r[5] = steering < 0 ? 0xFF : 0x00;
        r[6] = dir;
        r[7] = 0x00;
        s_pad.jog_last = steering;
        pad_set_reply(r, 8);
        return;
    }
    case SIO_PAD_NEGCON:
        r[4] = s_pad.stick[0];
        r[5] = s_pad.negcon[0];
        r[6] = s_pad.negcon[1];
        r[7] = s_pad.negcon[2];
        pad_set_reply(r, 8);
        return;
    case SIO_PAD_DIGITAL:
        // A digital pad in configuration mode falls through to the 8-byte form with the sticks, so
        // the short reply belongs to normal mode alone.
        if (!s_pad.in_config) {
            pad_set_reply(r, 4);
            return;
        }
        break;
    default:
        break;
    }
    // The right stick goes out before the left one, the reverse of the order in which stick[]
    // stores them.
    r[4] = s_pad.stick[2];
    r[5] = s_pad.stick[3];
    r[6] = s_pad.stick[0];
    r[7] = s_pad.stick[1];
    pad_set_reply(r, 8);
}

static void pad_reply_status(bool jogcon_form)
{
    if (jogcon_form) {
        const uint8_t r[8] = {0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
        pad_set_reply(r, 8);
        return;
    }
    const uint8_t r[8] = {0xF3, 0x5A, 0x03, static_cast<uint8_t>(s_pad.type != SIO_PAD_DIGITAL ? 1 : 0),
                          0x01, 0x02, 0x01, 0x00};
    pad_set_reply(r, 8);
}

static bool pad_table_row(uint8_t cmd)
{
    const int row = cmd == 0x46 ? 0 : cmd == 0x47 ? 1 : cmd == 0x4C ? 2 : -1;
    if (row < 0) return false;
    pad_set_reply(k_pad_cfg_rows[row], 8);
    return true;
}

// Builds the reply to a command byte; false ends the exchange without /ACK.
static bool pad_build_reply(uint8_t cmd, uint8_t id)
{
    // Reads are answered in either mode. The other commands depend on the legacy setting first and
    // then on configuration mode.
    if (cmd == 0x42) {
        pad_build_read(id);
        return true;
    }
    // Here no command needs configuration mode. One that is neither listed nor in the table yields
    // false and so ends the exchange.
    if (g_pad_legacy_cfg) {
        switch (cmd) {
        case 0x43: pad_reply_zero8(); return true;
        case 0x45: pad_reply_status(false); return true;
        case 0x4D: pad_reply_zero8(); return true;
        default: return pad_table_row(cmd);
        }
    }
    // The command that enters configuration mode is itself answered like a normal read, so a guest
    // polling with 0x43 still gets the buttons. The mode changes later, when its parameter
    // arrives.
    if (cmd == 0x43) {
        if (s_pad.in_config) pad_reply_zero8();
        else pad_build_read(id);
        return true;
    }
    // Outside configuration mode the remaining commands are refused, which the guest sees as 0xFF
    // and no /ACK.
    if (!s_pad.in_config) return false;
    const bool jog = s_pad.type == SIO_PAD_JOGCON;
    switch (cmd) {
    case 0x44: pad_reply_zero8(); return true;
    case 0x45: pad_reply_status(jog); return true;
    case 0x46:
    case 0x4C:
        if (jog) pad_reply_zero8();
        else pad_table_row(cmd);
        return true;
    case 0x47: pad_table_row(cmd); return true;
    case 0x4D: {
        // The reply carries the map as it was before this command. The new entries arrive as
        // parameters while it is being sent, so the guest reads the old map and writes the new one
        // in a single exchange.
        const uint8_t r[8] = {0xF3, 0x5A, s_pad.rumble_map[0], s_pad.rumble_map[1], s_pad.rumble_map[2],
                              s_pad.rumble_map[3], s_pad.rumble_map[4], s_pad.rumble_map[5]};
        pad_set_reply(r, 8);
        return true;
    }
    case 0x4F: pad_reply_zero8(); return true;
    default: return false;
    }
}

static void pad_idle_byte(uint8_t b)
{
    // A waiting type request is taken up here, between exchanges. Configuration mode holds it
    // back; the lock does too, except when the change is to or from the NeGcon, which counts as a
    // different controller. A request held back stays queued for a later exchange.
    if (s_pad.type_req != 0xFF && !s_pad.in_config &&
        (!s_pad.locked || ((s_pad.type_req == SIO_PAD_NEGCON) != (s_pad.type == SIO_PAD_NEGCON)))) {
        pad_change_type(s_pad.type_req);
        s_pad.type_req = 0xFF;
    }
    // State 1 is entered together with the /ACK. Otherwise the state stays 0 and further bytes of
    // the exchange come back here and read 0xFF.
    if (b == 0x01 && s_pad.active_logical == 0 && (s_pad.connected & 1)) {
        s_pad.state = 1;
        dev_reply(0xFF, true);
    } else {
        dev_reply(0xFF, false);
    }
}

static void pad_command_byte(uint8_t b)
{
    // The command byte is answered with reply byte 0, so the next one to send is byte 1.
    s_pad.idx = 1;
    // Checked again because the host may unplug the pad between the address byte and the command.
    if (!(s_pad.connected & 1)) {
        pad_exchange_idle();
        dev_reply(0xFF, false);
        return;
    }
    s_pad.cmd = b;
    // The id is fixed at the command byte. A guest that enters configuration mode with 0x43
    // therefore sees 0xF3 from its next exchange on, not in the current one.
    const uint8_t id = (s_pad.in_config && s_pad.type != SIO_PAD_NEGCON) ? 0xF3
                       : s_pad.type == SIO_PAD_ANALOG                     ? 0x73
                       : s_pad.type == SIO_PAD_JOGCON                     ? 0xE3
                       : s_pad.type == SIO_PAD_NEGCON                     ? 0x23
                                                                          : 0x41;
    // The NeGcon answers reads and nothing else. It still returns its id for other commands but
    // does not acknowledge, which ends the exchange there.
    if (s_pad.type == SIO_PAD_NEGCON && b != 0x42) {
        pad_exchange_idle();
        dev_reply(0x23, false);
        return;
    }
    if (b != 0x42 && !s_pad.supports_config) {
        pad_exchange_idle();
        dev_reply(s_pad.type == SIO_PAD_DIGITAL ? 0x41 : 0xFF, false);
        return;
    }
    if (!pad_build_reply(b, id)) {
        pad_exchange_idle();
        dev_reply(0xFF, false);
        return;
    }
    s_pad.state = 2;
    dev_reply(s_pad.resp[0], true);
}

// A parameter byte b travelling with reply byte k + 2.
static void pad_parameter(int k, uint8_t b)
{
    // Runs before the reply byte of the same exchange step is fetched, so a parameter can still
    // alter that reply. k is -1 for the byte that travels with 0x5A, and the range tests keep it
    // out of rumble_map.
    const uint8_t cmd = s_pad.cmd;
    const bool jog = s_pad.type == SIO_PAD_JOGCON;
    if (cmd == 0x42 && k >= 0 && k < 6) {
        const uint8_t m = s_pad.rumble_map[k];
        if (jog) {
            if (m == 0) {
                s_pad.jog_cmd = b >> 4;
                s_pad.jog_strength = b & 0x0F;
            } else if (m == 1) {
                s_pad.rumble_large = b;
            }
        } else if (s_pad.type != SIO_PAD_NEGCON) {
            if (m == 0) s_pad.rumble_small = b;
            else if (m == 1) s_pad.rumble_large = b;
        }
    } else if (cmd == 0x4D && k >= 0 && k < 6) {
        // Takes effect entry by entry, so an exchange cut short leaves a partly updated map.
        s_pad.rumble_map[k] = b;
    } else if (cmd == 0x43 && !g_pad_legacy_cfg && k == 0) {
        // 0x01 enters configuration mode and any other value leaves it. This happens when the
        // parameter arrives, whether or not the rest of the exchange follows.
        s_pad.in_config = b == 0x01;
    } else if (cmd == 0x44 && !g_pad_legacy_cfg) {
        // The first parameter selects analog or digital and discards a waiting host request, so
        // the guest's choice is not undone at the next exchange. The second locks the choice with
        // 0x03 and unlocks it with 0x02; other values keep the lock as it is.
        if (k == 0) {
            s_pad.type_req = 0xFF;
            pad_change_type(b == 0x01 ? s_pad.analog_device : SIO_PAD_DIGITAL);
        } else if (k == 1) {
            if (b == 0x03) s_pad.locked = 1;
            else if (b == 0x02) s_pad.locked = 0;
        }
    }
    // The JogCon's answer depends on the first parameter, which arrives while reply byte 2 goes
    // out. Bytes 4-7 have not been sent by then and can still be patched in place.
    if (jog && k == 0) {
        if (cmd == 0x46 && b == 0x00) {
            const uint8_t t[4] = {0x01, 0x02, 0x00, 0x0A};
            std::memcpy(s_pad.resp + 4, t, 4);
        } else if (cmd == 0x46 && b == 0x01) {
            const uint8_t t[4] = {0x01, 0x01, 0x01, 0x14};
            std::memcpy(s_pad.resp + 4, t, 4);
        } else if (cmd == 0x47 && b != 0) {
            std::memset(s_pad.resp + 4, 0, 4);
        } else if (cmd == 0x4C && b == 0x00) {
            s_pad.resp[5] = 0x04;
        } else if (cmd == 0x4C && b == 0x01) {
            s_pad.resp[4] = 0x03;
        }
    }
}

static void pad_process_byte(uint8_t b)
{
    // Byte 1 is the address, byte 2 the command, and from byte 3 on parameters and replies cross.
    // A digital read therefore takes 5 bytes (0x01, 0x42 and three more) and an 8-byte reply takes
    // 9.
    switch (s_pad.state) {
    case 0: pad_idle_byte(b); return;
    case 1: pad_command_byte(b); return;
    default: break;
    }
    pad_parameter(static_cast<int>(s_pad.idx) - 2, b);
    // The limit of 8 holds beside len, because no reply is longer and a snapshot restores just 8
    // reply bytes.
    if (s_pad.idx < s_pad.len && s_pad.idx < 8) {
        const uint8_t out = s_pad.resp[s_pad.idx++];
        // The last reply byte goes out without /ACK, which tells the guest that nothing follows.
        // It was copied to out before the exchange is made idle.
        const bool last = s_pad.idx >= s_pad.len;
        if (last) pad_exchange_idle();
        dev_reply(out, !last);
    } else {
        pad_exchange_idle();
        dev_reply(0xFF, false);
    }
}

//---- card protocol -------------------------------------------------------------------------
static uint8_t mc_sum(const McProto& m)
{
    // XOR over both sector bytes and the data. A buffer of 128 bytes of 0xFF cancels to 0, so for
    // a sector past the end of the card the checksum is simply msb ^ lsb.
    uint8_t x = m.msb ^ m.lsb;
    for (uint8_t d : m.data) x ^= d;
    return x;
}

// Judges a complete write and returns its end status: 0xFF for a sector outside the card, 0x4E for
// a wrong checksum or a failed write or flush, 0x47 for success. The card is not touched until
// range and checksum have passed.
static uint8_t mc_write_status(uint8_t checksum_byte)
{
    if (s_mc.sector >= MEMCARD_SECTORS) return 0xFF;
    if (mc_sum(s_mc) != checksum_byte) return 0x4E;
    const int slot = static_cast<int>(s_mc_slot);
    if (memcard_write_sector(slot, s_mc.sector, s_mc.data) != 0) return 0x4E;
    memcard_flush(slot);
    return memcard_last_flush_result(slot) == 0 ? 0x47 : 0x4E;
}

// Makes one protocol transition: the next state, the reply to the current byte and whether it is
// acknowledged. Replies without /ACK are paired with state 0, so no transaction is left waiting
// for a byte the guest will not send.
static void mc_step(int32_t next, uint8_t reply, bool ack)
{
    s_mc.state = next;
    dev_reply(reply, ack);
    if (ack && s_txn_open && s_txn_live.acks < 0xFFFF) ++s_txn_live.acks;
}

static void mc_process_byte(uint8_t b)
{
    if (s_mc.state > s_mc_max_state) s_mc_max_state = s_mc.state;
    switch (s_mc.state) {
    case 0:
        // An empty port gives 0xFF without /ACK and stays in state 0, which is how the guest finds
        // out that no card is plugged in.
        if (memcard_is_present(static_cast<int>(s_port.selected_slot))) {
            s_mc_slot = s_port.selected_slot;
            ++s_mc_ack_count;
            mc_step(1, 0xFF, true);
        } else {
            mc_step(0, 0xFF, false);
        }
        return;
    case 1:
        if (b == 0x52 || b == 0x57 || b == 0x53) {
            s_mc.cmd = b;
            ++s_mc_cmd_count;
            if (b == 0x52) ++s_mc_read_count;
            if (s_txn_open) s_txn_live.cmd = b;
            // The reply to the command byte is the flag, so a guest learns here whether the card
            // has been written since it was plugged in or powered on.
            mc_step(2, s_mc.flag, true);
        } else {
            mc_step(0, 0xFF, false);
            // An unknown command ends the transaction at once; closing it is left until this byte
            // has been logged.
            s_txn_close_pending = 5;
        }
        return;
    case 2: mc_step(3, 0x5A, true); return;
    case 3: mc_step(s_mc.cmd == 0x53 ? 19 : 4, 0x5D, true); return;
    case 4:
        s_mc.msb = b;
        mc_step(5, 0x00, true);
        return;
    case 5:
        s_mc.lsb = b;
        // The high byte comes first: 0x01 then 0x20 gives sector 0x120, or 288.
        s_mc.sector = static_cast<uint16_t>((s_mc.msb << 8) | s_mc.lsb);
        if (s_txn_open) s_txn_live.sector = static_cast<int16_t>(s_mc.sector);
        // A write takes its data from the guest, so it branches off before the sector is read and
        // echoes the address bytes instead.
        if (s_mc.cmd == 0x57) {
            mc_step(13, s_mc.msb, true);
            return;
        }
        // The whole sector is copied here, so the data sent over the next bytes stays consistent
        // even if the card changes meanwhile. Sectors past the end read as 0xFF and are reported
        // in the end status, not here.
        if (s_mc.sector < MEMCARD_SECTORS) memcard_read_sector(static_cast<int>(s_mc_slot), s_mc.sector, s_mc.data);
        else std::memset(s_mc.data, 0xFF, sizeof s_mc.data);
        s_mc.data_idx = 0;
        // Computed now, while msb, lsb and data are complete; it is sent two states after the
        // first data byte's state is done with.
        s_mc.checksum = mc_sum(s_mc);
        mc_step(6, 0x00, true);
        return;
    case 6: mc_step(7, 0x5C, true); return;
    case 7: mc_step(8, 0x5D, true); return;
    case 8: mc_step(9, s_mc.msb, true); return;
    case 9: mc_step(10, s_mc.lsb, true); return;
    case 10: {
        // Sends data[0] to data[127], one per byte. The index reaches 128 with the last one and
        // moves the state on, so this state is passed 128 times.
        const uint8_t d = s_mc.data_idx < 128 ? s_mc.data[s_mc.data_idx] : 0xFF;
        if (s_mc.data_idx < 128) ++s_mc.data_idx;
        mc_step(s_mc.data_idx >= 128 ? 11 : 10, d, true);
        return;
    }
    case 11: mc_step(12, s_mc.checksum, true); return;
    case 12:
        ++s_mc_read_done;
        // The current byte is not in the transaction record yet, hence the + 1: a complete read
        // reports 139 + 1 = 140 bytes.
        diag_card_read_summary(s_mc_slot, s_mc.cmd, s_mc.sector, s_mc.checksum,
                               s_txn_open ? s_txn_live.bytes + 1u : 0u, s_mc.data);
        mc_step(0, s_mc.sector < MEMCARD_SECTORS ? 0x47 : 0xFF, false);
        s_txn_close_pending = 1;
        return;
    case 13:
        // The first data byte arrives while the low sector byte is still being echoed, so it is
        // stored here and the index starts at 1.
        s_mc.data[0] = b;
        s_mc.data_idx = 1;
        mc_step(14, s_mc.lsb, true);
        return;
    case 14:
        // Takes the other 127 bytes, for a whole write of 138 bytes: 6 up to the sector, 128 of
        // data, the checksum and 3 closing ones.
        if (s_mc.data_idx < 128) s_mc.data[s_mc.data_idx++] = b;
        mc_step(s_mc.data_idx >= 128 ? 15 : 14, 0x00, true);
        return;
    case 15:
        // The field changes its meaning here: from now on it holds the end status, which state 18
        // sends. Since the flush happens within this byte, the status is settled before the guest
        // asks for it.
        s_mc.checksum = mc_write_status(b);
        mc_step(16, 0x00, true);
        return;
    case 16: mc_step(17, 0x5C, true); return;
    case 17: mc_step(18, 0x5D, true); return;
    case 18:
        s_mc.flag = 0x00;
        mc_step(0, s_mc.checksum, false);
        s_txn_close_pending = 1;
        return;
    case 19: mc_step(20, 0x04, true); return;
    case 20: mc_step(21, 0x00, true); return;
    case 21: mc_step(22, 0x00, true); return;
    case 22:
        mc_step(0, 0x80, false);
        s_txn_close_pending = 1;
        return;
    default:
        mc_step(0, 0xFF, false);
        s_txn_close_pending = 6;
        return;
    }
}

// Looks at the counted-down interrupt alone. Shifts and /ACKs are covered by g_sio_timing_active,
// so a caller that wants to skip all work needs both.
bool sio_tick_is_idle(void) { return !s_port.irq_pending; }

// The saved slots count as well, because a transaction parked by a pad exchange is unfinished
// although the live state is 0.
bool sio_card_protocol_active(void)
{
    return s_mc.state != 0 || s_mc_slots[0].state != 0 || s_mc_slots[1].state != 0;
}

// Reports true while a card transaction is making progress. Each new byte changes the trace
// sequence and restarts the wait, so a long transfer may hold for any length of time, whereas one
// that stalls is released after SIO_CARD_HOLD_MAX_CYCLES.
bool sio_hold_present_for_card(void)
{
    if (!sio_card_protocol_active()) {
        s_hold_armed = false;
        return false;
    }
    const uint64_t now = core_now();
    if (!s_hold_armed || s_hold_seq != s_trace_seq) {
        s_hold_armed = true;
        s_hold_cycle = now;
        s_hold_seq = s_trace_seq;
        return true;
    }
    return now - s_hold_cycle < SIO_CARD_HOLD_MAX_CYCLES;
}

// Records the edges of the serial interrupt's mask bit: kind 2 when it becomes enabled, kind 3
// when it is masked. Writes that leave bit 0x80 as it was are ignored.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask)
{
    if (!(old_mask & 0x80) && (new_mask & 0x80)) handoff_record(2, 0);
    else if ((old_mask & 0x80) && !(new_mask & 0x80)) handoff_record(3, 0);
}

uint32_t sio_get_seq(void) { return s_trace_seq; }

//---- registers -----------------------------------------------------------------------------
static void sio_access_prologue(void)
{
    // Register accesses drive the debug server's poll, one in 1024, so a guest spinning on STAT
    // stays reachable without paying for a poll on each read.
    if ((++s_debug_poll_counter & 1023u) == 0) diag_debug_poll();
}

// Counts how a byte ended in one of three rows, chosen by the device active after it: 0 none, 1
// pad, 2 card. The three counters below exclude one another and add up to total.
static void arm_audit(int which, bool acked, bool irq_en, uint16_t stat_before)
{
    SioArmAuditRecord& a = s_arm_audit[which];
    ++a.total;
    if (acked && irq_en) ++a.acked_irq;
    else if (!acked) ++a.not_acked;
    else ++a.acked_no_irq_enable;
    a.last_ctrl = s_port.ctrl;
    a.stat_before = stat_before;
    a.stat_after = s_port.stat;
    a.countdown = static_cast<uint32_t>(s_port.irq_countdown);
}

void sio_card_arm_audit_record(int which, int acked, int irq_enabled, uint16_t ctrl, uint16_t stat_before,
                               uint16_t stat_after, uint32_t countdown)
{
    if (which < 0 || which > 2) return;
    SioArmAuditRecord& a = s_arm_audit[which];
    ++a.total;
    if (acked && irq_enabled) ++a.acked_irq;
    else if (!acked) ++a.not_acked;
    else ++a.acked_no_irq_enable;
    a.last_ctrl = ctrl;
    a.stat_before = stat_before;
    a.stat_after = stat_after;
    a.countdown = countdown;
}

// A write to the data register. The byte is handled at once in synchronous mode, starts a shift
// when the wire is free, waits in the single buffer when one is running, or is dropped when the
// buffer is taken too.
static void sio_transmit(uint8_t b)
{
    ++s_tx_writes;
    s_port.tx = b;
    s_last_ctrl_on_tx = s_port.ctrl;
    // Arming comes before the record below, so the 0x81 that arms the log is also its first entry.
    if (b == 0x81 && (s_port.ctrl & SIO_CTRL_SELECT)) handoff_arm();
    if (b == 0x81 || b == 0x52 || b == 0x53 || b == 0x57) handoff_record(4, b);
    // With the transmitter off the byte goes nowhere: no device sees it and the timers stay as
    // they are. It counts as a write and as gated.
    if (!(s_port.ctrl & SIO_CTRL_TX_ENABLE)) {
        ++s_tx_gated;
        return;
    }
    // Applies to pad traffic alone. An exchange that belongs to the card keeps its byte pacing,
    // and a byte counts as pad traffic when the pad is active, when it is the address 0x01, or
    // when the pad already owns the bus.
    if (sync_rx_mode() && s_port.active_device != 2 &&
        (s_port.active_device == 1 || b == 0x01 || s_port.bus_owner == 2)) {
        const uint16_t stat_before = s_port.stat;
        // Nothing of an earlier paced byte may fire after this one has been handled, so the timers
        // are emptied first.
        pacing_clear();
        s_port.bus_owner = 2;
        sio_process_byte(b);
        const bool acked = (s_port.stat & SIO_STAT_ACK) != 0;
        const bool irq_en = (s_port.ctrl & SIO_CTRL_ACK_IRQ_EN) != 0;
        if (acked && irq_en) {
            // The reply is ready but the transmit bits and the acknowledge are hidden until the
            // shorter synchronous delay has run. The guest thus has time to return to its wait
            // before the interrupt arrives.
            s_port.stat &= static_cast<uint16_t>(~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK));
            s_port.pending_ack = 1;
            s_port.ack_remaining = SIO_SYNC_ACK_CYCLES;
            s_port.pending_ack_irq_en = 1;
            s_port.irq_source = s_port.active_device == 2 ? 1 : 2;
            s_port.irq_slot = static_cast<uint8_t>(s_port.selected_slot);
            s_port.irq_delay = static_cast<uint8_t>(SIO_ACK_DELAY_CYCLES);
            s_port.irq_card_state = static_cast<uint8_t>(s_mc.state);
            s_port.irq_byte_seq = s_trace_seq;
            g_sio_timing_active = 1;
        } else {
            s_port.stat |= 5;
        }
        arm_audit(s_port.active_device == 1 ? 1 : s_port.active_device == 2 ? 2 : 0, acked, irq_en, stat_before);
        return;
    }
    // The first byte since select decides the owner; later ones, dropped ones included, just
    // advance the index.
    if (s_port.bus_byte_index == 0) s_port.bus_owner = b == 0x81 ? 1 : b == 0x01 ? 2 : 3;
    ++s_port.bus_byte_index;
    // Latched per byte, because the guest may rewrite CTRL long before this byte's /ACK is due.
    const int32_t irq_en = (s_port.ctrl & SIO_CTRL_ACK_IRQ_EN) ? 1 : 0;
    if (!s_port.shift_active) {
        s_port.stat &= static_cast<uint16_t>(~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE));
        shift_start(b, irq_en);
    } else if (!s_port.tx_buffered) {
        s_port.tx_buffered = 1;
        s_port.tx_buffer = b;
        s_port.tx_buffer_ack_irq_en = irq_en;
        // One transmit bit alone is cleared here; the other was cleared when the running shift
        // started.
        s_port.stat &= static_cast<uint16_t>(~SIO_STAT_TX_DONE);
        ++s_buffered;
    } else {
        // There is room for one byte on the wire and one waiting, so a third write before the
        // shift ends is lost.
        ++s_dropped_full;
    }
}

// The exchange ends: select released.
static void sio_exchange_end(void)
{
    // The record is closed while s_mc.state still tells where the transaction stopped. The flag
    // goes back to its slot because the next card exchange reloads the live copy from there and
    // would otherwise bring back the old flag.
    if (s_port.active_device == 2) {
        txn_close(6);
        s_mc_slots[s_mc_slot & 1].flag = s_mc.flag;
    }
    s_port.stat |= 5;
    // Releasing select ends unfinished transactions in both slots, so the next exchange starts at
    // its first byte. Sector data and flags survive.
    mc_proto_clear_keep_data(s_mc);
    mc_proto_clear_keep_data(s_mc_slots[0]);
    mc_proto_clear_keep_data(s_mc_slots[1]);
    pad_exchange_idle();
    s_port.active_device = 0;
    pacing_clear();
    bus_clear();
}

static void sio_port_reset(uint16_t written)
{
    // Counted before the protocol is cleared below, with the state it was in and the CTRL value
    // that caused the reset.
    if (s_mc.state != 0) {
        ++s_mc_abort_count;
        s_mc_abort_state = s_mc.state;
        s_mc_abort_ctrl = written;
    }
    txn_close(3);
    // The written value is not kept: after a reset CTRL reads 0, so select counts as released and
    // the next write with it set is a rising edge.
    s_port.ctrl = 0;
    s_port.mode = 0;
    s_port.baud = 0;
    s_port.stat = 5;
    pad_exchange_idle();
    mc_proto_clear_keep_data(s_mc);
    mc_proto_clear_keep_data(s_mc_slots[0]);
    mc_proto_clear_keep_data(s_mc_slots[1]);
    s_port.active_device = 0;
    s_port.irq_pending = 0;
    s_port.irq_countdown = 0;
    s_port.ack_visible_reads = 0;
    pacing_clear();
    bus_clear();
}

static void sio_write_ctrl(uint16_t v)
{
    // The edges below compare old and new value, so the old one has to be taken before CTRL is
    // replaced.
    const uint16_t old = s_port.ctrl;
    s_port.ctrl = v;
    // Clears the acknowledge and the interrupt flag whatever else the write does. The read count
    // is cleared with them, or a later read would count down for a bit that is gone.
    if (v & SIO_CTRL_ACKNOWLEDGE) {
        s_port.stat &= static_cast<uint16_t>(~(SIO_STAT_ACK | SIO_STAT_IRQ));
        s_port.ack_visible_reads = 0;
    }
    if (v & SIO_CTRL_RESET) {
        sio_port_reset(v);
        return;
    }
    // Turning the transmitter off in mid-flight cancels what has not arrived. The device did not
    // see the cancelled byte, so its protocol state needs no repair; a waiting /ACK is lost along
    // with its interrupt.
    if ((old & SIO_CTRL_TX_ENABLE) && !(v & SIO_CTRL_TX_ENABLE) &&
        (s_port.shift_active || s_port.tx_buffered || s_port.pending_ack)) {
        pacing_clear();
        s_port.stat |= 5;
        if (!(v & SIO_CTRL_SELECT)) bus_clear();
    }
    // On the rising edge the bus has no owner, so the next byte written decides it. On the falling
    // edge the whole exchange is ended.
    if (!(old & SIO_CTRL_SELECT) && (v & SIO_CTRL_SELECT)) bus_clear();
    if ((old & SIO_CTRL_SELECT) && !(v & SIO_CTRL_SELECT)) sio_exchange_end();
}

uint32_t sio_read(uint32_t address)
{
    sio_access_prologue();
    // Stepped before the register is read, so the access that brings the countdown to 0 already
    // returns the new status. In sio_write the step comes after the write.
    sio_irq_step();
    switch (address) {
    case SIO_REG_DATA:
        // There is one receive byte and no queue: reading again returns the same value, and the
        // next finished byte replaces it whether or not it was read.
        s_port.stat &= static_cast<uint16_t>(~SIO_STAT_RX_READY);
        if (s_mc.state >= 10 && s_mc.state <= 12) diag_card_data_arm(s_port.rx, s_mc.state, s_mc.data_idx, s_mc_slot);
        return s_port.rx;
    case SIO_REG_STAT: {
        // The value is taken before the count goes down, so the read that uses up the last visible
        // one still returns the bit set.
        const uint16_t v = s_port.stat;
        if (s_port.ack_visible_reads > 0 && --s_port.ack_visible_reads == 0)
            s_port.stat &= static_cast<uint16_t>(~SIO_STAT_ACK);
        return v;
    }
    case SIO_REG_MODE: return s_port.mode;
    case SIO_REG_CTRL: return s_port.ctrl;
    case SIO_REG_BAUD: return s_port.baud;
    default: return 0;
    }
}

void sio_write(uint32_t address, uint32_t value)
{
    diag_log_sio_write(address, value, 4);
    sio_access_prologue();
    switch (address) {
    case SIO_REG_DATA: sio_transmit(static_cast<uint8_t>(value)); break;
    case SIO_REG_MODE: s_port.mode = static_cast<uint16_t>(value); break;
    case SIO_REG_CTRL: sio_write_ctrl(static_cast<uint16_t>(value)); break;
    case SIO_REG_BAUD: s_port.baud = static_cast<uint16_t>(value); break;
    default: break;
    }
    sio_irq_step();
}

// A status read changes nothing but the poll counter while no interrupt is
// counted down by accesses and no acknowledge is shown for a number of
// reads; its value then moves at the pacer's next shift end or acknowledge,
// or, with the pacer idle, at a guest store only. With the debug server
// listening, its polls keep their places among the reads.
uint64_t sio_read_stable_until(uint32_t address, uint64_t synced)
{
    // 0 means the read must be carried out, since it would change something itself or has to keep
    // its place among the debug polls.
    if (address != SIO_REG_STAT || s_port.irq_pending || s_port.ack_visible_reads > 0 || diag_debug_listening())
        return 0;
    // No timer is running, so no cycle count can change the status; UINT64_MAX stands for that.
    if (!g_sio_timing_active) return UINT64_MAX;
    uint64_t until = UINT64_MAX;
    // The timers count from synced, the cycle up to which the port has been advanced. With synced
    // at 1000, a shift with 300 left and an /ACK with 120 left, the status is stable until 1120.
    auto at = [&until, synced](int32_t remaining) {
        const uint64_t c = synced + static_cast<uint64_t>(remaining > 0 ? remaining : 0);
        if (c < until) until = c;
    };
    if (s_port.shift_active) at(s_port.shift_remaining);
    if (s_port.pending_ack) at(s_port.ack_remaining);
    return until;
}

void sio_reads_skipped(uint32_t address, uint64_t n)
{
    if (address != SIO_REG_STAT || n == 0) return;
    // Gives the poll counter the n reads that were not carried out. From 1000, 30 reads lead to
    // 1030 and cross 1024, so one poll is made; from 0, 30 reads make none. The test for n >= 1024
    // covers jumps whose sum wraps, and a long jump still makes a single poll.
    const uint32_t before = s_debug_poll_counter;
    s_debug_poll_counter = static_cast<uint32_t>(before + n);
    if ((before & ~1023u) != (s_debug_poll_counter & ~1023u) || n >= 1024) diag_debug_poll();
}

uint16_t sio_peek_stat(void) { return s_port.stat; }
uint16_t sio_peek_ctrl(void) { return s_port.ctrl; }
uint8_t  sio_peek_rx_data(void) { return s_port.rx; }
int32_t  sio_peek_ack_visible_reads(void) { return s_port.ack_visible_reads; }

//---- pad setters ------------------------------------------------------------------------------
static void pad_store_sticks(uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    s_pad.stick[0] = lx;
    s_pad.stick[1] = ly;
    s_pad.stick[2] = rx;
    s_pad.stick[3] = ry;
}

void sio_set_pad_state_slot(int port, uint16_t buttons)
{
    if (port == 0) s_pad.buttons = buttons;
}

void sio_set_pad_state(uint16_t buttons) { s_pad.buttons = buttons; }

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    if (port == 0) pad_store_sticks(lx, ly, rx, ry);
}

void sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l)
{
    if (port != 0) return;
    s_pad.negcon[0] = i;
    s_pad.negcon[1] = ii;
    s_pad.negcon[2] = l;
}

// Takes effect at once, regardless of lock and configuration mode, and cancels a waiting request.
// sio_request_pad_type is the way that respects what the guest has set.
void sio_set_pad_type(int port, uint8_t type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    if (port != 0) return;
    if (type > SIO_PAD_NEGCON) type = SIO_PAD_DIGITAL;
    pad_change_type(type);
    // The JogCon's motor depends on configuration commands, so choosing it also turns that
    // capability on.
    if (type == SIO_PAD_JOGCON) s_pad.supports_config = 1;
    s_pad.type_req = 0xFF;
    pad_store_sticks(lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    if (port != 0) return;
    pad_change_type(analog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL);
    s_pad.type_req = 0xFF;
    pad_store_sticks(lx, ly, rx, ry);
}

void sio_request_pad_type(int port, uint8_t type)
{
    if (port != 0) return;
    if (type > SIO_PAD_NEGCON) type = SIO_PAD_DIGITAL;
    // Asking for the type already in force cancels an earlier request that has not been taken up
    // yet.
    s_pad.type_req = type == s_pad.type ? 0xFF : type;
    if (type == SIO_PAD_JOGCON) s_pad.supports_config = 1;
}

void sio_set_pad_connected(int port, int connected)
{
    if (port != 0) return;
    s_pad.connected = connected ? 1 : 0;
    // The guest cannot switch the motors off on a pad that is gone, so unplugging does it and the
    // host does not keep them running.
    if (!connected) {
        pad_motors_off();
        s_pad.jog_cmd = 0;
        s_pad.jog_strength = 0;
    }
}

void sio_connect_pad(int port) { sio_set_pad_connected(port, 1); }

void sio_set_pad_config_capable(int port, int capable)
{
    if (port != 0) return;
    s_pad.supports_config = capable ? 1 : 0;
    // Without the capability the command that leaves configuration mode is refused, so the pad is
    // taken out of it here.
    if (!capable) {
        s_pad.in_config = 0;
        pad_motors_off();
    }
}

void sio_set_legacy_cfg(int legacy)
{
    g_pad_legacy_cfg = legacy ? 1 : 0;
    // In legacy mode 0x43 no longer changes the mode. A pad left in configuration would keep
    // answering with id 0xF3 and have no way out.
    s_pad.in_config = 0;
}

int sio_get_legacy_cfg(void) { return g_pad_legacy_cfg; }

// Reports the motors for the host. Port 2 and an unplugged pad read as 0, and either pointer may
// be null; the small motor's value is also the return value.
uint8_t sio_get_pad_rumble(int port, uint8_t* small_out, uint8_t* large_out)
{
    const bool on = port == 0 && (s_pad.connected & 1);
    const uint8_t s = on ? s_pad.rumble_small : 0;
    if (small_out) *small_out = s;
    if (large_out) *large_out = on ? s_pad.rumble_large : 0;
    return s;
}

// As for the rumble motors, but also 0 for any other pad type, so a jog command left from earlier
// does not reach a different controller.
uint8_t sio_get_pad_jogcon_motor(int port, uint8_t* command_out, uint8_t* strength_out)
{
    const bool on = port == 0 && (s_pad.connected & 1) && s_pad.type == SIO_PAD_JOGCON;
    const uint8_t c = on ? s_pad.jog_cmd : 0;
    if (command_out) *command_out = c;
    if (strength_out) *strength_out = on ? s_pad.jog_strength : 0;
    return c;
}

uint16_t sio_get_pad_buttons(void) { return s_pad.buttons; }
// Buttons are active low, so 0xFFFF reports a port without a pad as nothing pressed.
uint16_t sio_get_pad_buttons_slot(int port) { return port == 0 ? s_pad.buttons : 0xFFFF; }
int      sio_get_pad_connected(int port) { return port == 0 ? (s_pad.connected & 1) : 0; }
uint8_t  sio_get_pad_analog(int port) { return port == 0 ? s_pad.type : 0; }
int      sio_get_pad_mode_locked(int port) { return port == 0 ? s_pad.locked : 0; }

void sio_get_pad_sticks(int port, uint8_t out[4])
{
    if (out == nullptr) return;
    if (port == 0) std::memcpy(out, s_pad.stick, 4);
    else std::memset(out, 0x80, 4);
}

void sio_get_pad_negcon(int port, uint8_t* i, uint8_t* ii, uint8_t* l)
{
    if (i) *i = port == 0 ? s_pad.negcon[0] : 0;
    if (ii) *ii = port == 0 ? s_pad.negcon[1] : 0;
    if (l) *l = port == 0 ? s_pad.negcon[2] : 0;
}

void sio_netplay_canonicalize_session_pads(void)
{
    // Ends a pad exchange in progress and gives the pad one fixed setting whatever the player used
    // before: connected, digital, unlocked, centred and with its motors off. Card state and byte
    // timers are left alone.
    pad_exchange_idle();
    std::memset(s_pad.resp, 0, sizeof s_pad.resp);
    s_port.selected_slot = 0;
    s_pad.active_logical = 0;
    // A card that owns the exchange keeps it. If the pad had it, the next byte is routed anew.
    if (s_port.active_device == 1) s_port.active_device = 0;
    s_pad.connected = 1;
    s_pad.type = SIO_PAD_DIGITAL;
    s_pad.type_req = 0xFF;
    std::memset(s_pad.stick, 0x80, sizeof s_pad.stick);
    s_pad.buttons = 0xFFFF;
    s_pad.supports_config = 1;
    s_pad.in_config = 0;
    s_pad.locked = 0;
    s_pad.analog_device = SIO_PAD_ANALOG;
    std::memset(s_pad.rumble_map, 0xFF, sizeof s_pad.rumble_map);
    pad_motors_off();
    s_pad.jog_cmd = 0;
    s_pad.jog_strength = 0;
    s_pad.jog_last = 0;
}

// No multitap is emulated: the setters ignore their arguments and the getters report none. The
// analog option is merely remembered and returned.
void sio_set_multitap(int) {}
void sio_set_multitap_port(int, int) {}
int  sio_get_multitap(void) { return 0; }
int  sio_get_multitap_port(int) { return 0; }
int  sio_pad_on_multitap(int) { return 0; }
void sio_set_multitap_analog(int on) { s_multitap_analog = on ? 1 : 0; }
int  sio_get_multitap_analog(void) { return s_multitap_analog; }

//---- snapshot ----------------------------------------------------------------------------------
namespace {

// Everything the payload carries, decoded; reads fill a copy of this and
// commit it only after every check passed (6).
struct SioSnap {
    // Whole structures are kept, including fields the payload does not carry, so a commit is a
    // plain copy of each one.
    SioPort  port;
    SioPad   pad;
    McProto  mc;
    uint32_t mc_slot;
    McProto  slots[2];
    int32_t  timing_active;
};

}  // namespace

// Byte offsets at which the sections end. Registers take 10 bytes, the pad 24 more, the card 433
// for its three protocol copies plus 4 for the active device, which gives 471, and the other
// pacing fields 58, which gives 529. They have to follow any change in snap_put.
static constexpr uint32_t SIO_SNAP_END_REGS = 10, SIO_SNAP_END_PAD = 34, SIO_SNAP_END_CARD = 471,
                          SIO_SNAP_END_PACING = 529;

static bool snap_put_proto(PstWriter* w, const McProto& m)
{
    // The same order as snap_get_proto, 143 bytes per slot.
    return pst_w_u32(w, static_cast<uint32_t>(m.state)) && pst_w_u8(w, m.cmd) && pst_w_u16(w, m.sector) &&
           pst_w_u8(w, m.msb) && pst_w_u8(w, m.lsb) && pst_w_bytes(w, m.data, sizeof m.data) &&
           pst_w_u32(w, static_cast<uint32_t>(m.data_idx)) && pst_w_u8(w, m.checksum) && pst_w_u8(w, m.flag);
}

static bool snap_put(PstWriter* w, const SioSnap& s)
{
    const SioPort& p = s.port;
    const SioPad& d = s.pad;
    const auto u32 = [w](int32_t v) { return pst_w_u32(w, static_cast<uint32_t>(v)); };
    // This order is the format, and snap_get has to read the same one. Newer fields stand at the
    // end, so older payloads are plain prefixes of this one: 537 bytes up to the interrupt
    // bookkeeping, then 545 with map and motors, 547 with the jog fields and 549 with lock and
    // analog type.
    return pst_w_u8(w, p.tx) && pst_w_u8(w, p.rx) && pst_w_u16(w, p.stat) && pst_w_u16(w, p.mode) &&
           pst_w_u16(w, p.ctrl) && pst_w_u16(w, p.baud) &&
           // pad exchange
           pst_w_u8(w, d.type) && pst_w_u8(w, d.connected) && pst_w_u32(w, d.state) &&
           pst_w_u32(w, p.selected_slot) && pst_w_bytes(w, d.resp, 8) && pst_w_u8(w, d.len) &&
           pst_w_u8(w, d.idx) && pst_w_u8(w, d.cmd) && pst_w_u8(w, d.in_config) &&
           pst_w_u16(w, d.type_req == 0xFF ? 0xFFFF : d.type_req) &&
           // card protocol
           u32(s.mc.state) && pst_w_u32(w, s.mc_slot) && pst_w_u8(w, s.mc.cmd) && pst_w_u16(w, s.mc.sector) &&
           pst_w_u8(w, s.mc.msb) && pst_w_u8(w, s.mc.lsb) && pst_w_bytes(w, s.mc.data, sizeof s.mc.data) &&
           u32(s.mc.data_idx) && pst_w_u8(w, s.mc.checksum) && pst_w_u8(w, s.mc.flag) &&
           snap_put_proto(w, s.slots[0]) && snap_put_proto(w, s.slots[1]) &&
           // pacing
           u32(p.active_device) && u32(s.timing_active) && u32(p.shift_active) && pst_w_u8(w, p.shift_byte) &&
           u32(p.shift_remaining) && u32(p.tx_buffered) && pst_w_u8(w, p.tx_buffer) && u32(p.shift_ack_irq_en) &&
           u32(p.tx_buffer_ack_irq_en) && u32(p.pending_ack) && u32(p.ack_remaining) &&
           u32(p.pending_ack_irq_en) && u32(p.bus_owner) && pst_w_u32(w, p.bus_byte_index) &&
           u32(p.irq_pending) && u32(p.irq_countdown) && u32(p.ack_visible_reads) &&
           // interrupt bookkeeping, motors, mode
           pst_w_u8(w, p.irq_source) && pst_w_u8(w, p.irq_slot) && pst_w_u8(w, p.irq_delay) &&
           pst_w_u8(w, p.irq_card_state) && pst_w_u32(w, p.irq_byte_seq) &&
           pst_w_bytes(w, d.rumble_map, 6) && pst_w_u8(w, d.rumble_small) && pst_w_u8(w, d.rumble_large) &&
           pst_w_u8(w, static_cast<uint8_t>(d.jog_last)) && pst_w_u8(w, d.jog_cmd) && pst_w_u8(w, d.locked) &&
           pst_w_u8(w, d.analog_device);
}

static SioSnap snap_current(void)
{
    SioSnap s;
    s.port = s_port;
    s.pad = s_pad;
    s.mc = s_mc;
    s.mc_slot = s_mc_slot;
    s.slots[0] = s_mc_slots[0];
    s.slots[1] = s_mc_slots[1];
    s.timing_active = g_sio_timing_active;
    return s;
}

uint32_t sio_snapshot_bytes(void)
{
    // Runs the real field list through a writer without a buffer and returns its count, so the
    // size comes from the same code that writes.
    PstWriter w = pst_writer(nullptr, 0);
    snap_put(&w, snap_current());
    return static_cast<uint32_t>(w.count);
}

void sio_snapshot_write(uint8_t* dst)
{
    if (dst == nullptr) return;
    PstWriter w = pst_writer(dst, SIO_SNAPSHOT_BYTES);
    snap_put(&w, snap_current());
}

static bool snap_length_ok(uint32_t length)
{
    // The four lengths are the current format and its three shorter forms. A length in between
    // would end inside a group of fields.
    return length == 549 || length == 547 || length == 545 || length == 537;
}


static bool snap_get_i32(PstReader* r, int32_t* v)
{
    uint32_t u;
    if (!pst_r_u32(r, &u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
}

static bool snap_get_proto(PstReader* r, McProto* m)
{
    return snap_get_i32(r, &m->state) && pst_r_u8(r, &m->cmd) && pst_r_u16(r, &m->sector) && pst_r_u8(r, &m->msb) &&
           pst_r_u8(r, &m->lsb) && pst_r_bytes(r, m->data, sizeof m->data) && snap_get_i32(r, &m->data_idx) &&
           pst_r_u8(r, &m->checksum) && pst_r_u8(r, &m->flag);
}

// Decodes a payload of a validated length into s (which starts as a copy of
// the live state, so unsaved fields keep their values).
static bool snap_get(PstReader* r, uint32_t length, SioSnap* s)
{
    SioPort& p = s->port;
    SioPad& d = s->pad;
    uint16_t type_req = 0;
    if (!(pst_r_u8(r, &p.tx) && pst_r_u8(r, &p.rx) && pst_r_u16(r, &p.stat) && pst_r_u16(r, &p.mode) &&
          pst_r_u16(r, &p.ctrl) && pst_r_u16(r, &p.baud) && pst_r_u8(r, &d.type) && pst_r_u8(r, &d.connected) &&
          pst_r_u32(r, &d.state) && pst_r_u32(r, &p.selected_slot) && pst_r_bytes(r, d.resp, 8) &&
          pst_r_u8(r, &d.len) && pst_r_u8(r, &d.idx) && pst_r_u8(r, &d.cmd) && pst_r_u8(r, &d.in_config) &&
          pst_r_u16(r, &type_req)))
        return false;
    // The payload stores the request in 16 bits with 0xFFFF for none, while the pad uses 0xFF.
    // Values above one byte become 0xFE for the moment and are refused by the next line.
    d.type_req = type_req == 0xFFFF ? 0xFF : static_cast<uint8_t>(type_req > 0xFF ? 0xFE : type_req);
    if (type_req != 0xFFFF && type_req > SIO_PAD_NEGCON) return false;
    if (!(snap_get_i32(r, &s->mc.state) && pst_r_u32(r, &s->mc_slot) && pst_r_u8(r, &s->mc.cmd) &&
          pst_r_u16(r, &s->mc.sector) && pst_r_u8(r, &s->mc.msb) && pst_r_u8(r, &s->mc.lsb) &&
          pst_r_bytes(r, s->mc.data, sizeof s->mc.data) && snap_get_i32(r, &s->mc.data_idx) &&
          pst_r_u8(r, &s->mc.checksum) && pst_r_u8(r, &s->mc.flag) && snap_get_proto(r, &s->slots[0]) &&
          snap_get_proto(r, &s->slots[1])))
        return false;
    if (!(snap_get_i32(r, &p.active_device) && snap_get_i32(r, &s->timing_active) &&
          snap_get_i32(r, &p.shift_active) && pst_r_u8(r, &p.shift_byte) && snap_get_i32(r, &p.shift_remaining) &&
          snap_get_i32(r, &p.tx_buffered) && pst_r_u8(r, &p.tx_buffer) && snap_get_i32(r, &p.shift_ack_irq_en) &&
          snap_get_i32(r, &p.tx_buffer_ack_irq_en) && snap_get_i32(r, &p.pending_ack) &&
          snap_get_i32(r, &p.ack_remaining) && snap_get_i32(r, &p.pending_ack_irq_en) &&
          snap_get_i32(r, &p.bus_owner) && pst_r_u32(r, &p.bus_byte_index) && snap_get_i32(r, &p.irq_pending) &&
          snap_get_i32(r, &p.irq_countdown) && snap_get_i32(r, &p.ack_visible_reads) &&
          pst_r_u8(r, &p.irq_source) && pst_r_u8(r, &p.irq_slot) && pst_r_u8(r, &p.irq_delay) &&
          pst_r_u8(r, &p.irq_card_state) && pst_r_u32(r, &p.irq_byte_seq)))
        return false;
    // The groups below exist from certain lengths on. For shorter payloads the fields keep the
    // live values here, and sio_snapshot_read then replaces them with defaults.
    if (length >= 545) {
        uint8_t jog_last = 0;
        if (!(pst_r_bytes(r, d.rumble_map, 6) && pst_r_u8(r, &d.rumble_small) && pst_r_u8(r, &d.rumble_large)))
            return false;
        if (length >= 547) {
            if (!(pst_r_u8(r, &jog_last) && pst_r_u8(r, &d.jog_cmd))) return false;
            d.jog_last = static_cast<int8_t>(jog_last);
        }
        if (length >= 549 && !(pst_r_u8(r, &d.locked) && pst_r_u8(r, &d.analog_device))) return false;
    }
    // Bytes left over mean that length and fields do not match, so the payload is refused rather
    // than cut.
    return pst_r_remaining(r) == 0;
}

static bool bool32(int32_t v) { return v == 0 || v == 1; }

static bool proto_ok(const McProto& m)
{
    // An index of 128 is accepted because the protocol rests there between the last data byte and
    // the checksum.
    return m.state >= 0 && m.state <= SIO_MC_STATE_MAX && m.data_idx >= 0 && m.data_idx <= 128;
}

// Every index and state the protocol later uses must be in range: null, or
// the rule the payload broke.
static const char* snap_check(const SioSnap& s)
{
    const SioPort& p = s.port;
    const SioPad& d = s.pad;
    if (d.type > SIO_PAD_NEGCON || d.connected > 1 || d.state > 2 || d.in_config > 1)
        return "pad type, connection, state or configuration mode out of range";
    // pad_process_byte stops at 8, so an index up to 8 can be resumed.
    if (d.len <= 8 && d.idx > 8) return "pad reply index past its 8 bytes";
    if (p.active_device < 0 || p.active_device > 2) return "active device, want 0..2";
    // 0xFFFFFFFF means no port has been addressed yet. With a device active it would be used as an
    // index, so it is accepted for an idle port alone.
    if (p.selected_slot > 1 && !(p.selected_slot == 0xFFFFFFFFu && p.active_device == 0))
        return "selected slot, want 0 or 1 (none only while no device is active)";
    if (s.mc_slot > 1 || !proto_ok(s.mc) || !proto_ok(s.slots[0]) || !proto_ok(s.slots[1]))
        return "memory card slot, protocol state or data index out of range";
    if (!bool32(s.timing_active) || !bool32(p.shift_active) || !bool32(p.tx_buffered) ||
        !bool32(p.shift_ack_irq_en) || !bool32(p.tx_buffer_ack_irq_en) || !bool32(p.pending_ack) ||
        !bool32(p.pending_ack_irq_en) || !bool32(p.irq_pending))
        return "a port flag other than 0 or 1";
    // Out of range values here would not index anything but would mean nothing to the code that
    // compares them.
    if (p.bus_owner < 0 || p.bus_owner > 3) return "bus owner, want 0..3";
    if (p.ack_visible_reads < 0 || p.ack_visible_reads > 2) return "/ACK visible reads, want 0..2";
    if (p.irq_source > 2) return "interrupt source, want 0..2";
    // The two wire timers count down from one byte's time and the longest
    // /ACK delay: a longer wait was never started by this port.
    if (p.shift_active && (p.shift_remaining < 0 || p.shift_remaining > SIO_BYTE_CYCLES))
        return "byte shift wait longer than one byte's time";
    const int32_t ack_max = SIO_SYNC_ACK_CYCLES > SIO_ACK_DELAY_CYCLES ? SIO_SYNC_ACK_CYCLES : SIO_ACK_DELAY_CYCLES;
    if (p.pending_ack && (p.ack_remaining < 0 || p.ack_remaining > ack_max)) return "/ACK wait longer than the longest /ACK delay";
    return nullptr;
}

// Decodes and checks a whole payload into s; false when any check fails.
static bool snap_parse(const uint8_t* data, uint32_t length, SioSnap* s, char* why = nullptr, size_t why_cap = 0)
{
    // Writes the broken rule for callers that passed a buffer and returns false, so each check can
    // return its result directly. snprintf cuts the text to the buffer and ends it with a zero.
    const auto refuse = [why, why_cap](const char* rule) {
        if (why != nullptr && why_cap > 0) std::snprintf(why, why_cap, "%s", rule);
        return false;
    };
    if (data == nullptr || !snap_length_ok(length)) return refuse("length, want 537, 545, 547 or 549");
    *s = snap_current();
    PstReader r = pst_reader(data, length);
    if (!snap_get(&r, length, s)) return refuse("pad type request out of range or bytes past the last field");
    SioPad& d = s->pad;
    // Done before snap_check, whose index rule expects an exchange that has already been dropped.
    // The guest sees an exchange that ended early, and the rest of the payload stays usable.
    if (d.len > 8) {                          // a reply longer than the buffer: drop the exchange
        d.state = 0;
        d.len = 0;
        d.idx = 0;
        d.cmd = 0;
    }
    const char* broken = snap_check(*s);
    return broken == nullptr || refuse(broken);
}

bool sio_snapshot_validate(const uint8_t* data, uint32_t length, char* why, size_t why_cap)
{
    // Parses into a local and throws it away, so the live port is unchanged. It applies the same
    // checks as sio_snapshot_read, which therefore accepts what passed here.
    SioSnap s;
    return snap_parse(data, length, &s, why, why_cap);
}

bool sio_snapshot_read(const uint8_t* data, uint32_t length)
{
    SioSnap s;
    if (!snap_parse(data, length, &s)) return false;
    SioPad& d = s.pad;
    // Not in the payload but implied by the selected slot: 0 or 1 is the port addressed, and -1
    // stands for none.
    d.active_logical = s.port.selected_slot <= 1 ? static_cast<int32_t>(s.port.selected_slot) : -1;
    // The shortest form has no motor map. The default sends parameter 0 of a read to the small
    // motor and parameter 1 to the large one, so rumble works without the guest mapping it again.
    if (length == 537) {
        const uint8_t map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(d.rumble_map, map, 6);
        d.rumble_small = d.rumble_large = 0;
        d.jog_cmd = d.jog_strength = 0;
        d.jog_last = 0;
    } else if (length == 545) {
        d.jog_last = 0;
        d.jog_cmd = 0;
    }
    // Forms without lock and analog type start unlocked and take the analog type from the pad
    // type, so a JogCon still returns as one after digital mode.
    if (length < 549) {
        d.locked = 0;
        d.analog_device = d.type == SIO_PAD_JOGCON ? SIO_PAD_JOGCON : SIO_PAD_ANALOG;
    } else {
        d.locked = d.locked ? 1 : 0;
        // Any value but the JogCon's becomes plain analog, since this field is later used as a pad
        // type.
        if (d.analog_device != SIO_PAD_JOGCON) d.analog_device = SIO_PAD_ANALOG;
    }
    // Nothing before this point has changed the live state, so a refused payload leaves the
    // running port as it was. From here on no step can fail.
    s_port = s.port;
    s_pad = s.pad;
    s_mc = s.mc;
    s_mc_slot = s.mc_slot;
    s_mc_slots[0] = s.slots[0];
    s_mc_slots[1] = s.slots[1];
    g_sio_timing_active = s.timing_active;
    // The sequence continues from the byte that armed the last /ACK in the snapshot, so the
    // progress counter follows the restored state. The rings keep their records.
    s_trace_seq = s.port.irq_byte_seq;
    return true;
}

void sio_snapshot_section_ends(uint32_t out[5])
{
    if (out == nullptr) return;
    out[0] = SIO_SNAP_END_REGS;
    out[1] = SIO_SNAP_END_PAD;
    out[2] = SIO_SNAP_END_CARD;
    out[3] = SIO_SNAP_END_PACING;
    out[4] = SIO_SNAPSHOT_BYTES;
}

//---- getters ----------------------------------------------------------------------------------------
uint32_t sio_get_trace(const SioByteTraceRecord** ring, uint32_t* next_index)
{
    // The ring is null until the first byte has been recorded. next_index is the entry written
    // next, which is also the oldest once the ring has wrapped; the return value is the latest
    // sequence number.
    if (ring) *ring = s_trace;
    if (next_index) *next_index = s_trace_next;
    return s_trace_seq;
}

uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* next_index)
{
    if (ring) *ring = s_irq_ring;
    if (next_index) *next_index = s_irq_next;
    return s_irq_seq;
}

uint32_t sio_get_card_txns(const SioCardTxnRecord** ring, uint32_t* next_index, int* open)
{
    // The return value counts transactions ever closed into the ring, so it may exceed the ring's
    // size. An open transaction is not in the ring; sio_get_card_txn_live returns it.
    if (ring) *ring = s_txn_ring;
    if (next_index) *next_index = s_txn_next;
    if (open) *open = s_txn_open ? 1 : 0;
    return s_txn_closed;
}

// The pointer refers to the record in use, which goes on changing with each byte, and it is null
// between transactions.
const SioCardTxnRecord* sio_get_card_txn_live(void) { return s_txn_open ? &s_txn_live : nullptr; }

const SioCardHandoffEvent* sio_get_card_handoff(uint32_t* next_index, uint32_t* count)
{
    // count runs on past the size of the array. Once it does, next_index marks the oldest entry.
    if (next_index) *next_index = s_handoff_count % sio_card_handoff_cap;
    if (count) *count = s_handoff_count;
    return s_handoff;
}

void sio_get_card_arm_audit(SioArmAuditRecord out[3])
{
    if (out) std::memcpy(out, s_arm_audit, sizeof s_arm_audit);
}

uint32_t sio_get_card_arm_countdown_after(void) { return s_arm_audit[2].countdown; }

uint64_t sio_get_mc_probe_count(void) { return s_mc_probe_count; }
uint64_t sio_get_mc_ack_count(void) { return s_mc_ack_count; }
uint64_t sio_get_mc_cmd_count(void) { return s_mc_cmd_count; }
uint64_t sio_get_mc_read_count(void) { return s_mc_read_count; }
uint64_t sio_get_mc_read_done(void) { return s_mc_read_done; }
uint64_t sio_get_mc_abort_count(void) { return s_mc_abort_count; }
uint32_t sio_get_mc_last_caller(void) { return s_mc_last_caller; }
int32_t  sio_get_mc_abort_state(void) { return s_mc_abort_state; }
uint16_t sio_get_mc_abort_ctrl(void) { return s_mc_abort_ctrl; }
int32_t  sio_get_mc_max_state(void) { return s_mc_max_state; }
uint64_t sio_get_tx_writes(void) { return s_tx_writes; }
uint64_t sio_get_tx_gated(void) { return s_tx_gated; }
uint16_t sio_get_last_ctrl_on_tx(void) { return s_last_ctrl_on_tx; }
uint64_t sio_get_advance_called(void) { return s_advance_called; }
uint64_t sio_get_advance_with_work(void) { return s_advance_with_work; }

void sio_get_pace_state(int64_t out[16])
{
    if (out == nullptr) return;
    // Callers read these values by position, so the order is fixed and the constant entries at 0,
    // 1, 11 and 15 have to stay. The 64 at index 1 is the step sio_tick_quantum uses.
    const int64_t v[16] = {1,
                           64,
                           s_port.shift_active,
                           s_port.shift_remaining,
                           s_port.tx_buffered,
                           s_port.pending_ack,
                           s_port.ack_remaining,
                           s_port.bus_owner,
                           static_cast<int64_t>(s_port.bus_byte_index),
                           static_cast<int64_t>(s_buffered),
                           static_cast<int64_t>(s_dropped_full),
                           0,
                           static_cast<int64_t>(s_promoted),
                           static_cast<int64_t>(s_promoted_card),
                           static_cast<int64_t>(s_pad_bytes_during_card_read),
                           0};
    std::memcpy(out, v, sizeof v);
}

void sio_get_freeze_diag(int* pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl, int* card_active)
{
    // Each pointer may be null, so a caller asks just for what it needs. Reading does not step the
    // countdown or use up a visible acknowledge, unlike a guest read of STAT.
    if (pending) *pending = psx_counter_read(s_port.irq_pending);
    if (countdown) *countdown = psx_counter_read(s_port.irq_countdown);
    if (stat) *stat = psx_counter_read(s_port.stat);
    if (ctrl) *ctrl = psx_counter_read(s_port.ctrl);
    if (card_active) *card_active = sio_card_protocol_active() ? 1 : 0;
}

void sio_get_burst_stats(uint8_t out[80])
{
    // No burst statistics are gathered; the buffer is zeroed so that the caller reads defined
    // values.
    if (out) std::memset(out, 0, 80);
}
