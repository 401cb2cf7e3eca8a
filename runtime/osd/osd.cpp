// osd.cpp - the on-screen display: toast, status line, two diagnostics
// lines, the volume bar, their images and the host output volume.
//
// The state is set on the emulation thread and read by the presenters, the
// OpenGL one from its render thread. One mutex guards all of it. The SDL
// software presenter draws the images through host_osd_draw_sdl
// (host/menu/osd_sdl.cpp). Times are host milliseconds.
//
// Design notes
//  (1) s_osd_mu guards every field of s_osd. The images a caller receives
//      are copies in a buffer of the calling thread (thread-local, made on
//      first use): a rebuild on another thread never writes the pixels a
//      presenter is still uploading. They stay valid until the same thread
//      asks for that image again.
//  (2) Expiry compares milliseconds as a signed 32-bit difference; an
//      item that expires marks its image dirty and asks for one erasing
//      present (needs_clear).
//  (3) Images are rebuilt only when dirty.
// Sections: state, expiry, setters, images.
#include "osd/osd.h"
#include "osd/osd_font8x8.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/plat_time.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "psx_screen_text.h"

//---- state ----------------------------------------------------------------------------------------------
static constexpr uint32_t OSD_BG = 0xFF202020u;
static constexpr uint32_t OSD_TEXT = 0xFFFFFFFFu;
static constexpr uint32_t OSD_VOL_FRAME = 0xFFE0E0E0u;
static constexpr uint32_t OSD_VOL_LEVEL = 0xFFFFFFFFu;
static constexpr int32_t  OSD_DEFAULT_MS = 2000;

static constexpr size_t   OSD_TOAST_BYTES = OSD_TOAST_LINES * 64;   // lines of at most 63 bytes, see osd_copy_toast
static constexpr int      OSD_LINE_BYTES = 63;
static constexpr int      OSD_TEXT_LINES = OSD_TOAST_LINES + 2;    // the toast's and the two diagnostics lines

struct OsdState {
    bool     toast_on;
    char     toast[OSD_TOAST_BYTES];
    uint32_t toast_until_ms;
    bool     status_on;
    char     status[64];
    bool     diag_on;
    char     diag[2][64];
    bool     vol_on;
    uint32_t vol_until_ms;
    int32_t  vol_pct;
    int32_t  volume;                 // the host output volume, 0..100
    bool     image_dirty, status_dirty, diag_dirty, vol_dirty;
    bool     needs_clear;            // see (2)
    uint32_t text_px[OSD_TEXT_MAX_W * OSD_TEXT_MAX_H];
    int32_t  text_w, text_h;
    uint32_t vol_px[OSD_VOLUME_W * OSD_VOLUME_H];
};

static std::mutex s_osd_mu;   // guards s_osd, see (1)
static OsdState   s_osd;
static bool       s_osd_started;
static uint32_t (*s_osd_clock)(void);

static uint32_t osd_now(void)
{
    return s_osd_clock != nullptr ? s_osd_clock() : static_cast<uint32_t>(plat_tick_ms());
}

static void osd_defaults_locked(void)
{
    if (s_osd_started) return;
    s_osd_started = true;
    s_osd.volume = 100;
    s_osd.image_dirty = s_osd.status_dirty = s_osd.diag_dirty = s_osd.vol_dirty = true;
}

// Copies at most 63 bytes, cut before a character that would not fit whole.
static void osd_copy63(char* dst, const char* src)
{
    size_t n = std::strlen(src);
    if (n > 63) {
        n = 63;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;   // src[n] continues a character
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The toast's copy: up to OSD_TOAST_LINES lines of the text, each cut at 63
// bytes before a character that would not fit whole; what follows the last
// of them is dropped. A text without a line break is cut as osd_copy63
// cuts it.
static void osd_copy_toast(char* dst, const char* src)
{
    size_t out = 0;
    for (int line = 0; line < OSD_TOAST_LINES; line++) {
        size_t n = std::strcspn(src, "\n");
        const bool more = src[n] == '\n';
        if (n > static_cast<size_t>(OSD_LINE_BYTES)) {
            n = OSD_LINE_BYTES;
            while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
        }
        std::memcpy(dst + out, src, n);
        out += n;
        if (!more || line == OSD_TOAST_LINES - 1) break;
        dst[out++] = '\n';
        src += std::strcspn(src, "\n") + 1;
    }
    dst[out] = '\0';
}

// The columns of out[from, to): its code points.
static int osd_cols(const char* out, size_t from, size_t to)
{
    int cols = 0;
    for (size_t i = from; i < to; i++) cols += (static_cast<unsigned char>(out[i]) & 0xC0) != 0x80;
    return cols;
}

void host_osd_fit_toast(const char* text, char* out, size_t cap)
{
    if (out == nullptr || cap == 0) return;
    out[0] = '\0';
    if (text == nullptr) return;
    size_t len = 0, line_start = 0;   // bytes in out; where the line being filled starts
    int line = 0, col = 0;            // that line (0 up to OSD_TOAST_LINES - 1) and its columns
    bool cut = false;
    const char* s = text;
    while (!cut) {
        while (*s == ' ' || *s == '\n') s++;   // the text's own breaks are spaces: the lines are made here
        if (*s == '\0') break;
        const char* word = s;
        int cols = 0;
        while (*s != '\0' && *s != ' ' && *s != '\n') {
            psx_screen_text_next(&s);
            cols++;
        }
        if (col != 0 && col + 1 + cols > OSD_TOAST_COLS) {
            if (line == OSD_TOAST_LINES - 1 || len + 1 >= cap) {
                cut = true;
                break;
            }
            out[len++] = '\n';
            line_start = len;
            line++;
            col = 0;
        }
        // A word wider than a line, or past cap, is put as far as it goes
        // and shortened below.
        const char* w = word;
        if (col != 0 && len + 1 < cap) out[len++] = ' ', col++;
        while (w < s) {
            const char* at = w;
            psx_screen_text_next(&w);
            const size_t n = static_cast<size_t>(w - at);
            if (col == OSD_TOAST_COLS || len + n >= cap) {
                cut = true;
                break;
            }
            std::memcpy(out + len, at, n);
            len += n;
            col++;
        }
    }
    if (cut) {
        // Room for "..." on the last line: its last word goes, or, when it
        // holds one word only, that word's last characters.
        while (len > line_start && (col + 3 > OSD_TOAST_COLS || len + 3 >= cap)) {
            size_t space = len;
            while (space > line_start && out[space - 1] != ' ') space--;
            if (space > line_start) {
                len = space - 1;
            } else {
                do len--;
                while (len > line_start && (static_cast<unsigned char>(out[len]) & 0xC0) == 0x80);
            }
            col = osd_cols(out, line_start, len);
        }
        while (len > line_start && out[len - 1] == ' ') len--;
        if (len + 3 < cap) std::memcpy(out + len, "...", 3), len += 3;
    }
    out[len] = '\0';
}

static bool osd_reached(uint32_t now, uint32_t until) { return static_cast<int32_t>(now - until) >= 0; }

//---- expiry, see (2) --------------------------------------------------------------------------------------
static void osd_expire_locked(uint32_t now)
{
    if (s_osd.toast_on && osd_reached(now, s_osd.toast_until_ms)) {
        s_osd.toast_on = false;
        s_osd.image_dirty = true;
        s_osd.needs_clear = true;
    }
    if (s_osd.vol_on && osd_reached(now, s_osd.vol_until_ms)) {
        s_osd.vol_on = false;
        s_osd.vol_dirty = true;
        s_osd.needs_clear = true;
    }
}

static bool osd_any_active_locked(void) { return s_osd.toast_on || s_osd.status_on || s_osd.diag_on || s_osd.vol_on; }

//---- setters --------------------------------------------------------------------------------------------
void host_osd_push(const char* text, int32_t duration_ms)
{
    if (text == nullptr || text[0] == '\0') return;
    std::lock_guard<std::mutex> lock(s_osd_mu);
    osd_defaults_locked();
    osd_copy_toast(s_osd.toast, text);
    s_osd.toast_on = true;
    s_osd.toast_until_ms = osd_now() + static_cast<uint32_t>(duration_ms > 0 ? duration_ms : OSD_DEFAULT_MS);
    s_osd.needs_clear = false;
    s_osd.image_dirty = true;
}

void host_osd_end_toast(void)
{
    std::lock_guard<std::mutex> lock(s_osd_mu);
    osd_defaults_locked();
    if (!s_osd.toast_on) return;
    s_osd.toast_on = false;
    s_osd.image_dirty = true;
    s_osd.needs_clear = true;   // one present erases it
}

int host_osd_set_status(const char* text)
{
    std::lock_guard<std::mutex> lock(s_osd_mu);
    osd_defaults_locked();
    if (text == nullptr || text[0] == '\0') {
        int was = s_osd.status_on ? 1 : 0;
        if (s_osd.status_on) s_osd.needs_clear = true;
        s_osd.status_on = false;
        s_osd.status[0] = '\0';
        s_osd.status_dirty = true;
        return was;
    }
    osd_copy63(s_osd.status, text);
    s_osd.status_on = true;
    s_osd.status_dirty = true;
    return static_cast<int>(std::strlen(text));
}

int host_osd_set_diagnostics(const char* line1, const char* line2)
{
    char a[64], b[64];
    osd_copy63(a, line1 != nullptr ? line1 : "");
    osd_copy63(b, line2 != nullptr ? line2 : "");
    std::lock_guard<std::mutex> lock(s_osd_mu);
    osd_defaults_locked();
    if (std::strcmp(a, s_osd.diag[0]) == 0 && std::strcmp(b, s_osd.diag[1]) == 0) return 0;
    std::memcpy(s_osd.diag[0], a, sizeof a);
    std::memcpy(s_osd.diag[1], b, sizeof b);
    bool on = a[0] != '\0' || b[0] != '\0';
    if (s_osd.diag_on && !on) s_osd.needs_clear = true;
    s_osd.diag_on = on;
    s_osd.diag_dirty = true;
    return on ? 1 : 0;
}

void host_osd_show_volume(int32_t percent, int32_t duration_ms)
{
    std::lock_guard<std::mutex> lock(s_osd_mu);
    osd_defaults_locked();
    s_osd.vol_pct = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    s_osd.vol_on = true;
    s_osd.vol_until_ms = osd_now() + static_cast<uint32_t>(duration_ms > 0 ? duration_ms : OSD_DEFAULT_MS);
    s_osd.vol_dirty = true;
}

int32_t host_volume_get(void)
{
    std::lock_guard<std::mutex> lock(s_osd_mu);
    osd_defaults_locked();
    return s_osd.volume;
}

void host_volume_set(int32_t volume)
{
    std::lock_guard<std::mutex> lock(s_osd_mu);
    osd_defaults_locked();
    s_osd.volume = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
}

int32_t host_volume_adjust(int32_t delta)
{
    int32_t v;
    {
        std::lock_guard<std::mutex> lock(s_osd_mu);
        osd_defaults_locked();
        int64_t next = static_cast<int64_t>(s_osd.volume) + delta;
        s_osd.volume = static_cast<int32_t>(next < 0 ? 0 : (next > 100 ? 100 : next));
        v = s_osd.volume;
    }
    host_osd_show_volume(v, OSD_DEFAULT_MS);
    return v;
}

int host_osd_needs_present(void)
{
    if (psx_rewind_needs_present() != 0 || psx_savestate_menu_needs_present() != 0) return 1;
    std::lock_guard<std::mutex> lock(s_osd_mu);
    osd_defaults_locked();
    bool vol_was = s_osd.vol_on;
    osd_expire_locked(osd_now());
    if (s_osd.toast_on || s_osd.status_on || s_osd.diag_on || s_osd.vol_on || vol_was) return 1;
    return s_osd.needs_clear ? 1 : 0;
}

int host_osd_present_done(void)
{
    std::lock_guard<std::mutex> lock(s_osd_mu);
    bool any = osd_any_active_locked();
    if (!any) s_osd.needs_clear = false;
    return any ? 1 : 0;
}

//---- images ---------------------------------------------------------------------------------------------
// The font's glyph for a code point; '?' for a character the font cannot draw.
static int osd_glyph_index(uint32_t cp)
{
    const char c = psx_screen_text_fold(cp);
    return (c != 0 ? c : '?') - 32;
}

int host_osd_text_undrawable(const char* text)
{
    int missing = 0;
    if (text == nullptr) return 0;
    for (const char* s = text; *s != '\0';) {
        const uint32_t cp = psx_screen_text_next(&s);
        if (cp != '\n' && psx_screen_text_fold(cp) == 0) missing++;
    }
    return missing;
}

static void osd_build_text_locked(void)
{
    char text[OSD_TOAST_BYTES + 2 * 64];
    const char* first = s_osd.toast_on ? s_osd.toast : (s_osd.status_on ? s_osd.status : "");
    const char* l1 = s_osd.diag_on ? s_osd.diag[0] : "";
    const char* l2 = s_osd.diag_on ? s_osd.diag[1] : "";
    if (first[0] != '\0')
        std::snprintf(text, sizeof text, "%s%s%s%s%s", first, l1[0] != '\0' ? "\n" : "", l1, l2[0] != '\0' ? "\n" : "", l2);
    else
        std::snprintf(text, sizeof text, "%s%s%s%s%s", "", "", l1, l1[0] != '\0' && l2[0] != '\0' ? "\n" : "", l2);
    // Measure: at most OSD_TEXT_LINES lines of at most 64 characters count.
    int lines = 1, cols = 0, widest = 0;
    for (const char* s = text; *s != '\0';) {
        if (psx_screen_text_next(&s) == '\n') {
            if (lines == OSD_TEXT_LINES) break;
            lines++;
            cols = 0;
            continue;
        }
        if (cols < 64) cols++;
        if (cols > widest) widest = cols;
    }
    int h = text[0] == '\0' ? 24 : lines * 16 + 8;
    int w = text[0] == '\0' ? 8 : widest * 16 + 8;
    if (h > OSD_TEXT_MAX_H) h = OSD_TEXT_MAX_H;
    if (w > OSD_TEXT_MAX_W) w = OSD_TEXT_MAX_W;
    s_osd.text_w = w;
    s_osd.text_h = h;
    for (int i = 0; i < w * h; i++) s_osd.text_px[i] = OSD_BG;
    int line = 0, col = 0;
    for (const char* s = text; *s != '\0' && line < OSD_TEXT_LINES;) {
        const uint32_t cp = psx_screen_text_next(&s);
        if (cp == '\n') {
            line++;
            col = 0;
            continue;
        }
        if (col >= 64) continue;
        const uint8_t* g = OSD_FONT8X8[osd_glyph_index(cp)];
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++) {
                if (!((g[r] >> k) & 1u)) continue;
                int x = col * 16 + 4 + 2 * k, y = line * 16 + 4 + 2 * r;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                        if (x + dx < w && y + dy < h) s_osd.text_px[(y + dy) * w + x + dx] = OSD_TEXT;
            }
        col++;
    }
    s_osd.image_dirty = s_osd.status_dirty = s_osd.diag_dirty = false;
}

static void osd_build_volume_locked(void)
{
    uint32_t* px = s_osd.vol_px;
    for (int y = 0; y < OSD_VOLUME_H; y++)
        for (int x = 0; x < OSD_VOLUME_W; x++) {
            bool frame = y < 4 || y >= OSD_VOLUME_H - 4 || x < 4 || x >= OSD_VOLUME_W - 4;
            px[y * OSD_VOLUME_W + x] = frame ? OSD_VOL_FRAME : OSD_BG;
        }
    int h = (s_osd.vol_pct * 232 + 50) / 100;
    for (int y = 236 - h; h >= 1 && y <= 235; y++)
        for (int x = 4; x <= 27; x++) px[y * OSD_VOLUME_W + x] = OSD_VOL_LEVEL;
    s_osd.vol_dirty = false;
}

// The calling thread's copies of the images, see (1).
struct OsdCopies {
    uint32_t text[OSD_TEXT_MAX_W * OSD_TEXT_MAX_H];
    uint32_t volume[OSD_VOLUME_W * OSD_VOLUME_H];
};
static thread_local std::unique_ptr<OsdCopies> t_osd_copies;

static OsdCopies* osd_copies(void)
{
    if (!t_osd_copies) t_osd_copies.reset(new (std::nothrow) OsdCopies);
    return t_osd_copies.get();
}

static int osd_none(const uint32_t** pixels, int* width, int* height)
{
    if (pixels != nullptr) *pixels = nullptr;
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    return 0;
}

int host_osd_image(const uint32_t** pixels, int* width, int* height)
{
    OsdCopies* out = osd_copies();
    if (out == nullptr) return osd_none(pixels, width, height);
    int w, h;
    {
        std::lock_guard<std::mutex> lock(s_osd_mu);
        osd_defaults_locked();
        osd_expire_locked(osd_now());
        if (!s_osd.toast_on && !s_osd.status_on && !s_osd.diag_on) return osd_none(pixels, width, height);
        if (s_osd.image_dirty || s_osd.status_dirty || s_osd.diag_dirty) osd_build_text_locked();
        w = s_osd.text_w;
        h = s_osd.text_h;
        std::memcpy(out->text, s_osd.text_px, static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
    }
    if (pixels != nullptr) *pixels = out->text;
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 1;
}

int host_osd_volume_image(const uint32_t** pixels, int* width, int* height)
{
    OsdCopies* out = osd_copies();
    if (out == nullptr) return osd_none(pixels, width, height);
    {
        std::lock_guard<std::mutex> lock(s_osd_mu);
        osd_defaults_locked();
        osd_expire_locked(osd_now());
        if (!s_osd.vol_on) return osd_none(pixels, width, height);
        if (s_osd.vol_dirty) osd_build_volume_locked();
        std::memcpy(out->volume, s_osd.vol_px, sizeof s_osd.vol_px);
    }
    if (pixels != nullptr) *pixels = out->volume;
    if (width != nullptr) *width = OSD_VOLUME_W;
    if (height != nullptr) *height = OSD_VOLUME_H;
    return 1;
}

void host_osd_scale_for(int target_h, int* scale, int* margin)
{
    int k = 1, m = 8;
    if (target_h >= 480) {
        k = target_h / 480;
        if (k > 8) k = 8;
        m = 8 * k;
    }
    if (scale != nullptr) *scale = k;
    if (margin != nullptr) *margin = m;
}

void host_osd_set_clock(uint32_t (*now_ms)(void))
{
    std::lock_guard<std::mutex> lock(s_osd_mu);
    s_osd_clock = now_ms;
}

void host_osd_reset(void)
{
    std::lock_guard<std::mutex> lock(s_osd_mu);
    std::memset(&s_osd, 0, sizeof s_osd);   // no 260 KiB temporary on the stack
    s_osd_started = false;
    s_osd_clock = nullptr;
    osd_defaults_locked();
}
