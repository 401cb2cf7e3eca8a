// imgui_compat.h - the few Dear ImGui names the launcher views use that the
// library in use (1.90.1) spells differently or lacks.
//
//  - an invisible button is navigable as it stands, so the navigation flag
//    of later versions is 0 here;
//  - the navigation cursor colour is ImGuiCol_NavHighlight;
//  - text links have no colour slot: the views keep one of their own, set
//    from the theme's highlight by the style build;
//  - text links are compat_text_link (underlined while hovered; a click
//    opens the address through SDL_OpenURL);
//  - "navigation cursor always visible" is kept by clearing the highlight's
//    hidden state after each NewFrame (the view loop does it).
#pragma once

#include <imgui.h>

inline constexpr ImGuiButtonFlags ImGuiButtonFlags_EnableNav = 0;
inline constexpr ImGuiCol         ImGuiCol_NavCursor = ImGuiCol_NavHighlight;

/// The text-link colour (the theme's highlight once the style is built).
extern ImVec4 g_compat_text_link_color;

/// A text drawn in the link colour; underlined while hovered; true when
/// clicked. With a url the click opens it (SDL_OpenURL).
bool compat_text_link(const char* label, const char* url = nullptr);
