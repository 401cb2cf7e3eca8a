// duck_dump.cpp - texture dumping of an XXH3-named pack. Until the dump
// pipeline lands, finalising a source drops its palette records (nothing
// makes any yet) and a flush finalises every source.
#include "textures/duck_internal.h"

namespace duckpack {

static DuckTestHooks s_hooks{};
DuckTestHooks* duck_test_hooks(void) { return &s_hooks; }

bool finalize_source(DuckTexturePack* pack, const SourcePtr& source, bool keep_records)
{
    if (source->owner != pack) return true;
    if (s_hooks.finalize != nullptr && !s_hooks.finalize(pack, source.get())) return false;
    source->dump_pending = false;
    if (!keep_records) {
        pack->palette_record_count -= source->palette_records.size();
        source->palette_records.clear();
    }
    return true;
}

}  // namespace duckpack

using namespace duckpack;

int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char*, size_t)
{
    if (pack == nullptr) return -1;
    bool ok = true;
    for (const SourcePtr& s : pack->sources) ok = finalize_source(pack, s, false) && ok;
    return ok ? 1 : -1;
}
