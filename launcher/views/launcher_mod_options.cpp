// launcher_mod_options.cpp - the widgets and actions that change a mod
// feature: its switch, its option rows (switch, choice, integer, text), the
// files and folders it needs, the "Quick Mods" list, the features' sort
// order and the features view's install. Every change goes to the mod
// table; its outcome is written into the model's mod message line.
//
// Design notes
//  (1) An integer field keeps what the player typed until the option's stored
//      text changes: `s_int_edits` maps the field's id to its value and the
//      text it was loaded from.
//  (2) Text fields share one buffer, `s_text_edit`, owned by the field being
//      edited (`s_text_owner`); the others draw a copy of their stored value,
//      so typing in one never shows up in another.
//  (3) Snapping works on the offset from the minimum in unsigned 64-bit:
//      after clamping the offset is at most max - min, which fits, where the
//      signed difference could overflow.
// Launcher thread only.
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "views/launcher_mod_views.h"
#include "views/launcher_pickers.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

static const char* T(const char* s) { return launcher_i18n_text(s); }

namespace {

//---- state ----------------------------------------------------------------------------------------------
struct IntegerEdit {
    int64_t     value = 0;
    std::string source;   // the stored text the value was loaded from
    bool        loaded = false;
};
std::map<ImGuiID, IntegerEdit> s_int_edits;   // see (1)
char    s_text_edit[128];                      // see (2)
ImGuiID s_text_owner = 0;

const MorvexLauncherCModProvider* provider_of(const LauncherModel* m)
{
    return m != nullptr && m->have_info ? m->info.mod_provider : nullptr;
}

template <size_t N>
void copy_text(char (&dst)[N], const char* src)
{
    std::snprintf(dst, N, "%s", src != nullptr ? src : "");
}

void note(LauncherModel* m, const char* format, const char* label)
{
    std::snprintf(m->mod_message, sizeof m->mod_message, format, label);
}

// Mods may change what the BIOS check says; refreshed where it applies.
void refresh_bios(LauncherModel* m)
{
    if (launcher_model_bios_applies(m) != 0 && m->have_info && m->info.bios_verify_ex != nullptr)
        launcher_model_refresh_bios_status(m);
}

int64_t clamp_range(int64_t v, int64_t lo, int64_t hi)
{
    if (hi < lo) hi = lo;   // a reversed range has one value
    return v < lo ? lo : v > hi ? hi : v;
}

// The description of the row's last item as a tooltip.
void description_tooltip(const char* description)
{
    if (description[0] == '\0' || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(description);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// The option's label, then the place of its control on the same line: a
// column of at most 260 px (less in a narrow pane) and a control at most
// 230 px wide that ends inside the pane. A label wider than the column puts
// the control on the next line, across the pane.
void option_row(const char* label)
{
    const float avail = ImGui::GetContentRegionAvail().x;
    const float column = std::min(260.0f, avail * 0.45f);
    ImGui::TextUnformatted(label);
    if (ImGui::CalcTextSize(label).x + ImGui::GetStyle().ItemSpacing.x <= column) {
        ImGui::SameLine(column);
        ImGui::SetNextItemWidth(std::clamp(avail - column, 40.0f, 230.0f));
    } else {
        ImGui::SetNextItemWidth(std::clamp(avail, 40.0f, 230.0f));
    }
}

// The choice combo; true when a choice's value was written into value.
bool draw_choice(const MorvexLauncherCModProvider* p, const MorvexLauncherCModFeature& f,
                 const MorvexLauncherCModOption& o, char (&value)[128])
{
    option_row(o.label);
    std::vector<MorvexLauncherCModChoice> choices;
    for (int i = 0; p->feature_choice_get != nullptr && i < o.choice_count; i++) {
        MorvexLauncherCModChoice c{};
        if (p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c) != 0) choices.push_back(c);
    }
    const char* preview = o.value;
    for (const MorvexLauncherCModChoice& c : choices)
        if (std::strcmp(c.value, o.value) == 0) preview = c.label[0] != '\0' ? c.label : c.value;
    bool changed = false;
    if (ImGui::BeginCombo("##choice", preview)) {
        for (const MorvexLauncherCModChoice& c : choices) {
            const bool selected = std::strcmp(c.value, o.value) == 0;
            if (ImGui::Selectable(c.label[0] != '\0' ? c.label : c.value, selected)) {
                copy_text(value, c.value);
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace

//---- sorting and small helpers ---------------------------------------------------------------------------
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b)
{
    const MorvexLauncherCModFeature& x = a.feature;
    const MorvexLauncherCModFeature& y = b.feature;
    for (const auto& [l, r] : {std::pair{x.group, y.group}, std::pair{x.name, y.name},
                               std::pair{x.package_id, y.package_id}, std::pair{x.id, y.id}})
        if (const int c = std::strcmp(l, r); c != 0) return c < 0;
    return false;
}

int64_t mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step)
{
    value = clamp_range(value, minimum, maximum);
    const uint64_t grid = step > 0 ? static_cast<uint64_t>(step) : 1u;
    const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(minimum);   // see (3)
    return static_cast<int64_t>(static_cast<uint64_t>(value) - offset % grid);
}

int64_t mod_integer_parse(const char* text, int64_t minimum)
{
    if (text == nullptr || text[0] == '\0') return minimum;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    return errno != 0 || end == text || *end != '\0' ? minimum : static_cast<int64_t>(v);
}

std::vector<std::string> mod_split_patterns(const char* patterns)
{
    std::vector<std::string> out;
    std::string piece;
    for (const char* c = patterns != nullptr ? patterns : ""; ; c++) {
        if (*c == ',' || *c == '\0') {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
            if (*c == '\0') break;
        } else {
            piece += *c;
        }
    }
    return out;
}

//---- option fields ----------------------------------------------------------------------------------------
bool draw_mod_integer_option(const MorvexLauncherCModOption& o, char (&value)[128])
{
    option_row(o.label);
    IntegerEdit& e = s_int_edits[ImGui::GetID("##integer")];
    if (!e.loaded || e.source != value) {
        e.value = clamp_range(mod_integer_parse(value, o.min), o.min, o.max);
        e.source = value;
        e.loaded = true;
    }
    int64_t step = o.step > 0 ? o.step : 1;
    const int64_t before = e.value;
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, &step);
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (e.value != before && !ImGui::IsItemActive());
    if (!commit) return false;
    e.value = mod_integer_snap(e.value, o.min, o.max, o.step);
    std::snprintf(value, sizeof value, "%lld", static_cast<long long>(e.value));
    e.source = value;
    return true;
}

bool draw_mod_text_option(const MorvexLauncherCModOption& o, char (&value)[128])
{
    option_row(o.label);
    const ImGuiID id = ImGui::GetID("##text");
    char shown[128];
    copy_text(shown, value);   // the stored value, for a field that does not own the buffer
    char* buffer = s_text_owner == id ? s_text_edit : shown;
    ImGui::InputText("##text", buffer, sizeof shown);
    if (ImGui::IsItemActivated() && s_text_owner != id) {
        copy_text(s_text_edit, buffer);
        s_text_owner = id;
        buffer = s_text_edit;
    }
    bool changed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        copy_text(value, buffer);
        changed = true;
    }
    if (s_text_owner == id && ImGui::IsItemDeactivated()) s_text_owner = 0;
    return changed;
}

void draw_mod_feature_option(LauncherModel* m, const MorvexLauncherCModFeature& f, const MorvexLauncherCModOption& o)
{
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (p == nullptr) return;
    ImGui::PushID(o.id);
    char value[128];
    copy_text(value, o.value);
    const bool disabled = o.disabled != 0;
    if (disabled) ImGui::BeginDisabled();
    bool changed = false;
    if (o.type == 0) {
        bool on = std::strcmp(o.value, "true") == 0;   // only the exact text counts
        if (ImGui::Checkbox(o.label, &on)) {
            copy_text(value, on ? "true" : "false");
            changed = true;
        }
    } else if (o.type == 1) {
        changed = draw_choice(p, f, o, value);
    } else if (o.type == 3) {
        changed = draw_mod_text_option(o, value);
    } else {
        changed = draw_mod_integer_option(o, value);
    }
    settings_probe_item((std::string("option:") + o.id).c_str(), o.value, !disabled);
    if (disabled) ImGui::EndDisabled();
    description_tooltip(o.description);
    if (changed && !disabled && p->feature_set_option != nullptr) {
        if (p->feature_set_option(p->user, f.package_id, f.id, o.id, value) == 0) mod_note_error(m);
        refresh_bios(m);
    }
    ImGui::PopID();
}

//---- switching and resources ---------------------------------------------------------------------------
bool change_mod_feature(LauncherModel* m, const MorvexLauncherCModFeature& f, bool enable)
{
    if (m == nullptr) return false;
    const MorvexLauncherCModProvider* p = provider_of(m);
    bool ok = false;
    if (p == nullptr || p->feature_enable == nullptr || launcher_model_can_open_mods(m) == 0 ||
        launcher_mod_feature_listed(p, &f) == 0 || p->feature_enable(p->user, f.package_id, f.id, enable) == 0) {
        mod_note_error(m);
    } else {
        ok = true;
        // A refusal of an earlier try (a texture pack missing, say) would
        // stand beside a switch that is now on: the line is cleared, and the
        // resource prompt may write its own.
        m->mod_message[0] = '\0';
        if (enable) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
    }
    refresh_bios(m);
    return ok;
}

void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int first)
{
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (p == nullptr || p->feature_resource_count == nullptr || p->feature_resource_get == nullptr ||
        p->feature_resource_set_path == nullptr || package_id == nullptr || feature_id == nullptr)
        return;
    const int count = p->feature_resource_count(p->user, package_id, feature_id);
    for (int i = std::max(first, 0); i < count; i++) {
        MorvexLauncherCModResource r{};
        if (p->feature_resource_get(p->user, package_id, feature_id, i, &r) == 0) continue;
        if (r.required == 0 || r.path[0] != '\0') continue;
        const std::string pkg = package_id, feat = feature_id, label = r.label;
        pick_mod_feature_resource(m, package_id, feature_id, r, [m, pkg, feat, label, i](const char* path, bool ok) {
            if (ok) prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
            else if (path == nullptr) note(m, "%s not selected. Select it under Files before PLAY.", label.c_str());
        });
        return;
    }
}

void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const MorvexLauncherCModResource& r, ModResourceContinuation then)
{
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (p == nullptr || p->feature_resource_set_path == nullptr || package_id == nullptr || feature_id == nullptr)
        return;
    const std::string pkg = package_id, feat = feature_id, id = r.id, label = r.label;
    PickCallback on_pick = [m, pkg, feat, id, label, then](const char* path) {
        bool ok = false;
        if (path != nullptr) {
            const MorvexLauncherCModProvider* q = provider_of(m);
            ok = q != nullptr && q->feature_resource_set_path != nullptr &&
                 q->feature_resource_set_path(q->user, pkg.c_str(), feat.c_str(), id.c_str(), path) != 0;
            if (ok) note(m, "%s verified. Changes apply on PLAY.", label.c_str());
            else mod_note_error(m);
        }
        if (then) then(path, ok);
    };
    if (std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0)
        ui_pick_folder(m, r.label, on_pick);
    else
        ui_pick_file(m, r.label, mod_split_patterns(r.file_patterns),
                     r.file_description[0] != '\0' ? r.file_description : nullptr, on_pick);
}

//---- Quick Mods and install ------------------------------------------------------------------------------
void draw_quick_mods(LauncherModel* m)
{
    eyebrow_tracked(T("Quick Mods"));
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr || p->feature_enable == nullptr)
        return;
    std::vector<ModFeatureListItem> items;
    const int count = p->feature_count(p->user);
    for (int i = 0; i < count; i++) {
        ModFeatureListItem item;
        item.index = i;
        if (p->feature_get(p->user, i, &item.feature) == 0) continue;
        if (item.feature.quick != 0 && launcher_mod_feature_listed(p, &item.feature) != 0) items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    const bool locked = launcher_model_can_open_mods(m) == 0;
    if (locked) ImGui::BeginDisabled();
    if (ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), ImGuiChildFlags_None)) {
        for (const ModFeatureListItem& item : items) {
            const MorvexLauncherCModFeature& f = item.feature;
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            bool toggled = ImGui::Checkbox("##enabled", &on);
            bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
            ImGui::SameLine();
            ImGui::TextWrapped("%s", f.name);
            settings_probe_item((std::string("quick:") + f.package_id + "/" + f.id).c_str(), f.name, !locked);
            if (ImGui::IsItemClicked()) {
                on = f.enabled == 0;
                toggled = true;
            }
            hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
            if (toggled) change_mod_feature(m, f, on);
            const char* tip = f.has_diagnostic != 0 ? f.diagnostic : m->mod_message;
            if (hovered && tip[0] != '\0') ImGui::SetTooltip("%s", tip);
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    if (locked) ImGui::EndDisabled();
}

void mod_install_picked(LauncherModel* m, const char* path)
{
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (m == nullptr || path == nullptr) return;
    if (p != nullptr && p->install != nullptr && p->install(p->user, path) != 0)
        copy_text(m->mod_message, T("Package installed. Changes apply when you press PLAY."));
    else
        mod_note_error(m);
}
