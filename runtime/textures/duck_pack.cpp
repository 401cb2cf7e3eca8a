// duck_pack.cpp - the XXH3-named pack's record: the replacement index that
// opening builds, the notes, the plain accessors and teardown.
//
// Design notes
//  (1) entries is filled during opening only and never changes afterwards;
//      the indexes hold positions in it. name_index holds each stem once:
//      the first file of a name (in path order) keeps it, later ones only
//      mark it ambiguous.
//  (2) page_index is an ordered map, so page records are visited in one
//      fixed order (by packed rectangle) and a budget cut in matching always
//      leaves out the same candidates.
//  (3) Notes are counted always and kept while the text is at most 2047
//      characters long, so the diagnostic stays a little over 2 KiB at most.
#include "textures/duck_internal.h"

namespace duckpack {

static constexpr DuckLimits DEFAULT_LIMITS = {1048576, 262144, 262144, 8192, 8192, 64ull << 20};
DuckLimits g_duck_limits = DEFAULT_LIMITS;
void duck_limits_reset(void) { g_duck_limits = DEFAULT_LIMITS; }

bool add_entry(DuckTexturePack* pack, const DuckTextureKey& key, const std::string& path, std::string* error)
{
    std::string name = stem(key);
    if (auto it = pack->name_index.find(name); it != pack->name_index.end()) {
        DuckTextureEntry& held = pack->entries[it->second];
        if (!held.ambiguous) {
            held.ambiguous = true;
            pack->ambiguous_count++;
        }
        return true;
    }
    if (pack->entries.size() >= g_duck_limits.entries) {
        if (error != nullptr) *error = "texture replacement entry limit (262144) exceeded";
        return false;
    }
    const auto index = static_cast<uint32_t>(pack->entries.size());
    pack->name_index.emplace(std::move(name), index);
    if (key.kind == 1) {
        const uint64_t packed = uint64_t{key.offset_x} << 48 | uint64_t{key.offset_y} << 32 |
                                uint64_t{key.width} << 16 | key.height;
        DuckPageRecord& page = pack->page_index[key.mode][packed];
        page.offset_x = key.offset_x;
        page.offset_y = key.offset_y;
        page.width = key.width;
        page.height = key.height;
        page.by_hash[key.texture_hash].push_back(index);
    } else {
        pack->upload_index[key.mode][key.texture_hash].push_back(index);
    }
    pack->entries.push_back(DuckTextureEntry{key, path, false});
    return true;
}

void note(DuckTexturePack* pack, const std::string& message)
{
    pack->ignored_count++;
    if (pack->diagnostic.size() > 2047) return;
    if (!pack->diagnostic.empty()) pack->diagnostic += "; ";
    pack->diagnostic += message;
}

void teardown(DuckTexturePack* pack, bool flush_first)
{
    if (pack == nullptr) return;
    if (flush_first) (void)duck_texture_pack_flush_dumps(pack, nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        pack->worker.stop = true;
    }
    pack->worker.cv.notify_all();
    if (pack->worker.thread.joinable()) pack->worker.thread.join();
    delete pack;
}

}  // namespace duckpack

using namespace duckpack;

void duck_texture_pack_destroy(DuckTexturePack* pack) { teardown(pack, true); }

void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info)
{
    if (info == nullptr) return;
    *info = DuckTexturePackInfo{};
    if (pack == nullptr) return;
    pack->summary = pack->diagnostic;
    if (!pack->last_error.empty()) pack->summary += "; " + pack->last_error;
    {
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        info->decoded_images = pack->worker.decoded_images;
        info->decode_evictions = pack->worker.decode_evictions;
        info->decoded_bytes = pack->worker.decoded_bytes;
        if (!pack->worker.worker_error.empty()) pack->summary += "; " + pack->worker.worker_error;
    }
    info->root = pack->root.c_str();
    info->diagnostic = pack->summary.c_str();
    info->replacement_count = pack->entries.size();
    info->ambiguous_count = pack->ambiguous_count;
    info->ignored_count = pack->ignored_count;
    info->dumped_textures = pack->dumped_textures;
    info->snapshot_bytes = pack->snapshot_bytes;
    for (const SourcePtr& s : pack->sources) {
        if (s->owner != pack || !s->dump_pending || s->palette_records.empty()) continue;
        info->pending_dump_sources++;
        info->pending_dump_records += s->palette_records.size();
    }
}

void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTexturePackConfig* config)
{
    if (config == nullptr) return;
    *config = pack != nullptr ? pack->config : DuckTexturePackConfig{};
}

bool duck_texture_pack_linear_filter(const DuckTexturePack* pack)
{
    return pack != nullptr && pack->config.replacement_scale_linear_filter;
}

uint64_t duck_texture_pack_revision(const DuckTexturePack* pack) { return pack != nullptr ? pack->revision : 0; }

