// disc_tray.cpp - the fallback game menu for multi-disc games and the menu
// image the presenters blend over the game (the tray it drives is
// disc_tray_cycle.cpp).
//
// Design notes
//  (1) The game menu owns its model, its three items and a 640 x 480 image;
//      it is driven and drawn on the emulation thread only.
// Sections: game menu, the overlay choice.
#include "menu/disc_tray.h"
#include "menu/runtime_ui.h"

#include <cstdio>
#include <cstring>

#include "psx_host_frame.h"
#include "psx_netplay.h"
#include "psx_savestate.h"

//---- game menu, see (1) ---------------------------------------------------------------------------------------
struct RuntimeMenuState {
    MorvexRuntimeUi* ui;
    // Zero after init; opening the menu sets it to at least 1, and rm_set then keeps it between 1
    // and the disc count.
    int32_t disc;                // chosen in the menu
    int32_t fallback_enabled;
    char    mounted[64];         // the subtitle
    char    status[128];
    // 640 * 480 * 4 = 1,228,800 bytes, so the state belongs in static storage rather than on a
    // stack.
    uint32_t image[RUNTIME_MENU_W * RUNTIME_MENU_H];
};
static RuntimeMenuState s_rm = {nullptr, 0, 1, {}, {}, {}};

// Not const, because init writes the roster size into the first item. The keys carry behaviour:
// the "media." prefix ties an item to the disc rules in rm_enabled, and rm_action looks for
// "media.insert".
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

// The count is 0 with fewer than two discs, so every value fails then. With three discs 1 to 3
// pass, 0 and 4 fail, and during netplay nothing passes.
static int rm_disc_ok(int32_t v)
{
    return v >= 1 && v <= psx_disc_tray_disc_count() && psx_netplay_active() == 0 ? 1 : 0;
}

// Records the choice only; the drive is untouched until psx_runtime_menu_insert.
static int rm_set(void*, const MorvexRuntimeUiItem*, int32_t v)
{
    if (!morvex_runtime_ui_is_open(s_rm.ui) || !rm_disc_ok(v)) return 0;
    s_rm.disc = v;
    return 1;
}

static int rm_enabled(void*, const MorvexRuntimeUiItem* it)
{
    // Items outside "media." stay enabled, so Resume still works when netplay blocks disc changes.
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
    // Stays null when the roster has fewer than two discs, which is what makes
    // psx_runtime_menu_open refuse.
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
    // The callbacks ignore their context argument and work on s_rm, so there can be only one game
    // menu.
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
    // The subtitle is written before the fallback below, while 0 still means an empty tray. An
    // empty tray thus shows "No disc inserted" with disc 1 preselected; a 0 passed on to
    // psx_disc_tray_cycle would ask for a reinsert instead of a change.
    s_rm.disc = psx_disc_tray_mounted_disc();
    if (s_rm.disc != 0) std::snprintf(s_rm.mounted, sizeof s_rm.mounted, "Mounted: Disc %d", s_rm.disc);
    else std::snprintf(s_rm.mounted, sizeof s_rm.mounted, "No disc inserted");
    if (s_rm.disc <= 0) s_rm.disc = 1;
    morvex_runtime_ui_open(s_rm.ui);
    // Clears the model's status only; psx_runtime_menu_status keeps returning the last text.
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

// Goes through rm_set, so it fails while the menu is closed or the disc is not selectable.
int psx_runtime_menu_select_disc(int32_t disc) { return rm_set(nullptr, &s_rm_items[0], disc); }

static void rm_status(const char* text)
{
    std::snprintf(s_rm.status, sizeof s_rm.status, "%s", text);
    morvex_runtime_ui_set_status(s_rm.ui, s_rm.status);
}

// Closes the menu only on success; after a failure it stays open with a status, so another disc
// can be chosen. A call while closed never reaches the tray and leaves no log record.
int psx_runtime_menu_insert(void)
{
    if (!morvex_runtime_ui_is_open(s_rm.ui)) return 0;
    int32_t r = psx_disc_tray_cycle(s_rm.disc, DISC_ORIGIN_MENU);
    if (r == DISC_TRAY_OK) {
        psx_runtime_menu_close();
        return 1;
    }
    // A failed change can leave the tray empty, which would make the subtitle written at opening
    // stale.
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
    // Switching off also closes an open menu; switching on only permits the next open.
    if (!on) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    // Returning 0 with the outputs untouched lets psx_host_menu_overlay_image fall through to the
    // save-state menu.
    if (!psx_runtime_menu_is_open()) return 0;
    // Opaque background that also wipes the previous drawing, since the image is reused by each
    // call.
    for (uint32_t& p : s_rm.image) p = 0xFF10151Cu;
    morvex_runtime_ui_render_argb8888(s_rm.ui, s_rm.image, RUNTIME_MENU_W, RUNTIME_MENU_H, RUNTIME_MENU_W * 4);
    // Points into static storage: the caller must not free it, and the next call with the menu
    // open redraws it.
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
