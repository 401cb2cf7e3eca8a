// launcher_pickers.cpp - the one entry point for file and folder requests,
// the disc-image request and its loading callback.
//
// Design notes
//  (1) A desktop dialog answers 1 with a path, 0 for a cancel and anything
//      else when it could not run. Only the last sends the request to the
//      built-in browser (and marks the desktop picker as failed); a cancel
//      reaches the requester as null, which every requester ignores.
//  (2) The dialog answers into a scratch buffer larger than g_pick_buf, so
//      a path that does not fit is seen whole and dropped rather than cut:
//      a cut path could name another existing file.
#include "views/launcher_pickers.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/launcher_model.h"
#include "core/native_dialogs.h"

char g_pick_buf[512];
bool g_native_picker_failed = false;

static bool regular_file(const char* path)
{
    struct stat st;
    return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void ui_pick(LauncherModel* m, PickRequest req)
{
    if (launcher_native_file_picker_available() != 0) {
        std::vector<const char*> pats;
        pats.reserve(req.patterns.size());
        for (const std::string& s : req.patterns) pats.push_back(s.c_str());
        const char* title = req.title.empty() ? nullptr : req.title.c_str();
        const char* filter = req.filter_name.empty() ? nullptr : req.filter_name.c_str();
        const int count = static_cast<int>(pats.size());
        static char answer[4096];   // see (2)
        int r = -1;
        switch (req.kind) {
        case 0: r = launcher_try_pick_file(title, pats.data(), count, filter, answer, sizeof answer); break;
        case 1:
            r = launcher_try_pick_save_file_in(title, req.start_path.c_str(), pats.data(), count, filter, answer,
                                               sizeof answer);
            break;
        case 2:
            r = launcher_try_pick_folder_in(title, req.start_path.empty() ? nullptr : req.start_path.c_str(), answer,
                                            sizeof answer);
            break;
        default: r = -1; break;
        }
        if (r == 1) {
            const size_t n = std::strlen(answer);
            if (n >= sizeof g_pick_buf) {
                std::fprintf(stderr, "[mui] picked path too long (%zu bytes)\n", n);
                g_native_picker_failed = true;
                return;
            }
            std::memcpy(g_pick_buf, answer, n + 1);
            if (req.on_pick) req.on_pick(g_pick_buf);
            return;
        }
        if (r == 0) {
            if (req.on_pick) req.on_pick(nullptr);
            return;
        }
        g_native_picker_failed = true;   // see (1)
    }
    open_builtin_picker(m, std::move(req));
}

void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* filter_name,
                  PickCallback on_pick)
{
    PickRequest r;
    r.kind = 0;
    if (title != nullptr) r.title = title;
    r.patterns = std::move(patterns);
    if (filter_name != nullptr) r.filter_name = filter_name;
    r.on_pick = std::move(on_pick);
    ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel* m, const char* title, PickCallback on_pick)
{
    PickRequest r;
    r.kind = 2;
    r.title = title != nullptr ? title : "";
    r.on_pick = std::move(on_pick);
    ui_pick(m, std::move(r));
}

PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* filter_name, bool inline_in_wizard)
{
    PickRequest r;
    r.kind = 0;
    r.title = title != nullptr && title[0] != '\0' ? title : "Select game file";
    if (patterns != nullptr)
        for (int i = 0; i < count; i++)
            if (patterns[i] != nullptr) r.patterns.emplace_back(patterns[i]);
    if (filter_name != nullptr) r.filter_name = filter_name;
    if (m != nullptr && regular_file(m->media_path)) {
        r.start_path = m->media_path;
    } else {
        const char* hint = std::getenv("MORVEX_DISC_HINT");
        if (regular_file(hint)) r.start_path = hint;
    }
    r.inline_in_wizard = inline_in_wizard;
    return r;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* filter_name, bool inline_in_wizard)
{
    PickRequest r = rom_pick_request(m, title, patterns, count, filter_name, inline_in_wizard);
    r.on_pick = [m](const char* path) {
        if (path != nullptr && m != nullptr) launcher_model_set_rom(m, path);
    };
    ui_pick(m, std::move(r));
}
