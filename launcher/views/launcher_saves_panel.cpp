// launcher_saves_panel.cpp - the dashboard's "save" panel (memory-card
// tiles, or the battery-save and password rows of cartridge consoles) and
// the controller-pak views: the "tpak" panel, the pak cards and the kind
// picker the controller pages share.
//
// A memory-card tile shows the card's picture, its inserted switch, its
// name, a count and the 15 save blocks, with "Browse" and "New". "New"
// never writes over a file: it proposes a free cardN.mcd beside the slot's
// card, the built-in browser offers no "Overwrite" for it, the formatter
// creates exclusively, and a refusal is shown under the tile's buttons, so
// that it never looks like success. A card whose folder cannot be written
// says so under the buttons too (the game would run without the card, or
// lose what it saves to it).
//
// Sections: tiles, memory-card slot, battery save and password, paks.
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/launcher_files.h"
#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "platform/plat_fs.h"
#include "views/launcher_dashboard.h"
#include "views/launcher_mod_views.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

static const char* T(const char* s) { return launcher_i18n_text(s); }

// Keyboard and pad navigation crosses the tiles and cards as one list.
static constexpr ImGuiWindowFlags kNav = ImGuiWindowFlags_NavFlattened;

// The id passes through intptr_t so that the integer has a pointer's width before it is
// reinterpreted.
static ImTextureID tex_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// The text after the last '/' or '\'.
static const char* file_part(const char* path)
{
    // The result points into path itself, and callers rely on that: they compare it with path to
    // see whether there is a folder part, and subtract the two to get the folder's length. A path
    // ending in a separator gives an empty string.
    const char* p = path;
    for (const char* c = path; *c != '\0'; c++)
        if (*c == '/' || *c == '\\') p = c + 1;
    return p;
}

//---- tiles ---------------------------------------------------------------------------------------------------
static char s_card_status[2][640];   // the failure line of each slot's last "New"; empty: none

// Returns the live buffer, so the text changes with the slot's next "New" or "Browse". A slot
// other than 0 or 1 reads as no failure.
const char* memcard_slot_status(int slot) { return slot >= 0 && slot < 2 ? s_card_status[slot] : ""; }

// Save kind 2 gets a grid of fixed-width tiles, one per card slot plus an optional quick-controls
// tile. Other kinds get one bordered box around draw_save_row.
void panel_save_draw(LauncherModel* m, const LauncherTheme* thp)
{
    if (m == nullptr || thp == nullptr || m->profile == nullptr) return;
    const LauncherTheme& th = *thp;
    if (m->profile->save_kind != 2) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        if (ImGui::BeginChild("save", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY, kNav)) {
            eyebrow_tracked("SAVES");
            draw_save_row(m, th);
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
        // The fill request lasts for one draw: both layouts clear it once they are done, so it has
        // to be set again before each draw that should fill the height.
        g_save_fill_h = false;
        return;
    }
    // Any slot count other than 1 or 2 falls back to 2, which keeps the index inside the two-entry
    // arrays used per slot.
    const int slots = m->profile->card_slots == 1 || m->profile->card_slots == 2 ? m->profile->card_slots : 2;
    const int tiles = slots + (m->quick_controls ? 1 : 0);
    const float g = th.gap_s, avail = ImGui::GetContentRegionAvail().x, avail_h = ImGui::GetContentRegionAvail().y;
    // n tiles need n * 300 plus n - 1 gaps, hence the extra gap on both sides of the division.
    // With a gap of 12 and 930 available, 942 / 312 gives 3 columns. The result is at least 1 and
    // at most the number of tiles.
    const int cols = std::min(tiles, std::max(1, static_cast<int>(std::floor((avail + g) / (300.0f + g)))));
    // Only a single column may shrink below 300, so that a narrow window does not cut the tile
    // off.
    const float tile_w = cols == 1 ? std::min(avail, 300.0f) : 300.0f;
    const bool filled = g_save_fill_h && avail_h > 180.0f;
    for (int i = 0; i < tiles; i++) {
        // The first tile of a row starts a new line, with a gap above it except in the top row.
        // The others continue the current line.
        if (i % cols != 0) ImGui::SameLine(0.0f, g);
        else if (i > 0) ImGui::Dummy(ImVec2(0, g));
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", i);
        std::snprintf(inner, sizeof inner, "mcp%d", i);
        const bool card = i < slots;
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        // A height of 0 goes with the auto-resize flag below, so a card tile is as tall as its
        // content unless it fills the panel. The quick-controls tile is fixed at 250.
        const ImVec2 outer_size(tile_w, card ? (filled ? avail_h : 0.0f) : 250.0f);
        if (ImGui::BeginChild(outer, outer_size, card && !filled ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None, kNav)) {
            if (card && filled) {
                if (ImGui::BeginChild(inner, ImVec2(0, 0), ImGuiChildFlags_Border,
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | kNav))
                    draw_memcard_slot(m, th, i);
            } else if (card) {
                if (ImGui::BeginChild(inner, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY, kNav))
                    draw_memcard_slot(m, th, i);
            } else {
                if (ImGui::BeginChild(inner, ImVec2(0, 0), ImGuiChildFlags_Border, kNav)) draw_quick_mods(m);
            }
            // ImGui wants EndChild for each BeginChild whatever that returned, so this call stands
            // outside the inner ifs but inside the outer one, where the inner child was begun.
            ImGui::EndChild();
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
        settings_probe_item(outer, card ? "card" : "quick");
    }
    g_save_fill_h = false;
}

//---- memory-card slot ----------------------------------------------------------------------------------------
// The line a slot's card folder earns when it cannot be written; empty when it
// can. Asked again when the path changes or a second has passed.
static const char* card_folder_note(int slot, const char* card_path)
{
    static char s_path[2][1024], s_note[2][1300];
    // Starting at -10 makes the first request count as expired even when the clock is near 0.
    // Otherwise an empty path would match the zeroed s_path and skip the first check.
    static double s_asked[2] = {-10.0, -10.0};
    const double now = ImGui::GetTime();
    // The tile is redrawn every frame, and this keeps the folder test to about once a second per
    // slot. A changed path is asked about at once.
    if (std::strcmp(s_path[slot], card_path) == 0 && now - s_asked[slot] < 1.0) return s_note[slot];
    std::snprintf(s_path[slot], sizeof s_path[slot], "%s", card_path);
    s_asked[slot] = now;
    s_note[slot][0] = '\0';
    const char* base = file_part(card_path);
    if (base == card_path) return s_note[slot];   // no folder part: nothing to ask
    // The -1 drops the separator: "/cards/a.mcd" gives "/cards". For "/a.mcd" nothing is left,
    // which is why the call below asks about "/" instead.
    const std::string folder(card_path, static_cast<size_t>(base - card_path - 1));
    char why[160];
    // The translated text is used as the format, so a translation must keep both %s, folder first
    // and reason second.
    if (!plat_folder_writable(folder.empty() ? "/" : folder.c_str(), why, sizeof why))
        std::snprintf(s_note[slot], sizeof s_note[slot], T("The folder %s cannot be written (%s): this card's saves are not kept."),
                      folder.c_str(), why);
    return s_note[slot];
}

static const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};

static void card_browse(LauncherModel* m, int slot)
{
    ui_pick_file(m, "Select memory card image", {kCardPatterns[0], kCardPatterns[1], kCardPatterns[2]},
                 "PS1 memory card (.mcd .mcr .mc)", [m, slot](const char* path) {
                     // A null path means nothing was chosen. The slot's card and any failure line
                     // stay as they are.
                     if (path == nullptr) return;
                     launcher_model_set_memcard_path(m, slot, path);
                     s_card_status[slot][0] = '\0';   // the tile shows the chosen card, not an old failure
                 });
}

// The folder of a slot's card with its trailing separator: its path's
// folder, else the other slot's, else the program's; empty: none known.
static std::string card_folder(const LauncherModel* m, int slot)
{
    // The slot's own path is tried first, then the other one; 1 - slot maps 0 to 1 and back, so
    // slot must be 0 or 1. A bare file name has no folder and is passed over.
    for (int i : {slot, 1 - slot}) {
        const char* path = m->settings.memcard_path[i];
        const char* name = file_part(path);
        // The length includes the separator, so a file name can be appended directly:
        // "/cards/a.mcd" gives "/cards/".
        if (name != path) return std::string(path, static_cast<size_t>(name - path));
    }
    char exe[512];
    return lm_exe_dir(exe, sizeof exe) != 0 ? std::string(exe) + "/" : std::string();
}

// The first of card1.mcd .. card99.mcd in the slot's card folder that names
// nothing yet (a dangling link counts as taken); empty when there is none.
std::string memcard_free_name(const LauncherModel* m, int slot)
{
    if (m == nullptr || slot < 0 || slot > 1) return {};
    const std::string folder = card_folder(m, slot);
    if (folder.empty()) return {};
    // With card1.mcd and card2.mcd present the answer is card3.mcd. It is only a proposal: nothing
    // is reserved, and the name may be taken by the time the player confirms.
    for (int n = 1; n < 100; n++) {
        const std::string path = folder + "card" + std::to_string(n) + ".mcd";
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return path;
    }
    return {};
}

// Opens the picker with a free name filled in, or with an empty start path when there is none. The
// card is created later, in on_pick, with whatever path the player settled on.
static void card_new(LauncherModel* m, int slot)
{
    PickRequest r;
    r.kind = 1;
    r.start_path = memcard_free_name(m, slot);
    r.may_replace = false;   // the formatter would refuse the file, and it may be the player's cards
    r.title = "Create new memory card";
    r.patterns = {kCardPatterns[0], kCardPatterns[1], kCardPatterns[2]};
    r.filter_name = "PS1 memory card (.mcd)";
    r.on_pick = [m, slot](const char* path) {
        if (path == nullptr) return;
        // A non-zero result is success and wipes the line left by an earlier failure. On zero the
        // message is stored and stays under the buttons until a later "New" succeeds or "Browse"
        // picks a card.
        if (launcher_model_new_memcard(m, slot, path) != 0) {
            s_card_status[slot][0] = '\0';
            return;
        }
        std::snprintf(s_card_status[slot], sizeof s_card_status[slot],
                      T("Could not create a new memory card at %s: the file exists or cannot be written."), path);
    };
    ui_pick(m, std::move(r));
}

// Draws one tile inside the child window opened by panel_save_draw: picture on the left, text
// column beside it, block grid and buttons below. Positions are set by hand from the tile's top
// left corner, so the order of the steps matters.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& th, int slot)
{
    if (m == nullptr || slot < 0 || slot > 1) return;
    ImGui::PushID(slot);
    // This reads the fill request that panel_save_draw clears only after its loop. The height is
    // tested again because the space inside the bordered child can be smaller than what the panel
    // measured.
    const bool filled = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180.0f;
    const float avail = ImGui::GetContentRegionAvail().x, avail_h = ImGui::GetContentRegionAvail().y;
    const bool enabled = m->settings.memcard_enabled[slot] > 0;

    // The picture
    float pic_h = 108.0f;
    // The factor 1.1081082 is the inverse of the 0.902439 used below, so the picture aims at half
    // the tile's width. 110 is kept free for what follows, then the height is held between 92 and
    // 200. With 280 by 400 available it is 140 * 1.108, about 155.
    if (filled) pic_h = std::min(200.0f, std::max(92.0f, std::min(avail / 2.0f * 1.1081082f, avail_h - 110.0f)));
    const ImVec2 top = ImGui::GetCursorPos();
    float pic_w;
    // The size checks keep the division from hitting a zero height. Without a usable texture a
    // blank of similar proportions takes its place, so the text column still has its offset: 108 *
    // 0.902439 is 97.46.
    if (g_memcard.id != 0 && g_memcard.width > 0 && g_memcard.height > 0) {
        pic_w = pic_h * static_cast<float>(g_memcard.width) / static_cast<float>(g_memcard.height);
        ImGui::Image(tex_id(g_memcard), ImVec2(pic_w, pic_h));
    } else {
        pic_w = filled ? pic_h * 0.902439f : 97.46f;
        ImGui::Dummy(ImVec2(pic_w, pic_h));
    }
    // Has to be read right after the picture, since ImGui reports the rectangle of the last item.
    // The value is in screen coordinates, unlike top.
    const float pic_bottom = ImGui::GetItemRectMax().y;

    // The text column: the switch, the card's name and its blocks in use.
    const float tx = top.x + pic_w + 14.0f;
    ImGui::SetCursorPos(ImVec2(tx, top.y));
    // The checkbox changes only this copy, and the model does the actual switch. The rest of this
    // frame is still drawn with the old state in enabled.
    bool on = enabled;
    if (ImGui::Checkbox(T("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
    ImGui::SetCursorPos(ImVec2(tx, top.y + ImGui::GetFrameHeight() + 10.0f));
    const char* path = m->settings.memcard_path[slot];
    const char* base = file_part(path);
    char name[64];
    // Without a file name the tile shows a numbered label, counted from 1: slot 0 reads "Memory
    // Card 1".
    if (base[0] == '\0') std::snprintf(name, sizeof name, "%s %d", T("Memory Card"), slot + 1);
    else copy_utf8(name, 40, base);   // at most 39 bytes, cut on a character start
    ImGui::TextColored(im_color(enabled ? th.accent : th.text_muted), "%s", name);
    settings_probe_item("card_name", name);
    ImGui::SetCursorPos(ImVec2(tx, ImGui::GetCursorPosY() + 6.0f));
    const uint16_t used = launcher_model_memcard_blocks_used(m, slot);
    int count = 0;
    // Bit i of the mask stands for block i. A mask of 0x0007 counts 3 and shows "3 / 15"; bit 15
    // is ignored.
    for (int i = 0; i < 15; i++) count += (used >> i) & 1;
    char blocks[16];
    std::snprintf(blocks, sizeof blocks, "%d / 15", count);
    ImGui::TextColored(im_color(th.text_muted), "%s", blocks);
    settings_probe_item("card_blocks", blocks);

    // The block grid
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + top.x - ImGui::GetScrollX(), pic_bottom + 14.0f));
    // A disabled card is dimmed to 40 percent of the current alpha. The style stays pushed through
    // the buttons, which look faded but still work, and is popped before the warnings so that they
    // keep full strength.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    // 56 is the 14 gaps of 4 between 15 cells. With 266 available a cell is (266 - 56) / 15 = 14
    // wide, and it never exceeds 18.
    const float side = std::min(18.0f, (avail - 56.0f) / 15.0f);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Draw-list shapes take finished colours and do not pick up the style's alpha, so it is passed
    // into each colour by hand.
    const float alpha = ImGui::GetStyle().Alpha;
    // Room for the worst case: with all 15 blocks in use the list is 35 characters plus the
    // terminator.
    char lit[48] = "";
    for (int i = 0; i < 15; i++) {
        const ImVec2 a(o.x + i * (side + 4.0f), o.y), b(a.x + side, a.y + side);
        const bool in_use = (used >> i) & 1;
        dl->AddRectFilled(a, b, im_u32(in_use ? th.accent : th.surface, alpha), 3.0f);
        dl->AddRect(a, b, im_u32(th.border, alpha), 3.0f, 0, 1.0f);
        if (in_use) std::snprintf(lit + std::strlen(lit), sizeof lit - std::strlen(lit), "%d,", i);
    }
    // Draw-list shapes do not move the layout cursor. This blank claims the grid's area so that
    // the buttons land below it.
    ImGui::Dummy(ImVec2(15.0f * side + 56.0f, side));
    char alpha_text[16];
    std::snprintf(alpha_text, sizeof alpha_text, "%.2f", alpha);
    settings_probe_item("card_grid", lit, enabled, alpha_text);

    // The buttons (at the tile's bottom in the filled layout)
    ImGui::Dummy(ImVec2(0, filled ? std::max(16.0f, avail_h - 32.0f - (ImGui::GetCursorPosY() - top.y)) : 16.0f));
    const float bw = (avail - th.gap_s) / 2.0f;
    if (ImGui::Button(T("Browse"), ImVec2(bw, 32))) card_browse(m, slot);
    ImGui::SameLine(0.0f, th.gap_s);
    if (ImGui::Button(T("New"), ImVec2(bw, 32))) card_new(m, slot);
    settings_probe_item("card_new", "New");
    ImGui::PopStyleVar();
    if (s_card_status[slot][0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.warn));
        ImGui::TextWrapped("%s", s_card_status[slot]);
        ImGui::PopStyleColor();
        settings_probe_item("card_status", s_card_status[slot]);
    }
    // The folder is checked for a disabled card as well, but the line is shown only while the card
    // is enabled.
    if (const char* note = card_folder_note(slot, path); enabled && note[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.warn));
        ImGui::TextWrapped("%s", note);
        ImGui::PopStyleColor();
        settings_probe_item("card_folder", note);
    }
    ImGui::PopID();
}

//---- battery save and password -------------------------------------------------------------------------------
static char s_pw_buf[128];
// Editing spans many frames, so the flag and the buffer are static. "Edit" fills the buffer from
// the model, the input box changes only the buffer, and "Save" alone writes it back.
static bool s_pw_editing = false;

// Shortens a name from its end until it fits the width in pixels with an ellipsis after it. The
// cut falls between characters, never inside a UTF-8 sequence.
void save_name_fit(const char* name, float width, char* out, size_t size)
{
    static const char kEllipsis[] = "\xE2\x80\xA6";
    if (size == 0) return;
    const char* t = name != nullptr ? name : "";
    // A width of zero or less means no limit in pixels; the output size still applies.
    if (width <= 0.0f || ImGui::CalcTextSize(t).x <= width) {
        copy_utf8(out, size, t);
        return;
    }
    // shown has room for the longest case: 127 bytes of prefix, 3 for the ellipsis and the
    // terminator make 131.
    char prefix[128], shown[136];
    copy_utf8(prefix, sizeof prefix, t);   // at most 127 bytes, ending on a character
    for (size_t n = std::strlen(prefix); n > 0; n--) {
        // Bytes of the form 10xxxxxx continue a character. In "né" (6E C3 A9) a cut at 2 would
        // split the é, so it is skipped and the next try is "n" plus the ellipsis. At full length
        // the byte is the terminator, which passes.
        if ((static_cast<unsigned char>(prefix[n]) & 0xC0) == 0x80) continue;   // cut before a character only
        std::snprintf(shown, sizeof shown, "%.*s%s", static_cast<int>(n), prefix, kEllipsis);
        if (ImGui::CalcTextSize(shown).x <= width) {
            copy_utf8(out, size, shown);
            return;
        }
    }
    // Reached when not even one character fits. The ellipsis is written although it may itself be
    // wider than the limit.
    copy_utf8(out, size, kEllipsis);
}

// The save exists if it can be opened for reading, so an empty file counts as well. The row asks
// on each draw, which lets it follow an import or a clear.
static bool sram_exists(const char* path)
{
    if (launcher_empty(path)) return false;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fseek(f, 0, SEEK_END);
    (void)std::ftell(f);
    std::fclose(f);
    return true;
}

// Moves the next item to the right edge of the current line. With 300 left and a width of 84 the
// cursor shifts by 216. If there is no room to spare, the item simply follows the previous one.
static void right_at(float width)
{
    ImGui::SameLine();
    const float room = ImGui::GetContentRegionAvail().x - width;
    if (room > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room);
}

static void password_row(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCGameInfo& g = m->info;
    // The game's label comes first, then its password name, then a plain default. Whichever is
    // used still goes through the translation.
    const char* label = !launcher_empty(g.password_label) ? g.password_label
                        : !launcher_empty(g.password_name) ? g.password_name
                                                           : "Password";
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(im_color(th.text_muted), "%s", T(label));
    ImGui::SameLine(0.0f, th.gap_l);
    if (s_pw_editing) {
        // 168 is the two buttons of 84, with a gap before each. With 500 left and gaps of 8 the
        // box gets 316, and it is never narrower than 80.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * th.gap_s));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        settings_probe_item("##pwedit", s_pw_buf);
        ImGui::SameLine(0.0f, th.gap_s);
        bool done = false;
        if (ImGui::Button(T("Save"), ImVec2(84, 30))) {
            launcher_model_password_commit(m, s_pw_buf);
            done = true;
        }
        settings_probe_item("pw_save", "Save");
        ImGui::SameLine(0.0f, th.gap_s);
        if (ImGui::Button(T("Cancel"), ImVec2(84, 30))) done = true;
        settings_probe_item("pw_cancel", "Cancel");
        settings_probe_item("password", s_pw_buf, true, "editing");
        // Leaving edit mode waits until here so that both buttons and their probes are still drawn
        // in the frame of the click. "Cancel" touches nothing in the model.
        if (done) s_pw_editing = false;
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (m->password_text[0] != '\0') ImGui::TextColored(im_color(th.text), "%s", m->password_text);
    else ImGui::TextColored(im_color(th.text_muted), "%s", T("(Not set)"));
    settings_probe_item("password", m->password_text[0] != '\0' ? m->password_text : "(Not set)");
    right_at(84.0f);
    if (ImGui::Button(T("Edit"), ImVec2(84, 30))) {
        // Starts from the current password on each "Edit", so text from a cancelled edit never
        // comes back.
        launcher_copy(s_pw_buf, m->password_text);
        s_pw_editing = true;
    }
    settings_probe_item("pw_edit", "Edit");
}

// Draws up to two rows: the password row if the game gives either password path, and the
// battery-save row if it gives sram_path. Each early return pops the id pushed at the top, and a
// new one must do the same.
void draw_save_row(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr) return;
    const MorvexLauncherCGameInfo& g = m->info;
    ImGui::PushID("save_row");
    if (!launcher_empty(g.password_text_path) || !launcher_empty(g.password_record_path)) {
        password_row(m, th);
        if (launcher_empty(g.sram_path)) {
            ImGui::PopID();
            return;
        }
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (launcher_empty(g.sram_path)) {
        ImGui::PopID();
        return;
    }
    const bool exists = sram_exists(g.sram_path);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Taken before the first item, because the name column and the buttons are both placed
    // relative to this start and to the full width above.
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(im_color(th.text_muted), "%s", T("Save"));
    ImGui::SameLine();
    ImGui::SetCursorPosX(x0 + 76.0f);
    char shown[160];
    if (!exists) {
        ImGui::TextColored(im_color(th.text_muted), "%s", T("no save yet"));
        settings_probe_item("sram_name", "no save yet");
    } else {
        const float room = avail - (th.gap_s + 168.0f) - th.gap_m;
        save_name_fit(file_part(g.sram_path), room, shown, sizeof shown);
        ImGui::TextColored(im_color(th.text), "%s", shown);
        settings_probe_item("sram_name", shown);
    }
    ImGui::SameLine();
    // Places the pair of buttons against the right edge: with 500 available and a gap of 8, 500 -
    // 176 puts them 324 from the start. A narrow row clamps to 0 instead of going left of the
    // start.
    ImGui::SetCursorPosX(x0 + std::max(0.0f, avail - (168.0f + th.gap_s)));
    // "Import" stays usable without an existing save, unlike "Clear". A null path leaves the save
    // alone.
    if (ImGui::Button(T("Import"), ImVec2(84, 30)))
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* p) {
            if (p != nullptr) launcher_model_import_sram(m, p);
        });
    ImGui::SameLine(0.0f, th.gap_s);
    ImGui::BeginDisabled(!exists);
    if (ImGui::Button(T("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
    ImGui::EndDisabled();
    settings_probe_item("sram_clear", "Clear", exists);
    ImGui::PopID();
}

//---- paks ----------------------------------------------------------------------------------------------------
const PakKind kPakKinds[2] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

// The index is the pak switch itself, so entry 0 of kPakKinds must stay the empty kind and entry 1
// the Transfer Pak.
static const PakKind& port_kind(const LauncherModel* m, int port)
{
    return kPakKinds[launcher_model_tpak_enabled(m, port) ? 1 : 0];
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* thp)
{
    if (m == nullptr || thp == nullptr) return;
    int ports[4], count = 0;
    // The limit of 4 matches the size of ports, whatever count the model reports. Ports whose kind
    // has no body are left out, so the cards close up with no holes.
    for (int p = 0; p < launcher_model_pak_ports(m) && p < 4; p++)
        if (port_kind(m, p).body != nullptr) ports[count++] = p;
    settings_probe_item("tpak_count", std::to_string(count).c_str());
    if (count == 0) return;
    const float g = thp->gap_m, avail = ImGui::GetContentRegionAvail().x;
    const int cols = std::min(count, std::max(1, static_cast<int>(std::floor((avail + g) / (300.0f + g)))));
    // Unlike the fixed memory-card tiles, these cards share the whole width. Two cards in 620 with
    // a gap of 10 get (620 - 10) / 2 = 305 each.
    float w = (avail - (cols - 1) * g) / cols;
    if (w < 1.0f) w = avail;
    for (int i = 0; i < count; i++) {
        if (i % cols != 0) ImGui::SameLine(0.0f, g);
        else if (i > 0) ImGui::Dummy(ImVec2(0, g));
        draw_pak_card(m, *thp, ports[i], w);
    }
}

// Draws nothing for a port without a pak. The transparent outer child sets the width, the inner
// one carries the border, and the kind's body function fills it.
void draw_pak_card(LauncherModel* m, const LauncherTheme& th, int port, float width)
{
    if (m == nullptr || port < 0 || port > 3) return;
    const PakKind& kind = port_kind(m, port);
    if (kind.body == nullptr) return;
    char outer[16], inner[16];
    // The names come from the port and not from the card's place in the row, so a card keeps its
    // ImGui state when another port's pak appears or goes.
    std::snprintf(outer, sizeof outer, "pk%d", port);
    std::snprintf(inner, sizeof inner, "pak%d", port);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild(outer, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY, kNav)) {
        if (ImGui::BeginChild(inner, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY, kNav)) {
            ImGui::PushID(port);
            char head[96];
            std::snprintf(head, sizeof head, "%s %d - %s", T("PLAYER"), port + 1, T(kind.label));
            // Only ASCII letters are raised. The bytes of other UTF-8 characters fall outside a to
            // z and pass unchanged, so translated text is not damaged.
            for (char* c = head; *c != '\0'; c++)
                if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
            eyebrow_tracked(head);
            settings_probe_item("pak_head", head);
            kind.body(m, th, port);
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void pak_kind_picker(LauncherModel* m, int port, float width)
{
    if (m == nullptr || port < 0 || port > 3) return;
    ImGui::PushID("pak");
    ImGui::PushID(port);
    const int cur = launcher_model_tpak_enabled(m, port) ? 1 : 0;
    ImGui::SetNextItemWidth(width);
    // -1 means no click in this frame. The choice is applied after the list is closed off, so the
    // entries are all drawn from the same state.
    int chosen = -1;
    if (ImGui::BeginCombo("##pakkind", T(kPakKinds[cur].label))) {
        for (int i = 0; i < 2; i++) {
            if (ImGui::Selectable(T(kPakKinds[i].label), i == cur)) chosen = i;
            char probe_id[48];
            std::snprintf(probe_id, sizeof probe_id, "pakkind:%s", kPakKinds[i].label);
            settings_probe_item(probe_id, kPakKinds[i].label);
        }
        ImGui::EndCombo();
    }
    if (!ImGui::IsPopupOpen("##ComboPopup", 0)) settings_probe_item("##pakkind", kPakKinds[cur].label);
    // A toggle is enough because there are exactly two kinds, and picking the current one must not
    // trigger it. A third kind would need a call that sets the kind.
    if (chosen >= 0 && chosen != cur) launcher_model_toggle_tpak(m, port);
    ImGui::PopID();
    ImGui::PopID();
}

static void cart_picture(const LauncherModel* m, int port, bool have_rom)
{
    int idx = 0;
    // Picture 0 is the fallback for an empty pak, for info that is not valid and for colours
    // outside 1 to 4. The range check also guards the index into g_cart.
    if (have_rom && m->pak_info_valid[port] && m->pak_info[port].colour >= 1 && m->pak_info[port].colour <= 4)
        idx = m->pak_info[port].colour;
    const LauncherTexture& t = g_cart[idx];
    if (t.id != 0) {
        const ImVec2 fit = image_fit(t, 28, 28);
        ImGui::Image(tex_id(t), fit);
    } else {
        ImGui::Dummy(ImVec2(28, 28));
    }
}

// Lays the card out at fixed offsets from its start: pak picture on the left, title, cartridge and
// remove buttons from x 100, and the battery save below at y 122. Without a cartridge it ends
// after the insert button.
void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int port)
{
    if (m == nullptr || port < 0 || port > 3) return;
    const MorvexLauncherCSettings& s = m->settings;
    const float W = std::min(ImGui::GetContentRegionAvail().x, 420.0f), T_w = std::max(80.0f, W - 100.0f);
    const ImVec2 o = ImGui::GetCursorPos();
    const bool have_rom = s.pak_rom_path[port][0] != '\0';
    const bool valid = m->pak_info_valid[port];
    const MorvexLauncherCPakInfo& info = m->pak_info[port];

    if (g_tpak.id != 0 && g_tpak.width > 0 && g_tpak.height > 0) {
        // The smaller ratio keeps the picture's shape inside 88 by 112. A 176 by 112 texture
        // scales by 0.5 to 88 by 56.
        const float sc = std::min(88.0f / g_tpak.width, 112.0f / g_tpak.height);
        ImGui::Image(tex_id(g_tpak), ImVec2(g_tpak.width * sc, g_tpak.height * sc));
    } else {
        ImGui::Dummy(ImVec2(88, 112));
    }
    ImGui::SetCursorPos(ImVec2(o.x + 100.0f, o.y));
    cart_picture(m, port, have_rom);

    char shown[512];
    ImGui::SetCursorPos(ImVec2(o.x + 132.0f, o.y + 2.0f));
    // The cartridge's own title is used only when its info is valid and the title is not empty;
    // otherwise the ROM's file name stands in.
    const char* title = !have_rom ? T("Empty")
                        : valid && info.cartridge_title[0] != '\0' ? info.cartridge_title
                                                                   : file_part(s.pak_rom_path[port]);
    // The text starts at 132, which is 32 into the column, to the right of the small cartridge
    // picture. The same 32 comes off its width.
    elide_left(title, T_w - 32.0f, shown, sizeof shown);
    ImGui::TextColored(im_color(have_rom ? th.text : th.text_muted), "%s", shown);
    settings_probe_item("pak_title", shown);
    ImGui::SetCursorPos(ImVec2(o.x + 132.0f, o.y + 2.0f + ImGui::GetTextLineHeight() + 4.0f));
    char sub[160];
    if (!have_rom) std::snprintf(sub, sizeof sub, "%s", T("No cartridge"));
    else if (valid && info.save_label[0] != '\0') {
        if (info.cartridge_id[0] != '\0') std::snprintf(sub, sizeof sub, "%s  ·  ID %s", info.save_label, info.cartridge_id);
        else std::snprintf(sub, sizeof sub, "%s", info.save_label);
    } else std::snprintf(sub, sizeof sub, "%s", T("No save data"));
    elide_left(sub, T_w - 32.0f, shown, sizeof shown);
    ImGui::TextColored(im_color(th.text_muted), "%s", shown);
    settings_probe_item("pak_sub", shown);

    ImGui::SetCursorPos(ImVec2(o.x + 100.0f, o.y + 48.0f));
    if (ImGui::Button(T(have_rom ? "Change cartridge..." : "Insert cartridge..."), ImVec2(T_w, 30)))
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [m, port](const char* p) {
                         if (p != nullptr) launcher_model_set_tpak_rom(m, port, p);
                     });
    if (!have_rom) {
        ImGui::SetCursorPos(ImVec2(o.x, o.y + 122.0f));
        // Moving the cursor alone does not reliably grow an ImGui window. The empty item makes the
        // auto-sized card reach below the 112 high picture.
        ImGui::Dummy(ImVec2(0, 0));
        return;
    }
    ImGui::SetCursorPos(ImVec2(o.x + 100.0f, o.y + 80.0f));
    if (ImGui::Button(T("Remove"), ImVec2(T_w, 26))) {
        launcher_model_clear_tpak(m, port);
        // The state is tested after the clear because a toggle works both ways: if the pak were
        // still on, it would be switched off here.
        if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);   // the pak stays in, empty
    }
    settings_probe_item("pak_remove", "Remove");
    ImGui::SetCursorPos(ImVec2(o.x, o.y + 122.0f));
    ImGui::TextColored(im_color(th.text_muted), "%s", T("Battery save"));
    // An empty save path stands for the default. "Use default" below returns to that state by
    // setting an empty path.
    elide_left(s.pak_save_path[port][0] != '\0' ? file_part(s.pak_save_path[port]) : T("Default (runtime chooses)"), W, shown,
               sizeof shown);
    ImGui::TextUnformatted(shown);
    const float bw = (W - th.gap_s) / 2.0f;
    if (ImGui::Button(T("Browse save..."), ImVec2(bw, 26)))
        ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, port](const char* p) {
            if (p != nullptr) launcher_model_set_tpak_save(m, port, p);
        });
    ImGui::SameLine(0.0f, th.gap_s);
    if (ImGui::Button(T("Use default"), ImVec2(bw, 26))) launcher_model_set_tpak_save(m, port, "");
}
