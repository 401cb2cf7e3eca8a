// launcher_model_saves.cpp - the memory cards of the launcher model: the
// live summary of each slot's card through the host's inspection.
#include <cstring>

#include "core/launcher_model.h"

void lm_inspect_memcard(LauncherModel* m, int slot)
{
    if (m == nullptr || slot < 0 || slot > 1) return;
    m->memcard_inspected[slot] = false;
    m->memcard_formatted[slot] = false;
    const char* path = m->settings.memcard_path[slot];
    if (m->info.memcard_inspect == nullptr || path[0] == '\0') return;
    MorvexLauncherCMemcard rec;
    std::memset(&rec, 0, sizeof rec);
    if (m->info.memcard_inspect(path, &rec) == 0) return;
    uint16_t mask = 0;
    for (int i = 0; i < 15; i++)
        if (rec.block_in_use[i] != 0) mask = static_cast<uint16_t>(mask | (1u << i));
    m->memcard_used_mask[slot] = mask;
    m->memcard_inspected[slot] = true;
    m->memcard_formatted[slot] = rec.valid != 0;
}
