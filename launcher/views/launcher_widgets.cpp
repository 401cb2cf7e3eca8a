// launcher_widgets.cpp - the theme widgets every launcher screen draws with:
// row labels, the check/cross mark, key/value rows, the eyebrow heading, the
// glowing call-to-action button, the transparent container, fitted images,
// the window background and text links.
//
// They keep no state; colours and metrics come from the theme argument or,
// for eyebrow_tracked and neon_cta, from the published g_th. Label and
// tooltip texts pass through launcher_i18n_text before they are drawn.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include <imgui_internal.h>

#include "core/launcher_i18n.h"
#include "views/imgui_compat.h"
#include "views/launcher_views.h"

// Lays widgets out at the current ImGui cursor: shapes go to a draw list in screen coordinates,
// and an invisible item of the same footprint moves the layout past them. The two row-label
// functions leave the cursor on the label's line, so the control has to be submitted right after
// them. Tooltips are found by the untranslated label, and elide_left leaves the bounded copy to
// copy_utf8. Apart from the tooltip lookup, image_fit and copy_utf8, the functions need a running
// ImGui frame. The colour below is shared by the text and the underline of compat_text_link and is
// read on each call.
ImVec4 g_compat_text_link_color(0.4f, 0.7f, 1.0f, 1.0f);

//---- row labels ----------------------------------------------------------------------------------------
struct LabelTip {
    // Compared byte for byte with the label a caller passes, before translation, so rewording a
    // label at its call site drops its tooltip unless this entry changes too.
    const char* label;
    // Source text; row_label_right translates it when the tooltip is shown.
    const char* tip;
};
static const LabelTip kLabelTips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

const char* row_label_tooltip(const char* label)
{
    if (label == nullptr) return nullptr;
    // Linear and case-sensitive: "VSync" finds its tip, "Vsync" runs off the end and gives null.
    // With duplicate labels the first entry would win.
    for (const LabelTip& t : kLabelTips)
        if (std::strcmp(t.label, label) == 0) return t.tip;
    return nullptr;
}

void row_label(const char* label, const LauncherTheme& theme)
{
    // Lowers the text to the baseline of a framed control, so the label and the control that
    // follows line up.
    ImGui::AlignTextToFramePadding();
    // The "%s" keeps a percent sign in a translated label from being read as a format specifier.
    ImGui::TextColored(im_color(theme.text_muted), "%s", launcher_i18n_text(label));
    ImGui::SameLine(0.0f, theme.gap_m);
}

void row_label_right(const char* label, const LauncherTheme& theme, float control_width)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(im_color(theme.text_muted), "%s", launcher_i18n_text(label));
    const char* tip = row_label_tooltip(label);
    // Hover refers to the last submitted item, so this test has to come before anything else is
    // drawn after the label.
    if (tip != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text(tip));
    // Zero spacing puts the cursor exactly at the label's end, so the width measured next is all
    // that is left on the line.
    ImGui::SameLine(0.0f, 0.0f);
    const float room = ImGui::GetContentRegionAvail().x - control_width;
    // Pushes the control to the right edge, but at least gap_m away from the label. With 400 px
    // left and a 150 px control the cursor moves 250 px; with a 390 px control and a gap_m of 12,
    // the 10 px of room is too little, so it moves 12 and the control passes the edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room > theme.gap_m ? room : theme.gap_m));
}

//---- marks and rows ------------------------------------------------------------------------------------
void state_mark(bool ok, const LauncherTheme& theme)
{
    // Every coordinate below is a fraction of the line height, so the mark scales with the font;
    // the 2 px stroke does not.
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImU32 c = im_u32(theme.ok);
        dl->AddLine(ImVec2(p.x + 0.16f * h, p.y + 0.5f * h), ImVec2(p.x + 0.4f * h, p.y + 0.76f * h), c, 2.0f);
        dl->AddLine(ImVec2(p.x + 0.4f * h, p.y + 0.76f * h), ImVec2(p.x + 0.84f * h, p.y + 0.24f * h), c, 2.0f);
    } else {
        const ImU32 c = im_u32(theme.warn);
        dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.26f * h), ImVec2(p.x + 0.78f * h, p.y + 0.74f * h), c, 2.0f);
        dl->AddLine(ImVec2(p.x + 0.78f * h, p.y + 0.26f * h), ImVec2(p.x + 0.22f * h, p.y + 0.74f * h), c, 2.0f);
    }
    // Draw-list lines take no layout space; this reserves the square they cover, so the next item
    // does not land on top of them.
    ImGui::Dummy(ImVec2(h, h));
}

void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark, bool ok)
{
    // Needs an open table with at least two columns. The key is translated, while the value is
    // shown as given, null as an empty cell.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(theme.text_muted));
    ImGui::TextUnformatted(launcher_i18n_text(key));
    ImGui::PopStyleColor();
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value != nullptr ? value : "");
    if (ImGui::TableGetColumnCount() < 3) return;   // a two-column table has no mark column
    ImGui::TableSetColumnIndex(2);
    if (show_mark) state_mark(ok, theme);
}

//---- eyebrow -------------------------------------------------------------------------------------------
void eyebrow_tracked(const char* text)
{
    // Dereferenced without a null test, so a theme has to be published before the call.
    const LauncherTheme& th = *g_th;
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = im_u32(th.eyebrow);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), c, 1.5f);
    // The 3 px bar plus a 7 px gap.
    float pen = p.x + 10.0f;
    for (const char* s = text != nullptr ? text : ""; *s != '\0'; s++) {
        const char one[2] = {*s, '\0'};
        dl->AddText(ImVec2(pen, p.y), c, one);
        // The 2.2 px of tracking also follows the last character, so the width reserved below
        // includes it.
        pen += ImGui::CalcTextSize(one).x + 2.2f;
    }
    ImGui::Dummy(ImVec2(pen - p.x, h));
    ImGui::Spacing();
}

//---- the call to action --------------------------------------------------------------------------------
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool arrow)
{
    const LauncherTheme& th = *g_th;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    bool pressed = false, hovered = false;
    if (!enabled) ImGui::BeginDisabled(true);
    // Submitted first because it supplies the layout space and the hover, focus and ID state that
    // the drawing below reads. EnableNav keeps it reachable by keyboard and gamepad, which an
    // invisible button is not by default.
    pressed = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_EnableNav);
    hovered = enabled && ImGui::IsItemHovered();
    const ImGuiContext& gc = *ImGui::GetCurrentContext();
    // The ring shows only while ImGui displays its navigation highlight, so a button that merely
    // kept the focus after a mouse click does not get one.
    const bool focused = gc.NavId != 0 && gc.NavId == ImGui::GetItemID() && !gc.NavDisableHighlight;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The body is drawn with explicit colours, which the disabled block's
    // alpha does not reach by itself: every layer but the focus ring takes
    // the style's alpha, so a disabled button is drawn faded.
    const float a = ImGui::GetStyle().Alpha;
    const float g = hovered ? 0.16f : 0.1f;
    // Stacks six translucent rectangles, largest first, into a soft glow. Unhovered and at full
    // alpha, n = 6 reaches 12 px out with alpha 0.1 / 6, about 0.017, and n = 1 reaches 2 px with
    // alpha 0.1; the overlap makes it brightest at the edge.
    for (int n = 6; n >= 1; n--) {
        const float grow = 2.0f * static_cast<float>(n);
        dl->AddRectFilled(ImVec2(p.x - grow, p.y - grow), ImVec2(q.x + grow, q.y + grow),
                          im_u32(th.accent, a * static_cast<float>(7 - n) * g / 6.0f), th.radius + grow);
    }
    dl->AddRectFilled(p, q, im_u32(th.accent_deep, a), th.radius);
    dl->PushClipRect(p, q, true);
    // Corner colours run clockwise from the upper left, so this fades from accent at the top to
    // accent_deep at the bottom.
    dl->AddRectFilledMultiColor(p, q, im_u32(th.accent, a), im_u32(th.accent, a), im_u32(th.accent_deep, a),
                                im_u32(th.accent_deep, a));
    dl->PopClipRect();
    dl->AddRect(p, q, im_u32(th.accent, a * (hovered ? 0.9f : 0.5f)), th.radius, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), im_u32(th.focus), th.radius + 2, 0,
                    th.focus_width);
    const char* text = launcher_i18n_text(label);
    // Passing true leaves out a "##" suffix when measuring, and FindRenderedTextEnd stops the
    // drawn text at the same place; the two must agree or the label is off centre.
    const float w = ImGui::CalcTextSize(text, nullptr, true).x;
    const float h = ImGui::GetTextLineHeight();
    // The arrow is 11 px wide and followed by a 10 px gap; both count towards the centred width.
    const float content = arrow ? w + 21.0f : w;
    const float x0 = p.x + (size.x - content) / 2.0f;
    const float cy = p.y + size.y / 2.0f;
    const ImU32 on = im_u32(th.on_accent, a);
    if (arrow) {
        dl->AddTriangleFilled(ImVec2(x0, cy - 6.05f), ImVec2(x0, cy + 6.05f), ImVec2(x0 + 11.0f, cy), on);
        dl->AddText(ImVec2(x0 + 21.0f, cy - h / 2.0f), on, text, ImGui::FindRenderedTextEnd(text));
    } else {
        dl->AddText(ImVec2(x0, cy - h / 2.0f), on, text, ImGui::FindRenderedTextEnd(text));
    }
    // Closed after the drawing, since the alpha read above is the faded one only inside the
    // disabled block.
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

bool begin_container(const char* id, const ImVec2& size, ImGuiChildFlags child_flags)
{
    // Still pushed on return: the caller owes a PopStyleColor as well as the EndChild, which
    // BeginChild requires even when it returns false.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    return ImGui::BeginChild(id, size, child_flags, 0);
}

//---- images --------------------------------------------------------------------------------------------
ImVec2 image_fit(const LauncherTexture& tex, float box_w, float box_h)
{
    // An unloaded texture or an empty box gives a zero size, which also keeps the divisions below
    // from dividing by zero.
    if (tex.width <= 0 || tex.height <= 0 || box_w <= 0 || box_h <= 0) return ImVec2(0, 0);
    const float sx = box_w / static_cast<float>(tex.width), sy = box_h / static_cast<float>(tex.height);
    // The smaller scale lets both sides fit: 200 x 100 in a 50 x 50 box gives 0.25 and 0.5, so the
    // result is 50 x 25. Small textures are scaled up in the same way.
    const float s = sx < sy ? sx : sy;
    return ImVec2(static_cast<float>(tex.width) * s, static_cast<float>(tex.height) * s);
}

//---- the window background ---------------------------------------------------------------------------
void draw_crt_background(const ImVec2& pos, const ImVec2& size)
{
    if (g_th == nullptr) return;
    const LauncherTheme& th = *g_th;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // The lighter or darker band sits 42% down, at 420 px in a 1000 px window; the two gradients
    // meet there with the same colour, so no seam shows.
    const float band_y = pos.y + 0.42f * size.y;
    const ImU32 top = im_u32(th.bg), band = im_u32(th.bg_band);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, band_y), top, top, band, band);
    bg->AddRectFilledMultiColor(ImVec2(pos.x, band_y), ImVec2(pos.x + size.x, pos.y + size.y), band, band, top, top);
    // Both ends share the accent's colour and differ in alpha alone, so the glow fades out over 90
    // px without a shift in hue.
    const ImU32 glow = im_u32(th.accent, 0.1f), clear = im_u32(th.accent, 0.0f);
    bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + 90.0f), glow, glow, clear, clear);
    if (th.scanlines != 0) {
        // The foreground list is drawn over all windows, so the lines cover the widgets too,
        // unlike the gradients behind them.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = im_u32(th.scanline);
        for (float y = pos.y; y < pos.y + size.y; y += 3.0f)
            fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), line, 1.0f);
    }
}

//---- text links ----------------------------------------------------------------------------------------
bool compat_text_link(const char* label, const char* url)
{
    ImGui::PushStyleColor(ImGuiCol_Text, g_compat_text_link_color);
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        // Drawn after the text because the underline needs the item's final rectangle.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::ColorConvertFloat4ToU32(g_compat_text_link_color));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    // A null or empty url opens nothing, yet the click is still returned, so a caller can handle
    // it itself.
    if (clicked && url != nullptr && url[0] != '\0') SDL_OpenURL(url);
    return clicked;
}

//---- left elision ----------------------------------------------------------------------------------------
void copy_utf8(char* out, size_t size, const char* src)
{
    // No room even for the terminator, so out is left untouched.
    if (size == 0) return;
    size_t n = std::strlen(src);
    if (n > size - 1) {
        // If the first byte cut off is a continuation byte, the cut is inside a character and
        // moves back to its lead byte, which is dropped too. For bytes 61 C3 A9 and size 3, n
        // starts at 2, sees A9, and stops at 1: the output is "a".
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
    }
    std::memcpy(out, src, n);
    out[n] = '\0';
}

void elide_left(const char* text, float width, char* out, size_t size)
{
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const char* t = text != nullptr ? text : "";
    if (ImGui::CalcTextSize(t).x <= width) {
        copy_utf8(out, size, t);
        return;
    }
    const size_t n = std::strlen(t);
    char scratch[320];
    // Tries the longest tail first, so the first one that fits keeps the most text. A text of one
    // byte has no shorter tail and goes straight to the bare ellipsis.
    for (size_t i = 1; n >= 2 && i < n; i++) {
        if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;   // tails start on a character only
        std::snprintf(scratch, sizeof scratch, "%s%s", kEllipsis, t + i);
        if (ImGui::CalcTextSize(scratch).x <= width) {
            copy_utf8(out, size, scratch);
            return;
        }
    }
    // Used even when the ellipsis is itself wider than width. It takes three bytes, so a size
    // below 4 yields an empty string.
    copy_utf8(out, size, kEllipsis);
}
