// psx_overlay_capture.h - the overlay capture store and the autocapture:
// snapshots of the RAM pages the interpreter executed, written as capture
// files for the shard compiler, kept in a history folder and an addendum log.
//
// The start-up worker configures it (path, history, switches) before the game
// starts; the CD-ROM DMA calls the two DMA hooks (psx_overlay.h), the host
// frame calls overlay_autocapture_tick once per presented frame, and the host
// shutdown calls overlay_autocapture_shutdown, overlay_capture_wait_pending
// and overlay_capture_write_json in that order. Emulation thread unless a
// function says otherwise; the file work runs on two writer threads.
// Frames are host frames, times host milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_overlay.h"

inline constexpr size_t OVERLAY_CAPTURE_PATH_MAX = 767;        // characters of the capture path
inline constexpr int    OVERLAY_CAPTURE_REGION_MAX = 4096;     // entries of the DMA region list

//---- configuration (start-up worker, before the game starts) -------------------------------------
// Null or empty: "overlay_captures.json". 0 (with a message) when the path is
// longer than OVERLAY_CAPTURE_PATH_MAX; else stores it, starts the preserve
// writer and returns 1.
int  overlay_capture_set_path(const char* path);
void overlay_capture_set_out_dir(const char* folder);   // folder + "/overlay_captures.json"
void overlay_capture_init(const char* folder);          // the same
void overlay_capture_set_enabled(int on);
// History: the folder beside the capture file, the addendum log and, with a
// persist folder, an immutable copy of every snapshot.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);
void overlay_autocapture_set_enabled(int on);

//---- the autocapture -----------------------------------------------------------------------------
// overlay_autocapture_tick with the host frame and clock given (tests drive
// it with their own).
void overlay_autocapture_tick_at(uint64_t frame, uint64_t now_ms);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
const char* overlay_autocapture_gate_name(void);   // never null
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int32_t* active, int32_t* write_state, int32_t* job_waiting,
                                   uint32_t* job_retries, int32_t* request_pending, uint32_t* request_attempts);

//---- tests ---------------------------------------------------------------------------------------
// Forgets every capture, history and autocapture state (writers must be
// stopped: after overlay_capture_wait_pending). The millisecond clock the
// capture functions outside the tick read (null: the host clock).
void overlay_capture_reset_for_test(void);
void overlay_capture_set_clock_for_test(uint64_t (*now_ms)(void));
// Writes and commits the executed pages of all RAM from the live state under
// the given reason and sequence number; the signature, 0 when not written.
uint64_t overlay_capture_write_live_for_test(const char* reason, uint64_t sequence);
