// disc_tray.cpp - the disc tray, the fallback game menu and the menu image
// the presenters blend over the game.
//
// Design notes
//  (1) psx_disc_tray_cycle appends exactly one log record per call, whatever
//      its result; record i lives at ring slot i % 32 and the total keeps
//      counting past the ring.
//  (2) A change to another disc discards the rewind history (its snapshots
//      hold the old disc's drive state) and tells the save-state menu its
//      slots changed; asking for the disc already in keeps the history.
//  (3) A mod's disc request is tried once per episode: the episode restarts
//      only when the disc asked for changes, so a failing disc is not retried
//      on every frame.
//  (4) The game menu owns its model, its three items and a 640 x 480 image;
//      it is driven and drawn on the emulation thread only.
// Sections: tray state, tray, game menu, the overlay choice.
#include "menu/disc_tray.h"
#include "menu/runtime_ui.h"

#include <cstdio>
#include <cstring>

#include "disc/cdrom.h"
#include "psx_cycles.h"
#include "psx_host_frame.h"
#include "psx_netplay.h"
#include "psx_savestate.h"

//---- tray state ---------------------------------------------------------------------------------------------
struct DiscTrayState {
    PsxDiscTrayHook hook;
    void*    hook_ctx;
    int32_t  auto_disc;       // the disc a mod last asked for, see (3)
    bool     auto_tried;
    uint64_t log_total;
    PsxDiscTrayRecord log[DISC_TRAY_LOG_RING];
};
static DiscTrayState s_tray;

//---- tray -------------------------------------------------------------------------------------------------
void psx_disc_tray_reset_session(void)
{
    s_tray.auto_disc = 0;
    s_tray.auto_tried = false;
}

void psx_disc_tray_set_host_hook(PsxDiscTrayHook hook, void* ctx)
{
    s_tray.hook = hook;
    s_tray.hook_ctx = hook != nullptr ? ctx : nullptr;
}

int32_t psx_disc_tray_disc_count(void)
{
    int32_t n = cdrom_disc_roster_count();
    return n >= 2 ? n : 0;
}

int32_t psx_disc_tray_mounted_disc(void) { return cdrom_disc_roster_count() >= 2 ? cdrom_disc_selected() : 0; }

const char* psx_disc_tray_disc_path(int32_t disc)
{
    return cdrom_disc_roster_count() >= 2 ? cdrom_disc_roster_path(disc) : nullptr;
}

static void tray_log(int32_t origin, int32_t requested, int32_t before, int32_t after, int32_t result,
                     int32_t discarded)
{
    PsxDiscTrayRecord& r = s_tray.log[s_tray.log_total % DISC_TRAY_LOG_RING];
    r = PsxDiscTrayRecord{s_tray.log_total, psx_get_cycle_count(), origin, requested, before, after, result,
                          discarded};
    s_tray.log_total++;
}

int32_t psx_disc_tray_cycle(int32_t r, int32_t origin)
{
    const int32_t n = cdrom_disc_roster_count();
    const bool netplay = psx_netplay_active() != 0;
    int32_t before = 0, after = 0, result = DISC_TRAY_OK, discarded = 0;
    if (n < 2) {
        if (r != 0) result = DISC_TRAY_NO_ROSTER;
        else if (netplay) result = DISC_TRAY_NETPLAY;
        else debug_force_cd_reinsert();
    } else {
        before = after = cdrom_disc_selected();
        if (r < 0 || r > n) {
            result = DISC_TRAY_OUT_OF_RANGE;
        } else if (netplay) {
            result = DISC_TRAY_NETPLAY;
        } else if (r == 0) {
            debug_force_cd_reinsert();
        } else {
            int opened = cdrom_disc_select(r);
            after = cdrom_disc_selected();
            if (!opened) {
                discarded = psx_rewind_discard_history();
                result = DISC_TRAY_OPEN_FAILED;
            } else if (r == before) {
                psx_savestate_menu_note_slots_changed();
            } else {
                discarded = psx_rewind_discard_history();
                psx_savestate_menu_note_slots_changed();
                if (s_tray.hook != nullptr) s_tray.hook(s_tray.hook_ctx, r, cdrom_disc_roster_path(r), before);
            }
        }
    }
    tray_log(origin, r, before, after, result, discarded);
    return result;
}

int32_t psx_disc_tray_auto_poll(int32_t r, int32_t ready)
{
    if (r != s_tray.auto_disc) {
        s_tray.auto_disc = r;
        s_tray.auto_tried = false;
    }
    if (r <= 0 || ready == 0 || s_tray.auto_tried) return -1;
    if (cdrom_disc_roster_count() > 1 && cdrom_disc_selected() == r) return -1;
    s_tray.auto_tried = true;
    return psx_disc_tray_cycle(r, DISC_ORIGIN_AUTO);
}

const char* psx_disc_tray_result_name(int32_t code)
{
    static const char* const k[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code < 5 ? k[code] : "unknown";
}

const char* psx_disc_tray_origin_name(int32_t code)
{
    static const char* const k[] = {"unknown", "menu", "hotkey_reinsert", "debug_select", "debug_reinsert",
                                    "debug_menu", "auto"};
    return code >= 0 && code < 7 ? k[code] : "unknown";
}

uint64_t psx_disc_tray_log(const PsxDiscTrayRecord** ring)
{
    if (ring != nullptr) *ring = s_tray.log;
    return s_tray.log_total;
}

void psx_disc_tray_log_reset(void) { s_tray = DiscTrayState{}; }

//---- game menu, see (4) ---------------------------------------------------------------------------------------
struct RuntimeMenuState {
    MorvexRuntimeUi* ui;
    int32_t disc;                // chosen in the menu
    int32_t fallback_enabled;
    char    mounted[64];         // the subtitle
    char    status[128];
    uint32_t image[RUNTIME_MENU_W * RUNTIME_MENU_H];
};
static RuntimeMenuState s_rm = {nullptr, 0, 1, {}, {}, {}};

static MorvexRuntimeUiItem s_rm_items[3] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.", MORVEX_UI_NUMBER, 1,
     2, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     MORVEX_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", MORVEX_UI_ACTION, 0, 0, 0,
     nullptr, 0, nullptr},
};

static bool rm_key(const MorvexRuntimeUiItem* it, const char* key)
{
    return it != nullptr && it->key != nullptr && std::strcmp(it->key, key) == 0;
}

static int rm_get(void*, const MorvexRuntimeUiItem*, int32_t* out)
{
    *out = s_rm.disc;
    return 1;
}

static int rm_disc_ok(int32_t v)
{
    return v >= 1 && v <= psx_disc_tray_disc_count() && psx_netplay_active() == 0 ? 1 : 0;
}

static int rm_set(void*, const MorvexRuntimeUiItem*, int32_t v)
{
    if (!morvex_runtime_ui_is_open(s_rm.ui) || !rm_disc_ok(v)) return 0;
    s_rm.disc = v;
    return 1;
}

static int rm_enabled(void*, const MorvexRuntimeUiItem* it)
{
    if (it == nullptr || it->key == nullptr || std::strncmp(it->key, "media.", 6) != 0) return 1;
    return psx_disc_tray_disc_count() >= 2 && psx_netplay_active() == 0 ? 1 : 0;
}

static int rm_action(void*, const MorvexRuntimeUiItem* it)
{
    if (rm_key(it, "media.insert")) psx_runtime_menu_insert();
    else psx_runtime_menu_close();
    return 0;
}

void psx_runtime_menu_init(void)
{
    morvex_runtime_ui_destroy(s_rm.ui);
    s_rm.ui = nullptr;
    s_rm.disc = 0;
    s_rm.fallback_enabled = 1;
    s_rm.status[0] = '\0';
    int32_t n = psx_disc_tray_disc_count();
    if (n < 2) return;
    s_rm_items[0].max = n;
    MorvexRuntimeUiDesc d{};
    d.title = "Game menu";
    d.subtitle = s_rm.mounted;
    d.items = s_rm_items;
    d.item_count = 3;
    d.get = rm_get;
    d.set = rm_set;
    d.action = rm_action;
    d.enabled = rm_enabled;
    d.theme_name = "psx";
    d.select_label = "Enter / Cross";
    d.back_label = "Esc / Circle";
    s_rm.ui = morvex_runtime_ui_create(&d);
}

int psx_runtime_menu_open(void)
{
    if (s_rm.ui == nullptr || !s_rm.fallback_enabled || psx_netplay_active() != 0) return 0;
    s_rm.disc = psx_disc_tray_mounted_disc();
    if (s_rm.disc != 0) std::snprintf(s_rm.mounted, sizeof s_rm.mounted, "Mounted: Disc %d", s_rm.disc);
    else std::snprintf(s_rm.mounted, sizeof s_rm.mounted, "No disc inserted");
    if (s_rm.disc <= 0) s_rm.disc = 1;
    morvex_runtime_ui_open(s_rm.ui);
    morvex_runtime_ui_set_status(s_rm.ui, nullptr);
    return 1;
}

void psx_runtime_menu_close(void) { morvex_runtime_ui_close(s_rm.ui); }
int  psx_runtime_menu_is_open(void) { return morvex_runtime_ui_is_open(s_rm.ui); }

void psx_runtime_menu_input(int code, int repeat)
{
    if (code < 0 || code > MORVEX_UI_IN_ACCEPT) return;
    morvex_runtime_ui_handle_input(s_rm.ui, code, 1, repeat);
}

int psx_runtime_menu_select_disc(int32_t disc) { return rm_set(nullptr, &s_rm_items[0], disc); }

static void rm_status(const char* text)
{
    std::snprintf(s_rm.status, sizeof s_rm.status, "%s", text);
    morvex_runtime_ui_set_status(s_rm.ui, s_rm.status);
}

int psx_runtime_menu_insert(void)
{
    if (!morvex_runtime_ui_is_open(s_rm.ui)) return 0;
    int32_t r = psx_disc_tray_cycle(s_rm.disc, DISC_ORIGIN_MENU);
    if (r == DISC_TRAY_OK) {
        psx_runtime_menu_close();
        return 1;
    }
    if (psx_disc_tray_mounted_disc() == 0) std::snprintf(s_rm.mounted, sizeof s_rm.mounted, "No disc inserted");
    rm_status(r == DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                         : "Disc changes are unavailable in this game mode.");
    return 0;
}

int32_t          psx_runtime_menu_selected_disc(void) { return s_rm.disc; }
MorvexRuntimeUi* psx_runtime_menu_model(void) { return s_rm.ui; }
const char*      psx_runtime_menu_status(void) { return s_rm.status; }

void psx_runtime_menu_set_fallback_enabled(int on)
{
    s_rm.fallback_enabled = on != 0 ? 1 : 0;
    if (!on) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    if (!psx_runtime_menu_is_open()) return 0;
    for (uint32_t& p : s_rm.image) p = 0xFF10151Cu;
    morvex_runtime_ui_render_argb8888(s_rm.ui, s_rm.image, RUNTIME_MENU_W, RUNTIME_MENU_H, RUNTIME_MENU_W * 4);
    if (pixels != nullptr) *pixels = s_rm.image;
    if (width != nullptr) *width = RUNTIME_MENU_W;
    if (height != nullptr) *height = RUNTIME_MENU_H;
    return 1;
}

//---- the overlay choice -------------------------------------------------------------------------------------------
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    if (psx_runtime_menu_overlay_image(pixels, width, height)) return 1;
    return psx_savestate_menu_overlay_image(pixels, width, height);
}
