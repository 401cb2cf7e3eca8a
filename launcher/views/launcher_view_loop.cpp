// launcher_view_loop.cpp - the launcher's Dear ImGui front end from the
// entry's hand-over to the result: start-up (context, back ends, fixed
// textures, flag sheet, automation, moderation list), the font and style
// build, the frame loop, the "Preparing game" screen of a running mod
// commit (its step and its Cancel), and the end-of-run rules that turn the
// model into the result.
//
// Frame order: the commit's completion, the smoke limit, events (a running
// capture takes them from Dear ImGui), metrics and the font build, pads,
// NewFrame, the shell (or the preparation screen), Render, the mod commit
// start, the draw, one automation step, the present.
//
// Design notes
//  (1) The commit thread writes its outcome and the error text, then sets
//      done with release; the loop reads done with acquire and joins the
//      thread before it reads anything else. The loop joins a live thread
//      before its commit state leaves the stack.
//  (2) Gamepad navigation stays off until a gamepad or joystick button was
//      pressed outside a capture: an idle pad's drift must not move the
//      cursor, and a capture's presses belong to the binding.
//  (3) On x11 (and the other drivers with a global pointer) the mouse
//      position is fed from the global pointer when the window has the
//      keyboard focus, which keeps hover right under a scaled window.
//  (4) A quit, a closed window or the smoke limit that arrives while a setup
//      job runs on the worker only marks a pending close: the worker may be
//      writing files the next start reads. It also stops a download the job
//      makes (launcher_model_cancel_setup_job), so a toolchain download ends
//      at once instead of holding the close. The frame after the wizard's
//      poll has taken the job's outcome, the loop ends with result 2.
//  (5) PLAY's mod commit runs on its job thread (this program's provider
//      asks for it: building a modified disc can take a minute). The
//      preparation screen says the step the provider names and offers
//      Cancel (or Escape) when the provider can stop; a stopped commit
//      leaves the launcher where it was with the provider's word for it.
//      A quit or a closed window during the commit stops it too and closes
//      once it has ended.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "binds/launcher_binds.h"
#include "core/launcher_debug.h"
#include "core/launcher_gl.h"
#include "core/launcher_i18n.h"
#include "core/launcher_input.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "psx_launcher.h"
#include "views/emoji_text.h"
#include "views/imgui_compat.h"
#include "views/launcher_dashboard.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_input_views.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"
#include "views/morvex_emoji.h"
#include "views/morvex_moderation.h"

//---- published state ----------------------------------------------------------------------------------
const LauncherTheme*   g_th = nullptr;
LauncherModPreparation* s_launch_commit = nullptr;

LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak;
LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

static bool            s_pad_nav_armed;   // see (2)
LauncherPadInfo        g_pads[8];          // the gamepads polled this frame
int                    g_pad_count;
int                    s_automap_i = -1;   // a running automatic mapping of the controller view
static bool            s_quit;             // a quit or a closed window asked the loop to end
static bool            s_close_after_job;  // a close waits for the running setup job, see (4)
static bool            s_nav_always;
static bool            s_fonts_logged;     // the emoji backend line is written once a process

static LauncherFrameHook s_frame_hook;      // test seam: runs inside each frame after the shell
static void*             s_frame_hook_user;
static int               s_presents;        // frames presented by the current or last run

void launcher_view_loop_set_frame_hook(LauncherFrameHook hook, void* user)
{
    s_frame_hook = hook;
    s_frame_hook_user = user;
}
int launcher_view_loop_presents(void) { return s_presents; }

bool launcher_setup_close_pending(void) { return s_close_after_job; }

bool launcher_commit_running(void) { return s_launch_commit != nullptr && s_launch_commit->job.running.load(); }

//---- textures ------------------------------------------------------------------------------------------
static std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

static LauncherTexture load_pad_image(const std::string& path)
{
    uint8_t header[18] = {};
    size_t got = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(header, 1, sizeof header, f);
        std::fclose(f);
    }
    if (got == sizeof header && header[16] == 32) return launcher_texture_load(path.c_str());
    return launcher_texture_load_colorkey(path.c_str(), 24);
}

static void load_textures(const LauncherModel* m)
{
    const LauncherSystemProfile* prof = m->profile;
    const char* boxart = m->have_info ? m->info.boxart_path : nullptr;
    g_boxart = launcher_texture_load(boxart != nullptr && boxart[0] != '\0' ? asset(boxart).c_str()
                                                                           : img("boxart.tga").c_str());
    const char* pad = prof != nullptr && prof->pad_image != nullptr ? prof->pad_image : "pad.tga";
    g_pad = load_pad_image(img(pad));
    if (prof != nullptr && prof->pad_image_analog != nullptr) g_pad_analog = launcher_texture_load(img(prof->pad_image_analog).c_str());
    if (prof != nullptr && prof->pad_image_digital != nullptr) g_pad_digital = launcher_texture_load(img(prof->pad_image_digital).c_str());
    const char* brand = prof != nullptr && prof->brand_image != nullptr ? prof->brand_image : "brand_mark.tga";
    if (brand[0] != '\0') g_brand = launcher_texture_load(img(brand).c_str());
    if (prof != nullptr && prof->wordmark_image != nullptr && prof->wordmark_image[0] != '\0')
        g_wordmark = launcher_texture_load(img(prof->wordmark_image).c_str());
    if (launcher_model_pak_ports(m) > 0) {
        static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                              "cart_green.tga"};
        for (int i = 0; i < 5; i++) g_cart[i] = launcher_texture_load(img(kCarts[i]).c_str());
        g_tpak = launcher_texture_load(img("tpak_empty.tga").c_str());
    }
    g_verdict_ok = launcher_texture_load(img("verdict_ok.tga").c_str());
    g_verdict_warn = launcher_texture_load(img("verdict_warn.tga").c_str());
    g_verdict_bad = launcher_texture_load(img("verdict_bad.tga").c_str());
    g_verdict_none = launcher_texture_load(img("verdict_none.tga").c_str());
    g_memcard = launcher_texture_load(img("memcard.tga").c_str());
}

static void free_textures(void)
{
    LauncherTexture* all[] = {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_wordmark,
                              &g_cart[0], &g_cart[1], &g_cart[2], &g_cart[3], &g_cart[4], &g_tpak,
                              &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard};
    for (LauncherTexture* t : all) {
        launcher_texture_free(t);
        *t = LauncherTexture{};
    }
}

//---- fonts and style ---------------------------------------------------------------------------------
static const ImWchar kBaseRanges[] = {0x20, 0xFF, 0x2010, 0x2027, 0};
static const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                        0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
static const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};

struct LoopFonts {
    std::string base, japanese, symbols, emoji;
    float       built_scale = -1.0f;
};

static bool readable(const std::string& path)
{
    if (path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

static void redraw_sprites(int px)
{
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& s : g_emoji_sprites) {
        s.ready = false;
        s.pixels.clear();
        s.pixels.shrink_to_fit();
        if (g_emoji_sprite_bytes > EMOJI_MAX_SPRITE_BYTES) continue;
        MorvexEmojiImage image{};
        if (morvex_emoji_render(s.sequence.data(), s.sequence.size(), px, &image) == 0) continue;
        s.width = image.width;
        s.height = image.height;
        const size_t bytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
        s.pixels.assign(image.pixels, image.pixels + bytes);
        s.ready = true;
        morvex_emoji_free(&image);
        g_emoji_sprite_bytes += bytes;
    }
}

static void build_fonts(LoopFonts* f, const LauncherTheme& th, float scale)
{
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.RasterizerDensity = scale > 0.0f ? scale : 1.0f;
    cfg.SizePixels = th.font_size;
    ImFont* base = nullptr;
    if (!f->base.empty()) base = io.Fonts->AddFontFromFileTTF(f->base.c_str(), th.font_size, &cfg, kBaseRanges);
    if (base == nullptr) base = io.Fonts->AddFontDefault(&cfg);
    // The Japanese and the emoji faces hold thousands of glyphs: drawn without
    // oversampling (as CJK and pixel-snapped faces read well without it) they
    // cost a quarter of the start-up time and atlas room.
    struct Merge {
        const std::string* path;
        const ImWchar*     ranges;
        bool               snap;
        int                oversample;   // 0: the base face's
    } merges[] = {{&f->japanese, io.Fonts->GetGlyphRangesJapanese(), false, 1},
                  {&f->symbols, kSymbolRanges, true, 0},
                  {&f->emoji, kEmojiRanges, true, 1}};
    for (const Merge& mg : merges) {
        if (!readable(*mg.path)) continue;
        ImFontConfig mc = cfg;
        mc.MergeMode = true;
        mc.PixelSnapH = mg.snap;
        if (mg.oversample > 0) mc.OversampleH = mc.OversampleV = mg.oversample;
        io.Fonts->AddFontFromFileTTF(mg.path->c_str(), th.font_size, &mc, mg.ranges);
    }
    const int px = static_cast<int>(th.font_size + 0.5f);
    if (px != g_emoji_px) redraw_sprites(px);
    std::vector<int> rects(g_emoji_sprites.size(), -1);
    bool any = false;
    for (size_t i = 0; i < g_emoji_sprites.size(); i++) {
        EmojiSprite& s = g_emoji_sprites[i];
        s.glyph_id = -1;
        if (!s.ready || base == nullptr) continue;
        rects[i] = io.Fonts->AddCustomRectFontGlyph(base, static_cast<ImWchar>(s.codepoint), s.width, s.height,
                                                    static_cast<float>(s.width + 1),
                                                    ImVec2(0.0f, (th.font_size - static_cast<float>(s.height)) / 2.0f));
        s.glyph_id = rects[i];
        any = true;
    }
    io.Fonts->Build();
    if (any) {
        unsigned char* atlas = nullptr;
        int aw = 0, ah = 0;
        io.Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
        for (size_t i = 0; i < g_emoji_sprites.size(); i++) {
            const EmojiSprite& s = g_emoji_sprites[i];
            if (!s.ready || rects[i] < 0) continue;
            const ImFontAtlasCustomRect* r = io.Fonts->GetCustomRectByIndex(rects[i]);
            if (r == nullptr || !r->IsPacked()) continue;
            const int rows = s.height < r->Height ? s.height : r->Height;
            const int cols = s.width < r->Width ? s.width : r->Width;
            for (int y = 0; y < rows; y++)
                std::memcpy(atlas + (static_cast<size_t>(r->Y + y) * aw + r->X) * 4,
                            s.pixels.data() + static_cast<size_t>(y) * s.width * 4, static_cast<size_t>(cols) * 4);
        }
    }
    g_emoji_atlas_dirty = false;
    if (!s_fonts_logged) {
        s_fonts_logged = true;
        std::fprintf(stderr, "[mui] color emoji backend: %s; flags: %s\n", morvex_emoji_backend_name(),
                     morvex_emoji_flags_available() != 0 ? "bundled sheet" : "provider");
    }
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    f->built_scale = scale;
}

void launcher_build_style(const LauncherTheme& th)
{
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(th.gap_l, th.gap_l);
    style.WindowRounding = th.radius_l;
    style.ChildRounding = th.radius_l;
    style.ChildBorderSize = 1.0f;
    style.FramePadding = ImVec2(th.gap_m, th.gap_s);
    style.ItemSpacing = ImVec2(th.gap_m, th.gap_s);
    style.FrameRounding = th.radius;
    style.GrabRounding = th.radius;
    style.FrameBorderSize = 1.0f;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = im_color(th.text);
    c[ImGuiCol_TextDisabled] = im_color(th.text_muted);
    c[ImGuiCol_WindowBg] = im_color(th.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = im_color(th.panel);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = im_color(th.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = im_color(th.surface);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = im_color(th.surface_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = im_color(th.accent);
    g_compat_text_link_color = im_color(th.accent);
    c[ImGuiCol_NavCursor] = im_color(th.focus);
    ImGui::GetStyle() = style;
}

//---- events ----------------------------------------------------------------------------------------------
static void to_logical(SDL_Event* e, float ratio)
{
    if (ratio == 1.0f || ratio <= 0.0f) return;
    switch (e->type) {
    case SDL_EVENT_MOUSE_MOTION:
        e->motion.x /= ratio;
        e->motion.y /= ratio;
        e->motion.xrel /= ratio;
        e->motion.yrel /= ratio;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        e->button.x /= ratio;
        e->button.y /= ratio;
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        e->wheel.mouse_x /= ratio;
        e->wheel.mouse_y /= ratio;
        break;
    default: break;
    }
}

// A close asked while the commit runs: it is stopped when it can be, and
// the loop ends once it has, see (5).
static void close_during_commit(const LauncherModel* m, LauncherModPreparation* prep)
{
    prep->close_when_finished = true;
    launcher_mod_commit_cancel(m, prep);
}

static void handle_event(LauncherPlatform* p, LauncherModel* m, SDL_Event* e)
{
    to_logical(e, p->pixel_ratio);
    const bool committing = launcher_commit_running();
    if (e->type == SDL_EVENT_QUIT || e->type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
        if (committing) {
            close_during_commit(m, s_launch_commit);
        } else if (m->setup_job_running) {
            s_close_after_job = true;
            launcher_model_cancel_setup_job(m);
        } else {
            s_quit = true;
        }
    }
    if (committing) {
        ImGui_ImplSDL3_ProcessEvent(e);
        return;
    }
    if (launcher_capture_any(m)) {
        try_capture(m, *e);
        return;
    }
    if (e->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN || e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) s_pad_nav_armed = true;
    ImGui_ImplSDL3_ProcessEvent(e);
}

static bool sdl_has_global_mouse(void)
{
    const char* d = SDL_GetCurrentVideoDriver();
    if (d == nullptr) return false;
    for (const char* name : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
        if (std::strncmp(d, name, std::strlen(name)) == 0) return true;
    return false;
}

//---- the "Preparing game" screen, see (5) --------------------------------------------------------------
static void draw_preparing(const LauncherModel* m, const LauncherTheme& th)
{
    launcher_close_all_popups();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, im_color(th.bg));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    LauncherModPreparation* prep = s_launch_commit;
    if (ImGui::Begin("Preparing game##launch_commit", nullptr, flags)) {
        ImGui::TextUnformatted(launcher_i18n_text("Preparing your game..."));
        // An empty bar with a segment sweeping across it: the window is alive
        // however long the step takes.
        ImGui::ProgressBar(0.0f, ImVec2(-1.0f, 12.0f), "");
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const float width = b.x - a.x, segment = width * 0.3f;
        const float phase = std::fmod(static_cast<float>(ImGui::GetTime()), 1.6f) / 1.6f;
        const float x0 = a.x - segment + (width + segment) * phase;
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(std::max(a.x, x0), a.y), ImVec2(std::min(b.x, x0 + segment), b.y),
                                                  ImGui::GetColorU32(ImGuiCol_PlotHistogram), 3.0f);
        char step[256];
        const char* said = launcher_mod_commit_step(m, step, sizeof step)
                               ? step
                               : launcher_i18n_text("Checking and preparing your selected content. Please wait.");
        if (prep->close_when_finished) said = launcher_i18n_text("Closing when preparation finishes.");
        else if (prep->cancel_requested) said = launcher_i18n_text("Canceling\u2026");
        ImGui::TextWrapped("%s", said);
        settings_probe_item("commit_step", said);
        if (m->have_info && m->info.mod_provider != nullptr && m->info.mod_provider->commit_cancel != nullptr) {
            const bool can = !prep->cancel_requested && !prep->close_when_finished;
            ImGui::BeginDisabled(!can);
            const bool pressed = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120.0f, 0.0f));
            ImGui::EndDisabled();
            settings_probe_item("commit_cancel", "Cancel", can);
            if (can && (pressed || ImGui::IsKeyPressed(ImGuiKey_Escape, false))) launcher_mod_commit_cancel(m, prep);
        }
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

//---- the loop ----------------------------------------------------------------------------------------------
static void set_status(LauncherModel* m, const char* text)
{
    std::snprintf(m->mod_message, sizeof m->mod_message, "%.255s", text != nullptr ? text : "");
}

// Takes a finished mod commit: plays, shows its error or quits; true when the loop ends.
static bool commit_finished(LauncherModel* m, LauncherModPreparation* prep)
{
    if (!launcher_mod_commit_poll(prep)) return false;
    if (prep->close_when_finished || s_quit) {
        s_quit = true;
        return true;
    }
    if (prep->job.ok) {
        m->mod_message[0] = '\0';
        if (prep->launch_requested) {
            m->exit_action = LAUNCHER_EXIT_PLAY;
            return true;
        }
    } else if (prep->cancel_requested) {   // stopped by the player: where it was, see (5)
        set_status(m, prep->job.error_text);
    } else {
        set_status(m, prep->job.error_text);
        launcher_model_set_view(m, 4);
    }
    return s_quit || m->exit_action != LAUNCHER_EXIT_STAY;
}

struct CommitPublish {   // clears the published pointer, also on unwinding, see (1); the record joins its thread
    ~CommitPublish() { s_launch_commit = nullptr; }
};

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme)
{
    LauncherModPreparation commit;
    s_launch_commit = &commit;
    CommitPublish publish;
    launcher_boot_timing_mark("mui:backend_run:begin");

    if (std::strcmp(ImGui::GetVersion(), IMGUI_VERSION) != 0) {
        std::fprintf(stderr, "[mui] Dear ImGui headers %s do not match the library %s\n", IMGUI_VERSION,
                     ImGui::GetVersion());
        return LAUNCHER_EXIT_CLOSE;
    }
    IMGUI_CHECKVERSION();
    std::fprintf(stderr, "[mui] Dear ImGui %s\n", ImGui::GetVersion());
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    s_pad_nav_armed = false;
    s_quit = false;
    s_close_after_job = false;
    const char* nav_always = std::getenv("DOD_NAV_ALWAYS");
    s_nav_always = nav_always != nullptr && nav_always[0] == '1';

    g_th = theme;
    ImGui_ImplSDL3_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("mui:imgui_gl_ready");

    load_textures(m);
    if (morvex_emoji_flags_load(asset("assets/img/flags.png").c_str()) == 0)
        std::fprintf(stderr, "[mui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    launcher_boot_timing_mark("mui:textures_loaded");

    LoopFonts fonts;
    fonts.base = asset("assets/fonts/LatoLatin-Regular.ttf");
    fonts.japanese = asset("assets/fonts/NotoSansJP-Subset.ttf");
    fonts.symbols = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    fonts.emoji = asset("assets/fonts/Symbola.ttf");   // monochrome emoji outlines
    launcher_debug_init();
    morvex_moderation_load(asset("").c_str());
    const char* smoke_text = std::getenv("DOD_SMOKE_FRAMES");   // read now, not from SDL's copy of the start-up environment
    const int smoke = smoke_text != nullptr ? SDL_atoi(smoke_text) : 0;
    int passes = 0;
    bool first_swap = true;
    s_presents = 0;

    while ((m->exit_action == LAUNCHER_EXIT_STAY && !s_quit) || commit.job.running.load()) {
        // The commit's completion, and a stop asked again while it runs, see (5)
        if (commit.job.running.load() && commit_finished(m, &commit)) break;
        if (commit.job.running.load() && commit.cancel_requested) launcher_mod_commit_cancel(m, &commit);
        // The smoke limit
        if (smoke > 0 && ++passes > smoke) {
            if (m->setup_job_running) {
                s_close_after_job = true;
                launcher_model_cancel_setup_job(m);
            } else if (!commit.job.running.load()) {
                s_quit = true;
                break;
            }
            close_during_commit(m, &commit);
        }
        // Events
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 16)) {
            handle_event(p, m, &e);
            while (SDL_PollEvent(&e)) handle_event(p, m, &e);
        }
        // Metrics and fonts
        launcher_platform_refresh_metrics(p);
        if (fonts.built_scale != p->ui_scale || g_emoji_atlas_dirty) {
            build_fonts(&fonts, *theme, p->ui_scale);
            launcher_build_style(*theme);
            if (first_swap) launcher_boot_timing_mark("mui:fonts_built");
        }
        const bool committing = commit.job.running.load();
        // Pads
        if (!committing) {
            g_pad_count = launcher_input_poll(g_pads, 8, m->have_info && m->info.gyro_supported != 0);
            launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
            launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
            launcher_capture_dpad_frame(m);
        }
        // The setup job's progress and outcome are polled by the wizard's
        // drawing; a job without the wizard on screen is polled here.
        const bool wizard_polls = m->info.setup_host_present != 0;
        if (m->setup_job_running && !wizard_polls) launcher_model_poll_prepare_disc(m);
        launcher_model_poll_toolchain_check(m);
        // New frame, see (2) and (3)
        ImGui_ImplOpenGL3_NewFrame();
        const bool pad_nav = !committing && !launcher_capture_any(m) && s_automap_i < 0 && s_pad_nav_armed;
        if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL3_NewFrame();
        if (p->window != nullptr && p->pixel_ratio != 1.0f && p->logical_width > 0 && p->logical_height > 0) {
            if ((SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) != 0) {
                io.DisplaySize = ImVec2(0, 0);
            } else {
                io.DisplaySize = ImVec2(static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
                io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
                if (sdl_has_global_mouse() && SDL_GetKeyboardFocus() == p->window) {
                    float gx = 0, gy = 0;
                    int wx = 0, wy = 0;
                    SDL_GetGlobalMouseState(&gx, &gy);
                    SDL_GetWindowPosition(p->window, &wx, &wy);
                    io.AddMousePosEvent((gx - static_cast<float>(wx)) / p->pixel_ratio,
                                        (gy - static_cast<float>(wy)) / p->pixel_ratio);
                }
            }
        }
        // The frame
        ImGui::NewFrame();
        if (s_nav_always) ImGui::GetCurrentContext()->NavDisableHighlight = false;
        if (committing) draw_preparing(m, *theme);
        else draw_ui(m, *theme, p->logical_width);
        if (s_frame_hook != nullptr) s_frame_hook(p, m, s_frame_hook_user);
        if (s_close_after_job && !m->setup_job_running) {   // the outcome was taken, see (4)
            s_quit = true;
            m->exit_action = LAUNCHER_EXIT_CLOSE;
        } else if (s_close_after_job) {
            // A job the finished one chained (a generate's rebuild) starts
            // uncancelled: its download is stopped too.
            launcher_model_cancel_setup_job(m);
        }
        ImGui::Render();
        // The idle observation of the disc and the commit start (this program's mod provider offers
        //    no preparation entries, so nothing is observed with it; PLAY arms its job)
        if (!committing && m->exit_action == LAUNCHER_EXIT_STAY) {
            launcher_mod_commit_observe(m, &commit);
            if (launcher_mod_commit_start(&commit) && s_quit) commit.close_when_finished = true;
        }
        // Draw
        launcher_gl_clear(p->pixel_width, p->pixel_height, theme->bg.x, theme->bg.y, theme->bg.z, theme->bg.w);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Automation
        if (!commit.job.running.load()) launcher_debug_step(p, m);
        else if (launcher_debug_step_pending(p) != 0) close_during_commit(m, &commit);
        // Present
        launcher_platform_present(p);
        s_presents++;
        if (first_swap) launcher_boot_timing_mark("mui:first_swap");
        first_swap = false;
    }

    launcher_boot_timing_mark("mui:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("mui:input_closed");
    free_textures();
    launcher_artwork_release();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    launcher_boot_timing_mark("mui:backend_closed");
    g_th = nullptr;

    if (s_quit && m->exit_action == LAUNCHER_EXIT_STAY) {
        if (m->resume_mode) {   // closing over a running game goes back to it once the mods are committed
            m->exit_action = mod_commit_launch(m) ? LAUNCHER_EXIT_PLAY : LAUNCHER_EXIT_CLOSE;
        } else {
            m->exit_action = LAUNCHER_EXIT_CLOSE;
        }
    }
    if (m->exit_action == LAUNCHER_EXIT_PLAY || m->exit_action == LAUNCHER_EXIT_RELAUNCH)
        launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    return m->exit_action;
}

int launcher_backend_has_screens(void) { return 1; }
