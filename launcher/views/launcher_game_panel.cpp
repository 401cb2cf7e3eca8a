// launcher_game_panel.cpp - the dashboard's game card: the cover art found
// beside the game (or the fallback cover, or the placeholder case), the
// disc verdict block, the file row, the buttons that choose the disc, and
// the notes about the medium and the BIOS below them. A cartridge's card
// shows a compact verdict instead, and below its buttons the host's MSU-1
// patch offer and the battery-save row.
//
// Design notes
//  (1) Cover art lives in <artwork root>/<boot serial>/, the root being
//      the host's artwork folder when it names one, else "artwork" beside
//      the program. The folder is scanned and its images decoded only when
//      the serial changes, never per frame; the textures kept for one
//      serial hold at most 32 Mi pixels, which bounds what the gallery
//      holds on the GPU.
//  (2) The card reserves room for the rows below the art first and gives
//      the art what is left of the visible height, so the disc buttons stay
//      on screen in a short window; below 96 pixels no art is drawn.
//  (3) A file the card's buttons picked and the model refused (an SBI file
//      the host would not import, or one picked before any disc) leaves the
//      disc as it was; the refusal shows under the buttons until the next
//      pick, and only while the disc it was refused for is still chosen.
//  (4) A cartridge's card is compact: a mark and the model's headline, and
//      under them the model's note on the file (what it was found to be and
//      what the game needs) with "Copy details", which copies the whole
//      report with the file's checksums. The model keeps that note in its
//      media message, so on a cartridge's card the note is drawn there and
//      not a second time below the buttons.
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_patch.h"
#include "core/launcher_profiles.h"
#include "core/launcher_text.h"
#include "core/native_dialogs.h"
#include "psx_launcher.h"
#include "views/launcher_dashboard.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

namespace fs = std::filesystem;

static const char* T(const char* s) { return launcher_i18n_text(s); }

//---- the scanner -------------------------------------------------------------------------------------------
namespace launcher_artwork {

static std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int rank(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = lower(slash == std::string::npos ? path : path.substr(slash + 1));
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

bool less(const std::string& a, const std::string& b)
{
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return a < b;   // std::string compares bytes as unsigned; a proper prefix first
}

bool key_valid(const std::string& key)
{
    if (key.empty() || key.size() > 64 || key[0] == '.') return false;
    for (char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string> scan(const std::string& root, const std::string& key)
{
    std::vector<std::string> out;
    if (!key_valid(key)) return out;
    try {
        std::error_code ec;
        fs::path folder = fs::absolute(fs::path(root) / key, ec);
        if (ec) return out;
        folder = folder.lexically_normal();
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) return out;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& e = *it;
            std::error_code sec;
            if (e.is_symlink(sec) || sec) continue;
            if (!e.is_regular_file(sec) || sec) continue;
            const std::string ext = lower(e.path().extension().string());
            if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".tga") continue;
            const uintmax_t size = e.file_size(sec);
            if (sec || size > 33554432u) continue;
            out.push_back(e.path().string());
        }
    } catch (const fs::filesystem_error&) {
        return {};
    }
    std::sort(out.begin(), out.end(), less);
    return out;
}

std::vector<LauncherTexture> load_within_budget(const std::vector<std::string>& candidates,
                                                LauncherTexture (*load)(const char* path))
{
    std::vector<LauncherTexture> kept;
    unsigned long long total = 0;
    for (const std::string& c : candidates) {
        LauncherTexture t = load(c.c_str());
        if (t.id == 0 || t.width <= 0 || t.height <= 0) continue;
        const unsigned long long px = static_cast<unsigned long long>(t.width) * static_cast<unsigned long long>(t.height);
        if (total + px > kPixelBudget) {
            launcher_texture_free(&t);
            continue;
        }
        total += px;
        kept.push_back(t);
    }
    return kept;
}

}  // namespace launcher_artwork

//---- the cache, see (1) ------------------------------------------------------------------------------------
namespace {
struct ArtworkCache {
    std::string                  key;
    std::vector<std::string>     candidates;
    std::vector<LauncherTexture> textures;
    unsigned                     current = 0;
    bool                         gallery_open = false;
};
ArtworkCache g_artwork;

void artwork_clear()
{
    for (LauncherTexture& t : g_artwork.textures) launcher_texture_free(&t);
    g_artwork.textures.clear();
    g_artwork.candidates.clear();
    g_artwork.current = 0;
    g_artwork.gallery_open = false;
}

void artwork_follow(const LauncherModel* m)
{
    const std::string serial = m->disc_serial;
    if (serial == g_artwork.key) return;
    artwork_clear();
    g_artwork.key = serial;
    // The host's artwork folder (the PlayStation host's regional root has one), else the one beside the program.
    const std::string root = !launcher_empty(m->locked_media_artwork) ? std::string(m->locked_media_artwork)
                                                                       : asset("artwork");
    g_artwork.candidates = launcher_artwork::scan(root, serial);
    g_artwork.textures = launcher_artwork::load_within_budget(g_artwork.candidates, launcher_texture_load);
}
}  // namespace

int      launcher_artwork::texture_count(void) { return static_cast<int>(g_artwork.textures.size()); }
unsigned launcher_artwork::current_index(void) { return g_artwork.current; }

void launcher_artwork_release(void)
{
    artwork_clear();
    g_artwork.key.clear();
}

//---- the card ----------------------------------------------------------------------------------------------
static const char* media_noun(const LauncherModel* m)
{
    if (m->profile == &kSystemProfilePsx) return "Disc";
    if (m->have_info && m->info.media_noun != nullptr && m->info.media_noun[0] != '\0') return m->info.media_noun;
    if (m->profile != nullptr && m->profile->media_noun != nullptr && m->profile->media_noun[0] != '\0')
        return m->profile->media_noun;
    return "ROM";
}

// The BIOS row: a BIOS the game needs and lacks, or a chosen one whose file
// is gone, which the host plays OpenBIOS for until it is back.
static bool bios_row_shown(const LauncherModel* m)
{
    return launcher_model_bios_applies(m) != 0 && (launcher_model_bios_missing(m) != 0 || m->bios_stand_in);
}

static bool picker_note_shown() { return g_native_picker_failed || launcher_native_file_picker_available() == 0; }

// The cartridge's battery save (or the password kept in it or beside it):
// the cartridge dashboards have no save panel, so its row lives on this card.
static bool save_row_shown(const LauncherModel* m)
{
    const MorvexLauncherCGameInfo& g = m->info;
    return m->have_info && (!launcher_empty(g.sram_path) || !launcher_empty(g.password_record_path) ||
                            !launcher_empty(g.password_text_path));
}

// What the model found about a cartridge beyond its headline, see (4).
static const char* rom_note(const LauncherModel* m, bool disc)
{
    return !disc && m->media_message[0] != '\0' ? m->media_message : nullptr;
}

//---- the pick refusal, see (3) ---------------------------------------------------------------------------------
static char s_refusal[256];         // the model's reason; empty: none
static char s_refusal_media[512];   // the disc chosen when it was refused

static const char* pick_refusal(const LauncherModel* m)
{
    return s_refusal[0] != '\0' && std::strcmp(s_refusal_media, m->media_path) == 0 ? s_refusal : nullptr;
}

static void card_picked(LauncherModel* m, const char* path)
{
    if (path == nullptr || m == nullptr) return;
    launcher_model_set_rom(m, path);
    launcher_copy(s_refusal, m->setup_error);   // set_rom clears it for every file it takes
    launcher_copy(s_refusal_media, m->media_path);
}

static float reserved_height(const LauncherModel* m, float card_w)
{
    const bool disc = m->profile != nullptr && m->profile->disc_media != 0;
    float h = disc ? 372.0f : 198.0f;
    if (launcher_model_disc_count(m) > 1) h += 62.0f;
    if (save_row_shown(m)) h += 96.0f;
    if (bios_row_shown(m)) h += 110.0f;
    if (m->msu1_offer_open) h += 198.0f;
    if (picker_note_shown()) h += 84.0f;
    if (const char* note = rom_note(m, disc))
        h += ImGui::CalcTextSize(note, nullptr, false, card_w).y + 40.0f;
    else if (m->media_message[0] != '\0')
        h += ImGui::CalcTextSize(m->media_message, nullptr, false, card_w).y + ImGui::GetStyle().ItemSpacing.y;
    if (const char* refusal = pick_refusal(m))
        h += ImGui::CalcTextSize(refusal, nullptr, false, card_w).y + ImGui::GetStyle().ItemSpacing.y;
    if (const char* said = disc ? verdict_message(m) : nullptr)   // under the verdict's checklist
        h += ImGui::CalcTextSize(said, nullptr, false, card_w).y + 4.0f + 2.0f * ImGui::GetStyle().ItemSpacing.y;
    return h;
}

// The patterns of the disc requests: the host's list, else the profile's.
static void media_patterns(const LauncherModel* m, const char* const** pats, int* count, const char** label)
{
    *pats = nullptr, *count = 0, *label = nullptr;
    if (m->have_info && m->info.media_patterns != nullptr && m->info.media_pattern_count > 0) {
        *pats = m->info.media_patterns, *count = m->info.media_pattern_count;
    } else if (m->profile != nullptr && m->profile->picker_patterns != nullptr && m->profile->picker_pattern_count > 0) {
        *pats = m->profile->picker_patterns, *count = m->profile->picker_pattern_count;
        *label = m->profile->picker_label;
    }
}

static void draw_cover(float art_h, float card_w)
{
    const LauncherTexture* tex = nullptr;
    if (!g_artwork.textures.empty()) tex = &g_artwork.textures[g_artwork.current % g_artwork.textures.size()];
    else if (g_boxart.id != 0) tex = &g_boxart;
    if (tex == nullptr) {
        hero_boxart_centered(LauncherTexture{}, art_h, card_w);
        ImGui::TextDisabled("%s", T("No readable cover images in this folder."));
        return;
    }
    const size_t n = g_artwork.textures.size();
    const float margin = n > 1 ? ImGui::GetFrameHeight() + 4.0f : 0.0f;
    const float free_w = std::max(1.0f, card_w - 2.0f * margin);
    const float s = std::min(art_h / static_cast<float>(tex->height), free_w / static_cast<float>(tex->width));
    const ImVec2 size(static_cast<float>(tex->width) * s, static_cast<float>(tex->height) * s);
    const ImVec2 top = ImGui::GetCursorPos();
    ImGui::SetCursorPosX(top.x + (card_w - size.x) * 0.5f);
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->id)), size);
    ImGui::SetCursorPos(at);
    if (ImGui::InvisibleButton("##enlarge_cover", size)) {
        g_artwork.gallery_open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Click to enlarge"));
    const ImVec2 after = ImGui::GetCursorPos();
    if (n > 1) {
        const float y = top.y + art_h * 0.5f - ImGui::GetFrameHeight() * 0.5f;
        ImGui::SetCursorPos(ImVec2(top.x, y));
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
            g_artwork.current = static_cast<unsigned>((g_artwork.current + n - 1) % n);
        ImGui::SetCursorPos(ImVec2(top.x + card_w - ImGui::GetFrameHeight(), y));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
            g_artwork.current = static_cast<unsigned>((g_artwork.current + 1) % n);
        ImGui::SetCursorPos(after);
        char counter[32];
        std::snprintf(counter, sizeof counter, "%u / %u", g_artwork.current + 1, static_cast<unsigned>(n));
        ImGui::SetCursorPosX(top.x + (card_w - ImGui::CalcTextSize(counter).x) * 0.5f);
        ImGui::TextDisabled("%s", counter);
    } else {
        ImGui::SetCursorPos(after);
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsPopupOpen("Cover gallery") || g_artwork.gallery_open)
        ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * 0.8f, io.DisplaySize.y * 0.85f), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("Cover gallery", &g_artwork.gallery_open, ImGuiWindowFlags_NoSavedSettings)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const ImVec2 fit = image_fit(*tex, avail.x, avail.y - 2.0f * ImGui::GetFrameHeightWithSpacing());
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - fit.x) * 0.5f);
        const ImVec2 big = ImGui::GetCursorPos();
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->id)), fit);
        ImGui::SetCursorPos(big);
        ImGui::InvisibleButton("##large_cover", ImVec2(std::max(1.0f, fit.x), std::max(1.0f, fit.y)));
        if (ImGui::Button(T("Close"))) {
            g_artwork.gallery_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

static void draw_choose_media(LauncherModel* m, const LauncherTheme& th, float card_w)
{
    ImGui::Dummy(ImVec2(0, 12));
    if (m->media_locked) {
        ImGui::TextDisabled("%s", T("This disc was chosen before the game started. To change it, quit and start again."));
        return;
    }
    const char* noun = T(media_noun(m));
    const int count = launcher_model_disc_count(m);
    const int sel = launcher_model_disc_selected(m);
    const int number = count >= 2 && sel >= 0 ? launcher_model_disc_number(m, sel) : 0;
    const bool sbi = m->have_info && m->info.import_sbi != nullptr;
    char label[48], title[96];
    if (number > 0) {
        std::snprintf(label, sizeof label, "%s %s %d%s", T("Browse For"), noun, number, sbi ? " / SBI" : "");
        std::snprintf(title, sizeof title, "Select %s %d", noun, number);
    } else {
        std::snprintf(label, sizeof label, "%s %s%s", T("Browse For"), noun, sbi ? " / SBI" : "");
        std::snprintf(title, sizeof title, "Select %s%s", noun, sbi ? " / SBI" : "");
    }
    const char* const* pats;
    int pat_count;
    const char* pat_label;
    media_patterns(m, &pats, &pat_count, &pat_label);
    if (ImGui::Button(label, ImVec2(card_w, 34))) {
        PickRequest r = rom_pick_request(m, title, pats, pat_count, pat_label, false);
        r.on_pick = [m](const char* path) { card_picked(m, path); };
        ui_pick(m, std::move(r));
    }
    settings_probe_item("media_browse", label);
    if (picker_note_shown()) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + card_w);
        ImGui::TextColored(im_color(th.text_muted), "%s",
                           T(g_native_picker_failed ? "The desktop file picker could not run."
                                                    : "No desktop file dialog (portal or zenity) found."));
        ImGui::PopTextWrapPos();
        char builtin[64];
        std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", T("Browse For"), noun);
        if (ImGui::Button(builtin, ImVec2(card_w, 28))) {
            char plain[96];
            std::snprintf(plain, sizeof plain, "Select %s", noun);
            PickRequest r = rom_pick_request(m, plain, pats, pat_count, pat_label, false);
            r.on_pick = [m](const char* path) { card_picked(m, path); };
            open_builtin_picker(m, std::move(r));
        }
    }
    if (const char* refusal = pick_refusal(m)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + card_w);
        ImGui::TextColored(im_color(th.warn), "%s", refusal);
        ImGui::PopTextWrapPos();
        settings_probe_item("media_refusal", refusal);
    }
}

// The compact verdict of a cartridge, see (4).
static void draw_rom_verdict(const LauncherModel* m, const LauncherTheme& th, float card_w)
{
    char headline[64] = {};
    launcher_model_rom_headline(m, headline, sizeof headline);
    const bool ok = launcher_model_rom_verified(m) != 0;
    const float w = ImGui::GetTextLineHeight() + 6.0f + ImGui::CalcTextSize(headline).x;
    if (card_w > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (card_w - w) * 0.5f);
    state_mark(ok, th);
    ImGui::Dummy(ImVec2(ImGui::GetTextLineHeight(), ImGui::GetTextLineHeight()));
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(im_color(ok ? th.ok : th.warn), "%s", headline);
    settings_probe_item("rom_headline", headline);
    const char* note = rom_note(m, false);
    if (note == nullptr) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + card_w);
    ImGui::TextColored(im_color(th.text_muted), "%s", note);
    ImGui::PopTextWrapPos();
    settings_probe_item("rom_note", note);
    if (ImGui::SmallButton(T("Copy details"))) {
        char report[2048];
        launcher_model_rom_report(m, report, sizeof report);
        ImGui::SetClipboardText(report);
    }
    const char* tip = "Copy this file's checksums and the required ROM";
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T(tip));
    settings_probe_item("rom_copy", "Copy details", true, tip);
}

// The host's MSU-1 patch, offered once for the ROM it was made for: a patched
// copy beside the ROM is written and chosen, or the offer is put away.
static void draw_msu1_offer(LauncherModel* m, const LauncherTheme& th, float card_w)
{
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, im_color(th.panel_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, im_color(th.warn));
    if (ImGui::BeginChild("msu1_patch_block", ImVec2(card_w, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NavFlattened)) {
        const float w = ImGui::GetContentRegionAvail().x;
        ImGui::TextColored(im_color(th.warn), "%s", T("MSU-1 patch available"));
        // The host hands no text of its own for the offer: the card says what the patch does.
        const char* message = T("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                                "never modified)?");
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextColored(im_color(th.text), "%s", message);
        ImGui::PopTextWrapPos();
        settings_probe_item("msu1_message", message);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, th.gap_s));
        if (ImGui::Button(T("Patch ROM"), ImVec2(w, 32))) launcher_model_apply_msu1_patch(m);
        settings_probe_item("msu1_patch", "Patch ROM");
        if (ImGui::Button(T("Skip (Play Unpatched)"), ImVec2(w, 32))) launcher_model_skip_msu1_patch(m);
        settings_probe_item("msu1_skip", "Skip (Play Unpatched)");
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(2);
}

void draw_game_panel(LauncherModel* m, const LauncherTheme& th, bool fill)
{
    const ImGuiChildFlags cf = ImGuiChildFlags_Border | (fill ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
    if (!ImGui::BeginChild("game", ImVec2(0, 0), cf, ImGuiWindowFlags_NavFlattened)) {
        ImGui::EndChild();
        return;
    }
    const bool disc = m->profile != nullptr && m->profile->disc_media != 0;
    const float card_w = ImGui::GetContentRegionAvail().x;
    if (disc) artwork_follow(m);
    const float art_h = std::min(368.0f, g_game_visible_h - 2.0f * ImGui::GetStyle().WindowPadding.y -
                                             reserved_height(m, card_w));
    if (disc) {
        if (art_h >= 96.0f) draw_cover(art_h, card_w);
        ImGui::Dummy(ImVec2(0, 10));
        draw_verdict_block(m, th, card_w);
        ImGui::Dummy(ImVec2(0, 10));
    } else {
        if (art_h >= 96.0f) {
            hero_boxart_centered(g_boxart, art_h, card_w);
            ImGui::Dummy(ImVec2(0, 10));
        }
        draw_rom_verdict(m, th, card_w);
        ImGui::Dummy(ImVec2(0, 10));
    }
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        // A cartridge's region is the host's word for the game (only a disc's comes from its check).
        if (!disc && m->have_info && !launcher_empty(m->info.region_label)) {
            kv_row("Region", m->info.region_label, th, false, false);
            settings_probe_item("rom_region", m->info.region_label);
        }
        kv_row("File", m->media_display_name, th, false, false);
        ImGui::EndTable();
    }
    draw_choose_media(m, th, card_w);

    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + card_w);
    if (bios_row_shown(m) && m->bios_stand_in) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::TextColored(im_color(th.warn), "%s", T("Chosen BIOS not found"));
        settings_probe_item("bios_stand_in", m->bios_status);
        if (m->bios_status[0] != '\0') ImGui::TextColored(im_color(th.text_muted), "%s", m->bios_status);
        ImGui::TextColored(im_color(th.text_muted), "%s", m->settings.bios_path);
    } else if (bios_row_shown(m)) {
        ImGui::Dummy(ImVec2(0, 10));
        const char* bios = m->have_info && m->info.bios_label != nullptr && m->info.bios_label[0] != '\0'
                               ? m->info.bios_label
                               : "BIOS";
        ImGui::TextColored(im_color(th.warn), "%s %s", T(bios), T("required"));
        if (m->bios_status[0] != '\0') ImGui::TextColored(im_color(th.text_muted), "%s", m->bios_status);
        ImGui::TextColored(im_color(th.text_muted), "%s", T("Select it in Settings > System."));
    }
    if (m->media_message[0] != '\0' && rom_note(m, disc) == nullptr)
        ImGui::TextColored(im_color(th.warn), "%s", m->media_message);
    ImGui::PopTextWrapPos();
    if (m->msu1_offer_open) draw_msu1_offer(m, th, card_w);
    if (save_row_shown(m)) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, im_color(th.border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(m, th);
    }
    ImGui::EndChild();
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* th)
{
    if (th != nullptr) draw_game_panel(m, *th, g_game_fill_h);
}
