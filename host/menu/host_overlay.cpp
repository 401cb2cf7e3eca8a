// host_overlay.cpp - the host overlay registry: pause stack, input sink, UI
// capture, video-settings bits, quoting, relaunch, menu registry.
//
// Design notes
//  (1) The pause stack, the input sink, the UI capture and the registry are
//      emulation-thread state and take no lock. The draw callbacks, which
//      the presenters run from any thread, are host_overlay_draw.cpp's.
//  (2) The relaunch runs the end preparation first: memory cards and game
//      options are written only by its hooks (and the exit handlers that an
//      exec skips), so without it a relaunch would lose them.
// Sections: state, pause stack, input sink and capture, video bits,
// quoting, relaunch, registry.
#include "menu/host_overlay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plat_process.h"
#include "startup/host_state.h"
#include "startup/host_terminate.h"
#include "video/internal_resolution.h"
#include "video/video_settings.h"

//---- state ------------------------------------------------------------------------------------------------

struct HostOverlayState {
    const char*             pause_reason[HOST_PAUSE_MAX];   // not copied: the callers' texts
    int                     pause_depth;                    // 0..HOST_PAUSE_MAX
    PsxHostPauseRefuseProbe pause_refuse;                   // may refuse a push
    PsxHostInputSinkFn      sink_fn;
    void*                   sink_ctx;
    int                     ui_capture;                     // 0/1
    const PsxMenuProvider*  provider;
    const void*             disc_ops;
};
static HostOverlayState s_ovl;   // emulation thread only, see (1)


void host_overlay_reset(void)
{
    s_ovl = HostOverlayState{};
    host_overlay_draw_reset();
}

//---- pause stack ----------------------------------------------------------------------------------------
int psx_host_pause_push(const char* reason)
{
    if (s_ovl.pause_refuse != nullptr && s_ovl.pause_refuse(reason) != 0) return 0;
    if (s_ovl.pause_depth >= HOST_PAUSE_MAX) return 0;
    s_ovl.pause_reason[s_ovl.pause_depth++] = reason != nullptr ? reason : "host";
    return 1;
}

void psx_host_pause_pop(void)
{
    if (s_ovl.pause_depth <= 0) return;
    s_ovl.pause_reason[--s_ovl.pause_depth] = nullptr;
}

int psx_host_pause_depth(void) { return s_ovl.pause_depth; }

const char* psx_host_pause_reason(void)
{
    return s_ovl.pause_depth > 0 ? s_ovl.pause_reason[s_ovl.pause_depth - 1] : nullptr;
}

void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe) { s_ovl.pause_refuse = probe; }

//---- input sink and UI capture ----------------------------------------------------------------------------
void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* ctx)
{
    s_ovl.sink_fn = fn;
    s_ovl.sink_ctx = ctx;
}

int psx_host_input_sink_dispatch(const SDL_Event* event)
{
    if (event == nullptr || s_ovl.sink_fn == nullptr) return 0;
    return s_ovl.sink_fn(event, s_ovl.sink_ctx) != 0 ? 1 : 0;
}

void psx_host_set_ui_capture(int on) { s_ovl.ui_capture = on != 0 ? 1 : 0; }
int  psx_host_ui_capture_active(void) { return s_ovl.ui_capture; }

//---- video bits -----------------------------------------------------------------------------------------
int psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b)
{
    if (a == nullptr || b == nullptr) return 0;
    int bits = 0;
    if (a->fullscreen != b->fullscreen) bits |= VIDEO_LIVE_FULLSCREEN;
    if (a->frame_generation != b->frame_generation) bits |= VIDEO_LIVE_FRAME_GEN;
    if (a->internal_resolution != b->internal_resolution || a->supersample != b->supersample)
        bits |= VIDEO_LIVE_RESOLUTION;
    return bits;
}

int psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b,
                                        int resolution_live)
{
    if (a == nullptr || b == nullptr) return 0;
    int bits = 0;
    if (a->renderer != b->renderer) bits |= VIDEO_RESTART_RENDERER;
    if (a->scale != b->scale) bits |= VIDEO_RESTART_SCALE;
    if (resolution_live == 0 &&
        (a->internal_resolution != b->internal_resolution || a->supersample != b->supersample))
        bits |= VIDEO_RESTART_SCALE;
    if (a->render_thread != b->render_thread || a->present_thread != b->present_thread)
        bits |= VIDEO_RESTART_THREADS;
    return bits;
}

int psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b)
{
    return psx_host_video_restart_bits_backend(a, b, 1);
}

//---- quoting --------------------------------------------------------------------------------------------
// Writes one character while room for the terminating zero remains behind it.
struct QuoteOut {
    char*  buf;
    size_t cap;
    size_t len;   // the full length, written or not
};
static void quote_put(QuoteOut* o, char c)
{
    if (o->buf != nullptr && o->len + 1 < o->cap) o->buf[o->len] = c;
    ++o->len;
}
static void quote_put_n(QuoteOut* o, char c, size_t n)
{
    for (size_t i = 0; i < n; i++) quote_put(o, c);
}

static bool needs_quotes(const char* text)
{
    if (text == nullptr || text[0] == '\0') return true;
    return std::strpbrk(text, " \t\n\v\"") != nullptr;
}

size_t psx_win_cmdline_quote(const char* text, char* buffer, size_t capacity)
{
    QuoteOut o{buffer, capacity, 0};
    if (!needs_quotes(text)) {
        for (const char* p = text; *p != '\0'; p++) quote_put(&o, *p);
    } else {
        quote_put(&o, '"');   // written only when capacity > 1
        const char* p = text != nullptr ? text : "";
        for (;;) {
            size_t backslashes = 0;
            while (*p == '\\') {
                ++backslashes;
                ++p;
            }
            if (*p == '\0') {   // the closing quote must stay a delimiter
                quote_put_n(&o, '\\', backslashes * 2);
                break;
            }
            if (*p == '"') {
                quote_put_n(&o, '\\', backslashes * 2 + 1);
            } else {
                quote_put_n(&o, '\\', backslashes);
            }
            quote_put(&o, *p++);
        }
        quote_put(&o, '"');
    }
    if (buffer != nullptr && capacity > 0) buffer[o.len < capacity ? o.len : capacity - 1] = '\0';
    return o.len;
}

char* psx_win_cmdline_join(int argc, const char* const* argv)
{
    size_t total = 1;
    for (int i = 0; i < argc; i++) total += psx_win_cmdline_quote(argv != nullptr ? argv[i] : nullptr, nullptr, 0) + 1;
    char* out = static_cast<char*>(std::malloc(total));
    if (out == nullptr) return nullptr;
    size_t at = 0;
    out[0] = '\0';
    for (int i = 0; i < argc; i++) {
        if (i > 0) out[at++] = ' ';
        at += psx_win_cmdline_quote(argv != nullptr ? argv[i] : nullptr, out + at, total - at);
    }
    out[at] = '\0';
    return out;
}

//---- relaunch, see (2) ------------------------------------------------------------------------------------
// Both relaunches end here: the end preparation flushes memory cards, options
// and the audio stream, every buffered stream is flushed, and the program
// image is replaced in this process (no exit handlers run).
static bool relaunch_exec(const char* const* args, char* err, size_t err_cap)
{
    host_end_prepare();       // cards, options, the audio stream; flushes stdout and stderr
    std::fflush(nullptr);     // every other buffered stream too
    return plat_process_exec_self(args, err, err_cap);
}

void psx_relaunch_self(int argc, char** argv)
{
    char* const* args = g_main_argv != nullptr ? g_main_argv : argv;
    if (args == nullptr || args[0] == nullptr || (args == argv && argc < 1)) {
        std::fprintf(stderr, "vandrosel: relaunch refused: no command line to run again\n");
        return;
    }
    char err[256];
    if (!relaunch_exec(const_cast<const char* const*>(args), err, sizeof err))
        std::fprintf(stderr, "vandrosel: relaunch failed: %s\n", err);
}

bool psx_relaunch_self_adding(const char* extra, char* err, size_t err_cap)
{
    if (g_main_argv == nullptr || g_main_argc < 1 || g_main_argv[0] == nullptr) {
        std::snprintf(err, err_cap, "the program's own arguments are not known");
        return false;
    }
    std::vector<const char*> args;
    bool present = extra == nullptr;
    for (int i = 0; i < g_main_argc; i++) {
        args.push_back(g_main_argv[i]);
        if (extra != nullptr && std::strcmp(g_main_argv[i], extra) == 0) present = true;
    }
    if (!present) args.push_back(extra);
    args.push_back(nullptr);
    return relaunch_exec(args.data(), err, err_cap);
}

//---- registry ---------------------------------------------------------------------------------------------
int psx_menu_set_provider(const PsxMenuProvider* provider)
{
    if (provider != nullptr) {
        uint32_t version = 0;
        std::memcpy(&version, provider, sizeof version);   // the table's first field
        if (version != 1) {
            std::fprintf(stderr, "vandrosel: menu provider refused: table version %u (expected 1)\n", version);
            return 0;
        }
    }
    s_ovl.provider = provider;
    return 1;
}

const PsxMenuProvider* psx_menu_provider(void) { return s_ovl.provider; }
void        psx_menu_set_disc_ops(const void* table) { s_ovl.disc_ops = table; }
const void* psx_menu_disc_ops(void) { return s_ovl.disc_ops; }
