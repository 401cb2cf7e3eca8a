// launcher_mod_packages.cpp - pieces of the Mods screen's packages view: the
// search rule, the author line with its links, and the mod error line.
//
// A package's author links come from its manifest, that is from whoever
// wrote the package. Only "https://" and "http://" addresses become links;
// any other scheme ("file:", a custom handler) is drawn as muted text with
// the address in a tooltip, so a package cannot make the launcher start a
// local program. Launcher thread only.
#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/launcher_model.h"
#include "core/launcher_theme.h"
#include "views/imgui_compat.h"
#include "views/launcher_mod_views.h"
#include "views/launcher_views.h"

namespace {

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool web_address(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// A fixed record text as a string, never reading past its array.
template <size_t N>
std::string field(const char (&text)[N])
{
    return std::string(text, strnlen(text, N));
}

}  // namespace

bool mod_text_matches(const char* query, const MorvexLauncherCModPackage& p)
{
    if (query == nullptr || query[0] == '\0') return true;
    const std::string hay = field(p.name) + " " + field(p.id) + " " + field(p.author) + " " + field(p.description);
    return lower(hay).find(lower(query)) != std::string::npos;
}

std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const MorvexLauncherCModAuthorLink* links,
                                              int count)
{
    std::vector<ModAuthorPiece> out;
    const std::string text = author != nullptr ? author : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t best = std::string::npos;
        const MorvexLauncherCModAuthorLink* hit = nullptr;
        for (int i = 0; links != nullptr && i < count; i++) {
            const std::string name = field(links[i].name), url = field(links[i].url);
            if (name.empty() || url.empty()) continue;
            const size_t pos = text.find(name, at);
            if (pos < best) {
                best = pos;
                hit = &links[i];
            }
        }
        if (hit == nullptr) break;
        if (best > at) out.push_back({text.substr(at, best - at), "", false});
        const std::string url = field(hit->url);
        out.push_back({field(hit->name), url, web_address(url)});
        at = best + field(hit->name).size();
    }
    if (at < text.size()) out.push_back({text.substr(at), "", false});
    return out;
}

void draw_linkified_mod_author(const char* author, const MorvexLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& theme)
{
    if (author == nullptr || author[0] == '\0') return;
    const ImVec4 muted = im_color(theme.text_muted);
    ImGui::TextColored(muted, "by: ");
    for (const ModAuthorPiece& piece : mod_author_pieces(author, links, count)) {
        ImGui::SameLine(0.0f, 0.0f);
        if (piece.linked) {
            compat_text_link(piece.text.c_str(), piece.url.c_str());
            continue;
        }
        ImGui::TextColored(muted, "%s", piece.text.c_str());
        if (!piece.url.empty()) ImGui::SetItemTooltip("%s", piece.url.c_str());
    }
}

void mod_note_error(LauncherModel* m)
{
    if (m == nullptr) return;
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    const char* e = p != nullptr && p->error != nullptr ? p->error(p->user) : nullptr;
    std::snprintf(m->mod_message, sizeof m->mod_message, "%s",
                  e != nullptr && e[0] != '\0' ? e : "The mod operation failed.");
}
