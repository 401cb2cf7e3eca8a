// launcher_input_probe.cpp - the input screens' test seam: while a probe
// runs, the screens record the items, texts, tooltips, sections, table
// widths and slider ranges they drew, so that tests read a frame back
// without a renderer. Recording stops quietly when a list is full.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "views/launcher_input_views.h"

static InputViewProbe s_probe;
static bool           s_probing;
static char           s_next_tag[16];   // the tag of the next item

void input_view_probe_start(void)
{
    std::memset(&s_probe, 0, sizeof s_probe);
    s_probe.table_columns = -1;
    s_probe.slider_max = -1;
    s_probing = true;
}

const InputViewProbe* input_view_probe(void) { return &s_probe; }

void input_probe_item(const char* label, bool enabled, bool selected, uint32_t color)
{
    if (!s_probing || s_probe.item_count >= static_cast<int>(sizeof s_probe.items / sizeof s_probe.items[0])) return;
    InputViewProbeItem& it = s_probe.items[s_probe.item_count++];
    std::snprintf(it.label, sizeof it.label, "%s", label != nullptr ? label : "");
    it.enabled = enabled;
    it.selected = selected;
    it.text_color = color;
    it.id = ImGui::GetItemID();
    std::snprintf(it.tag, sizeof it.tag, "%s", s_next_tag);
    s_next_tag[0] = '\0';
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    it.x = a.x;
    it.y = a.y;
    it.w = b.x - a.x;
    it.h = b.y - a.y;
}

void input_probe_tag(const char* tag)
{
    if (s_probing) std::snprintf(s_next_tag, sizeof s_next_tag, "%s", tag != nullptr ? tag : "");
}

void input_probe_text(const char* text)
{
    if (!s_probing || s_probe.text_count >= 64) return;
    std::snprintf(s_probe.texts[s_probe.text_count++], sizeof s_probe.texts[0], "%s", text != nullptr ? text : "");
}

void input_probe_tooltip(const char* text)
{
    if (!s_probing || s_probe.tooltip_count >= 8) return;
    std::snprintf(s_probe.tooltips[s_probe.tooltip_count++], sizeof s_probe.tooltips[0], "%s", text != nullptr ? text : "");
}

void input_probe_section(const char* id)
{
    if (!s_probing || s_probe.section_count >= 12) return;
    std::snprintf(s_probe.sections[s_probe.section_count++], sizeof s_probe.sections[0], "%s", id);
}

void input_probe_table(int columns)
{
    if (s_probing) s_probe.table_columns = columns;
}

void input_probe_slider(int max)
{
    if (s_probing) s_probe.slider_max = max;
}
