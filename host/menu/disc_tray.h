// disc_tray.h - the one place the host changes discs, the fallback "Game
// menu" for multi-disc games, and the choice of menu image the presenters
// blend over the game.
//
// All of it runs on the emulation thread. The tray logs every attempt in a
// ring of 32 records; the game menu exists only when the roster holds more
// than one disc and is usable only while no menu provider is attached.
#pragma once
#include <cstdint>
#include "psx_diag.h"
#include "psx_host_frame.h"

struct MorvexRuntimeUi;

//---- the disc tray ------------------------------------------------------------------------------------------
enum : int32_t {
    DISC_TRAY_OK = 0,
    DISC_TRAY_NO_ROSTER = 1,
    DISC_TRAY_OUT_OF_RANGE = 2,
    DISC_TRAY_NETPLAY = 3,
    DISC_TRAY_OPEN_FAILED = 4,
};
// Who asked for a change.
enum : int32_t {
    DISC_ORIGIN_UNKNOWN = 0,
    DISC_ORIGIN_MENU = 1,
    DISC_ORIGIN_HOTKEY_REINSERT = 2,
    DISC_ORIGIN_DEBUG_SELECT = 3,
    DISC_ORIGIN_DEBUG_REINSERT = 4,
    DISC_ORIGIN_DEBUG_MENU = 5,
    DISC_ORIGIN_AUTO = 6,
};
inline constexpr uint32_t DISC_TRAY_LOG_RING = 32;

struct PsxDiscTrayRecord {
    uint64_t sequence;       // records written before this one
    uint64_t guest_cycle;
    int32_t  origin, requested, before, after, result;
    int32_t  rewind_discarded;   // what the rewind reset returned, 0 without one
};

// Called after a change to another disc: (ctx, new disc, its path, previous disc).
typedef void (*PsxDiscTrayHook)(void* ctx, int32_t disc, const char* path, int32_t previous);

void        psx_disc_tray_reset_session(void);
void        psx_disc_tray_set_host_hook(PsxDiscTrayHook hook, void* ctx);
int32_t     psx_disc_tray_disc_count(void);          // 0 with fewer than two discs
int32_t     psx_disc_tray_mounted_disc(void);        // 0 with fewer than two discs
const char* psx_disc_tray_disc_path(int32_t disc);   // null with fewer than two discs
int32_t     psx_disc_tray_auto_poll(int32_t requested, int32_t ready);   // -1 when nothing was tried
const char* psx_disc_tray_result_name(int32_t code);
const char* psx_disc_tray_origin_name(int32_t code);
// The log total; *ring (when asked) the 32-record ring, record i at slot i % 32.
uint64_t    psx_disc_tray_log(const PsxDiscTrayRecord** ring);
// The log as the debug server's tray_log entry reads it: the newest
// min(total, 32) records, oldest first, into out (*copied of them); the total.
uint64_t    psx_disc_tray_log_view(PsxDiscTrayEventView out[32], uint32_t* copied);
void        psx_disc_tray_log_reset(void);           // tests

//---- the runtime game menu -------------------------------------------------------------------------------
inline constexpr int RUNTIME_MENU_W = 640;
inline constexpr int RUNTIME_MENU_H = 480;

void    psx_runtime_menu_init(void);
// psx_runtime_menu_open is declared in psx_host_frame.h.
int     psx_runtime_menu_select_disc(int32_t disc);
int     psx_runtime_menu_insert(void);
int32_t psx_runtime_menu_selected_disc(void);
MorvexRuntimeUi* psx_runtime_menu_model(void);
void    psx_runtime_menu_set_fallback_enabled(int on);
int     psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
const char* psx_runtime_menu_status(void);   // the status the menu last set ("" before)
// psx_host_menu_overlay_image is declared in psx_host_frame.h.

// The nested loop the host frame runs while the game menu is open
// (host/frame/host_loops.cpp): returns when the menu closes; at once when it is closed.
void runtime_menu_host_loop(void);
