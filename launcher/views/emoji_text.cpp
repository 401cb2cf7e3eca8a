// emoji_text.cpp - the emoji sprite table, the display and plain forms of
// text, the chat fields' edit callback and the country-flag widget.
//
// Design notes
//  (1) A sequence gets its sprite the first time it is shown, while the
//      table holds fewer than 1024 sprites and their pixels stay under
//      8 MiB; a failed rendering keeps its sprite (not ready, never
//      retried) and the sequence is shown as its own characters.
//  (2) Output is never cut inside a character: a code point (or a plain
//      UTF-8 character) that does not fit ends the output before it.
#include "views/emoji_text.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/launcher_theme.h"

std::vector<EmojiSprite>             g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
int                                  g_emoji_px;
size_t                               g_emoji_sprite_bytes;
bool                                 g_emoji_atlas_dirty;

namespace {

EmojiRenderFn s_render = morvex_emoji_render;

size_t utf8_len(uint8_t lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Appends bytes of src to out while whole characters fit (capacity - 1 bytes of text); false once one did not. See (2).
bool append_chars(char* out, size_t capacity, size_t* w, const char* src, size_t n)
{
    for (size_t i = 0; i < n;) {
        size_t len = utf8_len(static_cast<uint8_t>(src[i]));
        if (len > n - i) len = n - i;
        if (*w + len > capacity - 1) return false;
        std::memcpy(out + *w, src + i, len);
        *w += len;
        i += len;
    }
    return true;
}

void encode(uint32_t cp, char out[4])
{
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
}

// The sprite of a sequence, made on first sight while the limits allow; -1 when there is none. See (1).
int sprite_for(const std::string& seq)
{
    const auto found = g_emoji_lookup.find(seq);
    if (found != g_emoji_lookup.end()) return found->second;
    if (g_emoji_sprites.size() >= EMOJI_MAX_SPRITES || g_emoji_sprite_bytes > EMOJI_MAX_SPRITE_BYTES) return -1;
    const int   index = static_cast<int>(g_emoji_sprites.size());
    EmojiSprite sprite;
    sprite.sequence = seq;
    sprite.codepoint = EMOJI_FIRST_CODEPOINT + static_cast<uint32_t>(index);
    MorvexEmojiImage img{};
    if (s_render(seq.data(), seq.size(), g_emoji_px, &img) != 0 && img.pixels != nullptr && img.width > 0 && img.height > 0) {
        const size_t bytes = static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4;
        sprite.width = img.width;
        sprite.height = img.height;
        sprite.pixels.assign(img.pixels, img.pixels + bytes);
        sprite.ready = true;
        g_emoji_sprite_bytes += bytes;
        g_emoji_atlas_dirty = true;
    }
    morvex_emoji_free(&img);
    g_emoji_sprites.push_back(std::move(sprite));
    g_emoji_lookup[seq] = index;
    return index;
}

}  // namespace

void emoji_text_set_renderer(EmojiRenderFn fn) { s_render = fn != nullptr ? fn : morvex_emoji_render; }

extern "C" {

void emoji_display(const char* text, char* out, size_t capacity)
{
    if (out == nullptr || capacity == 0) return;
    out[0] = '\0';
    if (text == nullptr) return;
    const size_t n = std::strlen(text);
    size_t       w = 0, pos = 0;
    while (pos < n) {
        size_t at = 0, len = 0;
        if (morvex_emoji_scan(text, n, pos, &at, &len) == 0) {
            append_chars(out, capacity, &w, text + pos, n - pos);
            break;
        }
        if (!append_chars(out, capacity, &w, text + pos, at - pos)) break;
        const int index = g_emoji_px > 0 ? sprite_for(std::string(text + at, len)) : -1;
        if (index >= 0 && g_emoji_sprites[static_cast<size_t>(index)].ready) {
            if (w + 4 > capacity - 1) break;
            encode(g_emoji_sprites[static_cast<size_t>(index)].codepoint, out + w);
            w += 4;
        } else if (!append_chars(out, capacity, &w, text + at, len)) {
            break;
        }
        pos = at + len;
    }
    out[w] = '\0';
}

void emoji_restore(const char* text, char out[1024])
{
    if (out == nullptr) return;
    out[0] = '\0';
    if (text == nullptr) return;
    const size_t n = std::strlen(text), cap = 1024;
    size_t       w = 0;
    for (size_t i = 0; i < n;) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(text + i);
        if (i + 4 <= n && b[0] >= 0xF0 && b[0] <= 0xF7 && (b[1] & 0xC0) == 0x80 && (b[2] & 0xC0) == 0x80 && (b[3] & 0xC0) == 0x80) {
            const uint32_t cp = (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
            if (cp >= EMOJI_FIRST_CODEPOINT && cp - EMOJI_FIRST_CODEPOINT < g_emoji_sprites.size()) {
                const std::string& seq = g_emoji_sprites[cp - EMOJI_FIRST_CODEPOINT].sequence;
                if (w + seq.size() > cap - 1) break;
                std::memcpy(out + w, seq.data(), seq.size());
                w += seq.size();
                i += 4;
                continue;
            }
        }
        if (w + 1 > cap - 1) break;
        out[w++] = text[i++];
    }
    out[w] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData* data)
{
    if (data == nullptr || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char plain[1024], shown[1024];
    emoji_restore(data->Buf, plain);
    emoji_display(plain, shown, sizeof shown);
    if (std::strcmp(shown, data->Buf) == 0) return 0;
    const int len = static_cast<int>(std::strlen(shown));
    if (len >= data->BufSize) return 0;
    int cursor = data->CursorPos < 0 ? 0 : data->CursorPos > data->BufTextLen ? data->BufTextLen : data->CursorPos;
    if (cursor > 1023) cursor = 1023;
    char head[1024], head_plain[1024], head_shown[1024];
    std::memcpy(head, data->Buf, static_cast<size_t>(cursor));
    head[cursor] = '\0';
    emoji_restore(head, head_plain);
    emoji_display(head_plain, head_shown, sizeof head_shown);
    const int new_cursor = static_cast<int>(std::strlen(head_shown));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
    return 0;
}

void np_draw_country_flag(const LauncherTheme* theme, const char* code)
{
    if (code == nullptr) return;
    auto upper = [](char c) -> char { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const char a = upper(code[0]), b = a != '\0' ? upper(code[1]) : '\0';
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
    if (morvex_emoji_flags_has(a, b) == 0) {
        const LauncherRgba m = theme != nullptr ? theme->text_muted : LauncherRgba{0.6f, 0.6f, 0.6f, 1.0f};
        ImGui::TextColored(ImVec4(m.x, m.y, m.z, m.w), "[%c%c]", a, b);
        ImGui::SameLine(0, 6);
        return;
    }
    char seq[9];
    encode(0x1F1E6u + static_cast<uint32_t>(a - 'A'), seq);
    encode(0x1F1E6u + static_cast<uint32_t>(b - 'A'), seq + 4);
    seq[8] = '\0';
    char shown[32];
    emoji_display(seq, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    ImGui::SameLine(0, 6);
}

}  // extern "C"
