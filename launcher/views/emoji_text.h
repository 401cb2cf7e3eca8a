// emoji_text.h - colour emoji in the launcher's Dear ImGui text: every
// emoji sequence met gets a private-use code point (U+F0000 upward) and a
// sprite rendered once, which the view loop adds to the font atlas as that
// code point's glyph. Text shown passes through emoji_display; text typed
// is mapped while edited and mapped back by emoji_restore before it leaves
// the launcher, so nothing outside ever sees the private code points.
// Launcher thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "views/morvex_emoji.h"

struct ImGuiInputTextCallbackData;
struct LauncherTheme;

/// One emoji sequence's sprite.
struct EmojiSprite {
    std::string          sequence;    // the plain UTF-8 text
    uint32_t             codepoint;   // U+F0000 + its index
    int32_t              width = 0, height = 0;
    std::vector<uint8_t> pixels;      // width x height RGBA; may be empty
    bool                 ready = false;
    int                  glyph_id = -1;   // -1 until the view loop registers the glyph
};

inline constexpr uint32_t EMOJI_FIRST_CODEPOINT = 0xF0000;
inline constexpr size_t   EMOJI_MAX_SPRITES = 1024;
inline constexpr size_t   EMOJI_MAX_SPRITE_BYTES = 0x7FFFFF;

extern std::vector<EmojiSprite>             g_emoji_sprites;
extern std::unordered_map<std::string, int> g_emoji_lookup;
extern int                                  g_emoji_px;   // 0: the mapping is off
extern size_t                               g_emoji_sprite_bytes;
extern bool                                 g_emoji_atlas_dirty;

extern "C" {
/// The display form of text into out (always terminated for capacity >= 1).
void emoji_display(const char* text, char* out, size_t capacity);
/// The plain form of a display text into out (1024 bytes).
void emoji_restore(const char* text, char out[1024]);
/// The edit callback of the chat input fields; always 0.
int  emoji_input_callback(ImGuiInputTextCallbackData* data);
/// The flag of a two-letter country code at the cursor, then the same line 6 pixels on.
void np_draw_country_flag(const LauncherTheme* theme, const char* code);
}

/// Tests: the renderer emoji_display uses (null: morvex_emoji_render).
using EmojiRenderFn = int (*)(const char* sequence, size_t length, int pixel_height, MorvexEmojiImage* image);
void emoji_text_set_renderer(EmojiRenderFn fn);
