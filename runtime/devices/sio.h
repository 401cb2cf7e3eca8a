// sio.h - the serial port at 0x1F801040-0x1F80104F with the controller pad on
// port 1 and the memory cards on both ports.
//
// The guest selects a port, writes one byte at a time to the data register
// and each byte shifts out to the addressed device while its answer shifts in:
// 1,088 guest cycles per byte, an /ACK 170 cycles after an acknowledged byte,
// interrupt line 7 on /ACK when enabled. Exchanges starting with 0x01 belong
// to the pad, with 0x81 to the card of the selected port. The memory bus
// routes register accesses here (psx_devices.h); the guest clock steps the
// pacing through sio_advance. The host sets the pad's inputs and reads its
// motors through the setters below. Emulation thread only; times are guest
// CPU cycles.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_devices.h"

enum : uint32_t {
    SIO_REG_DATA = 0x1F801040,
    SIO_REG_STAT = 0x1F801044,
    SIO_REG_MODE = 0x1F801048,
    SIO_REG_CTRL = 0x1F80104A,
    SIO_REG_BAUD = 0x1F80104E,
};

// STAT bits.
enum : uint16_t {
    SIO_STAT_TX_READY = 1u << 0,
    SIO_STAT_RX_READY = 1u << 1,
    SIO_STAT_TX_DONE  = 1u << 2,
    SIO_STAT_ACK      = 1u << 7,   // /ACK level, visible for two STAT reads
    SIO_STAT_IRQ      = 1u << 9,
};

// CTRL bits.
enum : uint16_t {
    SIO_CTRL_TX_ENABLE  = 1u << 0,
    SIO_CTRL_SELECT     = 1u << 1,
    SIO_CTRL_ACKNOWLEDGE = 1u << 4,
    SIO_CTRL_RESET      = 1u << 6,
    SIO_CTRL_ACK_IRQ_EN = 1u << 12,
    SIO_CTRL_PORT2      = 1u << 13,
};

inline constexpr int32_t SIO_BYTE_CYCLES      = 1088;   // one byte on the wire
inline constexpr int32_t SIO_ACK_DELAY_CYCLES = 170;    // end of byte to /ACK
inline constexpr int32_t SIO_SYNC_ACK_CYCLES  = 1258;   // write to /ACK in synchronous pad mode

extern int32_t g_sio_timing_active;   // written here only: 1 while a byte, buffered byte or /ACK is in flight

//---- port ------------------------------------------------------------------------
void     sio_init(void);
void     sio_tick_quantum(void);                    // 64 cycles, then the counted-down interrupt
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t  sio_peek_rx_data(void);
int32_t  sio_peek_ack_visible_reads(void);
// (sio_advance, sio_cycles_to_irq, sio_read, sio_write, sio_tick, sio_get_seq,
//  sio_card_protocol_active and sio_card_handoff_on_imask: psx_devices.h)

// True while a card transaction runs and the port has moved within the last
// ten NTSC frames of guest cycles; the deferred present holds a frame then.
bool sio_hold_present_for_card(void);

//---- controller pad (port 0 only; other ports are ignored) -----------------------------
inline constexpr uint8_t SIO_PAD_DIGITAL = 0, SIO_PAD_ANALOG = 1, SIO_PAD_JOGCON = 2, SIO_PAD_NEGCON = 3;

void     sio_set_pad_state_slot(int port, uint16_t buttons);   // active low, 0xFFFF = nothing pressed
void     sio_set_pad_state(uint16_t buttons);
void     sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void     sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l);
void     sio_set_pad_type(int port, uint8_t type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void     sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void     sio_request_pad_type(int port, uint8_t type);
void     sio_set_pad_connected(int port, int connected);
void     sio_connect_pad(int port);
void     sio_set_pad_config_capable(int port, int capable);
void     sio_set_legacy_cfg(int legacy);
int      sio_get_legacy_cfg(void);
uint8_t  sio_get_pad_rumble(int port, uint8_t* small_out, uint8_t* large_out);   // returns small
uint8_t  sio_get_pad_jogcon_motor(int port, uint8_t* command_out, uint8_t* strength_out);
uint16_t sio_get_pad_buttons(void);
uint16_t sio_get_pad_buttons_slot(int port);
int      sio_get_pad_connected(int port);
uint8_t  sio_get_pad_analog(int port);                         // the pad type
void     sio_get_pad_sticks(int port, uint8_t out[4]);         // lx, ly, rx, ry
void     sio_get_pad_negcon(int port, uint8_t* i, uint8_t* ii, uint8_t* l);
int      sio_get_pad_mode_locked(int port);
void     sio_netplay_canonicalize_session_pads(void);

// No multitap is modelled.
void sio_set_multitap(int on);
void sio_set_multitap_port(int port, int on);
int  sio_get_multitap(void);
int  sio_get_multitap_port(int port);
int  sio_pad_on_multitap(int port);
void sio_set_multitap_analog(int on);
int  sio_get_multitap_analog(void);

//---- snapshot (section 13) ----------------------------------------------------------------------
// 549 bytes; earlier layouts of 547, 545 and 537 bytes are still read.
// _validate checks the whole payload (length, every index and state, the wire
// timers against one byte's time and the longest /ACK delay) without changing
// anything; _read makes the same checks first and returns false, leaving the
// port as it was, when it is refused.
inline constexpr uint32_t SIO_SNAPSHOT_BYTES = 549;
uint32_t sio_snapshot_bytes(void);
void     sio_snapshot_write(uint8_t* dst);
bool     sio_snapshot_validate(const uint8_t* data, uint32_t length, char* why = nullptr, size_t why_cap = 0);
bool     sio_snapshot_read(const uint8_t* data, uint32_t length);
void     sio_snapshot_section_ends(uint32_t out[5]);   // registers, pad, card, pacing, payload

//---- diagnostics --------------------------------------------------------------------------------
struct SioByteTraceRecord {
    uint32_t seq;
    uint8_t  sent, received, card_state_before, card_state_after, device_before, device_after;
    uint16_t ctrl;
    uint32_t guest_func;
    uint8_t  abort_counted, irq_countdown, in_exception, ram_7514;
    uint32_t cop0_sr;
    uint8_t  slot0_state, slot1_state;
    uint8_t  reserved[2];
};
static_assert(sizeof(SioByteTraceRecord) == 28, "byte trace records are 28 bytes");

struct SioIrqRecord {
    uint32_t seq, byte_seq, i_stat_before, i_stat_after, card_state, active_device, ctrl, guest_func, ram_7514;
    uint8_t  source, slot, delay;
    uint8_t  reserved;
};
static_assert(sizeof(SioIrqRecord) == 40, "interrupt records are 40 bytes");

struct SioCardTxnRecord {
    uint32_t txn_seq, trace_seq_open, trace_seq_latest, func_open, func_close;
    uint8_t  slot, cmd;
    int16_t  sector;          // -1 until known
    uint16_t acks;
    uint8_t  end_state, end_kind;   // kinds: 1 complete, 2 new 0x81, 3 reset, 4 other slot, 5 refused, 6 other
    uint16_t bytes;
    uint8_t  sent[256], received[256];
    uint8_t  reserved[2];
};
static_assert(sizeof(SioCardTxnRecord) == 544, "transaction records are 544 bytes");

struct SioCardHandoffEvent {
    uint8_t  kind, value;
    uint16_t imask;
    uint32_t store_pc, guest_func;
    uint16_t ctrl, stat;
    int32_t  state;
    uint64_t cycle;
};
static_assert(sizeof(SioCardHandoffEvent) == 32, "handoff events are 32 bytes");

struct SioArmAuditRecord {
    uint64_t total, acked_irq, not_acked, acked_no_irq_enable;
    uint32_t last_ctrl, stat_before, stat_after, countdown;
};

inline constexpr uint32_t SIO_TRACE_RING    = 1u << 20;
inline constexpr uint32_t SIO_IRQ_RING      = 1u << 20;
inline constexpr uint32_t SIO_CARD_TXN_RING = 1u << 16;
inline constexpr uint32_t sio_card_handoff_cap = 256;
extern uint32_t sio_card_handoff_armed;

uint32_t sio_get_trace(const SioByteTraceRecord** ring, uint32_t* next_index);
uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* next_index);
uint32_t sio_get_card_txns(const SioCardTxnRecord** ring, uint32_t* next_index, int* open);
const SioCardTxnRecord* sio_get_card_txn_live(void);
const SioCardHandoffEvent* sio_get_card_handoff(uint32_t* next_index, uint32_t* count);
void     sio_get_card_arm_audit(SioArmAuditRecord out[3]);   // no device, pad, card
uint32_t sio_get_card_arm_countdown_after(void);
void     sio_card_arm_audit_record(int which, int acked, int irq_enabled, uint16_t ctrl, uint16_t stat_before,
                                   uint16_t stat_after, uint32_t countdown);

uint64_t sio_get_mc_probe_count(void);
uint64_t sio_get_mc_ack_count(void);
uint64_t sio_get_mc_cmd_count(void);
uint64_t sio_get_mc_read_count(void);
uint64_t sio_get_mc_read_done(void);
uint64_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_last_caller(void);
int32_t  sio_get_mc_abort_state(void);
uint16_t sio_get_mc_abort_ctrl(void);
int32_t  sio_get_mc_max_state(void);
uint64_t sio_get_tx_writes(void);
uint64_t sio_get_tx_gated(void);
uint16_t sio_get_last_ctrl_on_tx(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void     sio_get_pace_state(int64_t out[16]);
void     sio_get_freeze_diag(int* pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl, int* card_active);
void     sio_get_burst_stats(uint8_t out[80]);
