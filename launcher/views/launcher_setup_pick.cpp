// launcher_setup_pick.cpp - the file requests of the setup screens, served
// by the launcher's one picker (launcher_pickers.h): the desktop's dialog
// when it can run, else the built-in browser, drawn inside the setup wizard
// (inline) or in the shell's picker modal.
//
// Design notes
//  (1) One pick at a time: a new request replaces an open one, whose
//      callback is then never called. A cancel calls nothing, so the
//      caller's choice stays as it was.
#include <string>
#include <utility>

#include "core/launcher_model.h"
#include "core/launcher_text.h"
#include "views/launcher_pickers.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_views.h"

static int s_force_builtin = 0;   // test seam

void setup_pick_force_builtin(int on) { s_force_builtin = on; }

const char* setup_pick_filter(int i)
{
    return i >= 0 && i < static_cast<int>(g_picker.patterns.size()) ? g_picker.patterns[static_cast<size_t>(i)].c_str()
                                                                     : nullptr;
}
const char* setup_pick_filter_label(void) { return g_picker.filter_name.c_str(); }

void setup_pick_cancel(void) { g_picker = BuiltinPickerState{}; }   // the callback is dropped, see (1)

void setup_pick(LauncherModel* m, const SetupPickRequest& r)
{
    PickRequest q;
    q.kind = 0;
    q.title = !launcher_empty(r.title) ? r.title : "Select file";
    for (int i = 0; r.patterns != nullptr && i < r.pattern_count; i++)
        if (!launcher_empty(r.patterns[i])) q.patterns.emplace_back(r.patterns[i]);
    if (r.label != nullptr) q.filter_name = r.label;
    if (r.start_path != nullptr) q.start_path = r.start_path;
    q.inline_in_wizard = r.inline_in_wizard;
    const SetupPickDone done = r.done;
    const int tag = r.tag;
    q.on_pick = [m, done, tag](const char* path) {
        if (path != nullptr && done != nullptr) done(m, path, tag);
    };
    if (s_force_builtin != 0) open_builtin_picker(m, std::move(q));
    else ui_pick(m, std::move(q));
}

void setup_picker_draw_contents(LauncherModel* m, const LauncherTheme& th, bool modal)
{
    draw_builtin_rom_picker_contents(m, th, modal);
}
