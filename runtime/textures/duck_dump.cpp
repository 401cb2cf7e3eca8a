// duck_dump.cpp - texture dumping of an XXH3-named pack: how draws used the
// tracked snapshots (palette records), and turning each record into a
// replacement-ready RGBA image named like a replacement file, written by
// the pack's worker as a PNG under dumps/.
//
// Design notes
//  (1) Recording is per draw and cheap (a palette copy and hash, a search
//      of the source's records); conversion, naming and queueing wait for a
//      checkpoint (every 256th draw, at most once a second) or a flush.
//  (2) A name already in dump_history is never queued again; the history
//      keeps the newest 8192 names and is shared by packs that carry
//      tracking over on the same root.
//  (3) At most 8192 palette records a pack; a use that needs one more
//      first dumps and drops the records of the oldest sources.
//  (4) Queueing waits while 8 jobs or 32 MiB of images are queued.
//  (5) Failure latch: a failed PNG job leaves worker_error, which every
//      later dump reports, until duck_texture_pack_reset_dump clears it.
//  (6) The palette range of a name comes from palette_span, the rule
//      matching uses, so a dumped file matches the draw that made it.
#include <algorithm>
#include <cstring>
#include <new>

#include "textures/duck_internal.h"
#include "textures/hd_texture_query.h"

using namespace duckpack;

namespace {

constexpr uint64_t RECORD_BUDGET = 8192;
constexpr size_t HISTORY_NAMES = 8192;
constexpr size_t QUEUE_JOBS = 8;
constexpr uint64_t QUEUE_BYTES = 32u << 20;

void put(char* buf, size_t size, const std::string& message)
{
    if (buf != nullptr && size != 0) std::snprintf(buf, size, "%s", message.c_str());
}

std::chrono::steady_clock::time_point now()
{
    const auto hook = duck_test_hooks()->now;
    return hook != nullptr ? hook() : std::chrono::steady_clock::now();
}

uint8_t widen(uint32_t v) { return static_cast<uint8_t>((v * 255 + 15) / 31); }

// The palette index of texel j of a VRAM word (t texels a word).
uint32_t texel_index(uint16_t word, uint32_t j, uint32_t t)
{
    return t == 4 ? (word >> ((j & 3) * 4)) & 15u : t == 2 ? (word >> ((j & 1) * 8)) & 255u : word;
}

// Lowest and highest palette index inside R of the snapshot.
void index_range(const Source& s, const Rect& R, uint32_t t, uint32_t* lo, uint32_t* hi)
{
    *lo = 255;
    *hi = 0;
    for (uint32_t i = 0; i < R.h; ++i)
        for (uint32_t x = 0; x < R.w; ++x) {
            const uint16_t word = s.pixels[(R.y + i) * s.rect.w + R.x + x];
            for (uint32_t k = 0; k < t; ++k) {
                const uint32_t v = texel_index(word, k, t);
                *lo = std::min(*lo, v);
                *hi = std::max(*hi, v);
            }
        }
}

ImagePtr make_image(const Source& s, const PaletteRecord& r, const Rect& R, uint32_t t, bool force_alpha,
                    bool semi_name)
{
    auto img = std::make_shared<Image>();
    img->width = R.w * t;
    img->height = R.h;
    img->rgba.resize(static_cast<size_t>(img->width) * img->height * 4);
    uint8_t* out = img->rgba.data();
    for (uint32_t i = 0; i < R.h; ++i)
        for (uint32_t j = 0; j < img->width; ++j) {
            const uint16_t word = s.pixels[(R.y + i) * s.rect.w + R.x + j / t];
            const uint16_t c = r.mode == 2 ? word : r.palette[texel_index(word, j % t, t)];
            out[0] = widen(c & 31u);
            out[1] = widen((c >> 5) & 31u);
            out[2] = widen((c >> 10) & 31u);
            out[3] = force_alpha ? 255 : c == 0 ? 0 : ((c & 0x8000u) != 0 && semi_name) ? 143 : 255;
            out += 4;
        }
    return img;
}

// Queues one image under name (after the history check); false with
// last_error set when the worker has failed.
bool queue_dump(DuckTexturePack* pack, const std::string& name, ImagePtr image)
{
    Worker& w = pack->worker;
    const uint64_t bytes = image->rgba.size();
    std::unique_lock<std::mutex> lock(w.mutex);
    start_worker(pack);
    w.cv.wait(lock, [&] { return w.dump_queue.size() < QUEUE_JOBS && w.pending_dump_bytes + bytes <= QUEUE_BYTES; });
    if (!w.worker_error.empty()) {
        pack->last_error = w.worker_error;
        return false;
    }
    DumpHistory& h = *pack->dump_history;
    if (h.order.size() >= HISTORY_NAMES) {
        h.names.erase(h.order.front());
        h.order.pop_front();
    }
    h.names.insert(name);
    h.order.push_back(name);
    w.pending_dump_bytes += bytes;
    w.dump_queue.push_back(Dump{pack->dumps_dir + "/" + name + ".png", std::move(image)});
    pack->dumped_textures++;
    lock.unlock();
    w.cv.notify_one();
    return true;
}

// One palette record to a dump (or nothing when it is skipped).
bool dump_record(DuckTexturePack* pack, const Source& s, const PaletteRecord& r)
{
    const DuckTexturePackConfig& c = pack->config;
    const uint32_t t = texels_per_word(r.mode);
    Rect R = r.rect;
    if (s.kind == 1 && c.dump_full_texture_pages) R = Rect{0, 0, s.rect.w, s.rect.h};
    if ((r.mode == 2 && !c.dump_c16_textures) || R.w * t < c.dump_texture_width_threshold ||
        R.h < c.dump_texture_height_threshold)
        return true;
    const bool semi_name = r.semi_transparent && !c.dump_texture_force_alpha_channel;
    DuckTextureKey k{};
    k.texture_hash = s.kind == 0 ? s.hash : snapshot_hash(s, R);
    k.palette_hash = r.palette_hash;
    k.source_width = static_cast<uint16_t>(s.rect.w);
    k.source_height = static_cast<uint16_t>(s.rect.h);
    k.offset_x = static_cast<uint16_t>(R.x * t);
    k.offset_y = static_cast<uint16_t>(R.y);
    k.width = static_cast<uint16_t>(R.w * t);
    k.height = static_cast<uint16_t>(R.h);
    k.kind = s.kind;
    k.mode = r.mode;
    k.semi_transparent = semi_name ? 1 : 0;
    if (r.mode != 2) {
        uint32_t lo = 0, hi = r.mode == 0 ? 15u : 255u;
        if (c.reduce_palette_range) {
            index_range(s, R, t, &lo, &hi);
            const uint32_t top = r.palette_count != 0 ? r.palette_count - 1u : 0u;
            lo = std::min(lo, top);
            hi = std::min(hi, top);
            k.palette_hash = duck_texture_hash_words_le(r.palette, palette_span(r.mode, r.palette_x, lo, hi));
        }
        k.palette_min = static_cast<uint8_t>(lo);
        k.palette_max = static_cast<uint8_t>(hi);
    }
    char name[192];
    if (!duck_texture_format_name(&k, name, sizeof name) || name[0] == '\0') return true;
    if (pack->dump_history->names.count(name) != 0) return true;
    return queue_dump(pack, name, make_image(s, r, R, t, c.dump_texture_force_alpha_channel, semi_name));
}

// Records one use of source over the absolute rectangle rect, see (3).
bool record_usage(DuckTexturePack* pack, const SourcePtr& source, const Rect& rect, const HdTextureDrawQuery& q,
                  bool semi)
{
    Source& s = *source;
    s.used = true;
    PaletteRecord rec{};
    rec.rect = Rect{rect.x - s.rect.x, rect.y - s.rect.y, rect.w, rect.h};
    rec.mode = q.format;
    rec.palette_x = q.clut_x;
    rec.palette_y = q.clut_y;
    rec.semi_transparent = semi;
    if (q.format < 2) {
        if ((q.clut_x & 0xFC0Fu) != 0 || q.clut_y > 511) return false;
        const uint32_t want = q.format == 0 ? 16u : 256u;
        rec.palette_count = static_cast<uint16_t>(std::min(want, 1024u - q.clut_x));
        std::copy_n(q.vram + uint32_t{q.clut_y} * 1024u + q.clut_x, rec.palette_count, rec.palette);
        rec.palette_hash = duck_texture_hash_words_le(rec.palette, rec.palette_count);
    }
    for (PaletteRecord& r : s.palette_records) {
        if (r.mode != rec.mode || r.palette_hash != rec.palette_hash ||
            std::memcmp(r.palette, rec.palette, sizeof r.palette) != 0 ||
            (rec.mode < 2 && (r.palette_x != rec.palette_x || r.palette_y != rec.palette_y)))
            continue;
        Rect grown = rec.rect;
        if (r.rect.w != 0 && r.rect.h != 0) {
            const uint32_t x0 = std::min(r.rect.x, rec.rect.x), y0 = std::min(r.rect.y, rec.rect.y);
            grown = Rect{x0, y0, std::max(r.rect.x + r.rect.w, rec.rect.x + rec.rect.w) - x0,
                         std::max(r.rect.y + r.rect.h, rec.rect.y + rec.rect.h) - y0};
        }
        const bool changed = grown.x != r.rect.x || grown.y != r.rect.y || grown.w != r.rect.w || grown.h != r.rect.h;
        const bool result = changed || (semi && !r.semi_transparent);
        r.rect = grown;
        if (semi) r.semi_transparent = true;
        if (result) s.dump_pending = true;
        return result;
    }
    if (pack->palette_record_count >= RECORD_BUDGET) {
        for (const SourcePtr& old : pack->sources) {
            if (pack->palette_record_count < RECORD_BUDGET) break;
            if (old->owner != pack || old->palette_records.empty()) continue;
            if (!finalize_source(pack, old, false)) return false;
        }
        if (pack->palette_record_count >= RECORD_BUDGET) {
            pack->last_error = "palette record budget exhausted";
            return false;
        }
    }
    s.palette_records.push_back(rec);
    pack->palette_record_count++;
    s.dump_pending = true;
    return true;
}

int dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery& q, bool semi, char* buf, size_t size)
{
    Rect D;
    if (!query_rect(&q, &D)) return 0;
    {
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        if (!pack->worker.worker_error.empty()) {
            put(buf, size, pack->worker.worker_error);
            return -1;
        }
    }
    for (const Upload& u : pack->uploads)
        if (intersects(u.rect, D)) u.source->used = true;
    if (q.format == 2 && !pack->config.dump_c16_textures) return 0;
    int result = 0;
    if (!pack->config.dump_texture_pages) {
        // record_usage may finalise other sources but never changes the upload list
        for (const Upload& u : pack->uploads) {
            const uint32_t x0 = std::max(u.rect.x, D.x), x1 = std::min(u.rect.x + u.rect.w, D.x + D.w);
            const uint32_t y0 = std::max(u.rect.y, D.y), y1 = std::min(u.rect.y + u.rect.h, D.y + D.h);
            if (x0 < x1 && y0 < y1 && record_usage(pack, u.source, Rect{x0, y0, x1 - x0, y1 - y0}, q, semi)) result = 1;
        }
    } else {
        const Rect P{q.page_x, q.page_y, q.format == 0 ? 64u : q.format == 1 ? 128u : 256u, 256};
        SourcePtr page;
        for (const PageSource& ps : pack->page_sources)
            if (ps.format == q.format && ps.source->rect.x == P.x && ps.source->rect.y == P.y &&
                (q.format == 2 || (ps.clut_x == q.clut_x && ps.clut_y == q.clut_y))) {
                page = ps.source;
                break;
            }
        if (!page) {
            page = capture_source(pack, P, q.vram, 1);
            if (page) pack->page_sources.push_back(PageSource{page, q.format, q.clut_x, q.clut_y});
        }
        if (page) result = record_usage(pack, page, D, q, semi) ? 1 : 0;
    }
    if (!pack->last_error.empty()) {
        put(buf, size, pack->last_error);
        return -1;
    }
    if ((++pack->dump_calls & 0xFFu) == 0 && now() >= pack->next_checkpoint) {
        if (duck_texture_pack_checkpoint_dumps(pack, buf, size) != 1) return -1;
        pack->next_checkpoint = now() + std::chrono::seconds(1);
    }
    return result;
}

std::string exception_text(const std::exception& e, const char* fallback)
{
    return e.what()[0] != '\0' && std::strcmp(e.what(), "std::bad_alloc") != 0 ? e.what() : fallback;
}

}  // namespace

namespace duckpack {

static DuckTestHooks s_hooks{};
DuckTestHooks* duck_test_hooks(void) { return &s_hooks; }

bool finalize_source(DuckTexturePack* pack, const SourcePtr& source, bool keep_records)
{
    if (source->owner != pack) return true;
    if (s_hooks.finalize != nullptr && !s_hooks.finalize(pack, source.get())) return false;
    for (const PaletteRecord& r : source->palette_records)
        if (!dump_record(pack, *source, r)) return false;
    source->dump_pending = false;
    if (!keep_records) {
        pack->palette_record_count -= source->palette_records.size();
        source->palette_records.clear();
    }
    return true;
}

}  // namespace duckpack

int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* buf, size_t size)
{
    if (pack == nullptr || query == nullptr) return -1;
    try {
        return dump_draw(pack, *query, semi_transparent != 0, buf, size);
    } catch (const std::exception& e) {
        put(buf, size, exception_text(e, "texture dump allocation failed"));
        return -1;
    }
}

int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* buf, size_t size)
{
    if (pack == nullptr) return -1;
    try {
        bool ok = true;
        for (const SourcePtr& s : pack->sources)
            if (s->dump_pending) ok = finalize_source(pack, s, true) && ok;
        if (ok) return 1;
        put(buf, size, pack->last_error);
        return -1;
    } catch (const std::exception& e) {
        put(buf, size, exception_text(e, "texture dump checkpoint allocation failed"));
        return -1;
    }
}

int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* buf, size_t size)
{
    if (pack == nullptr) return -1;
    try {
        bool ok = true;
        for (const SourcePtr& s : pack->sources) ok = finalize_source(pack, s, false) && ok;
        Worker& w = pack->worker;
        std::unique_lock<std::mutex> lock(w.mutex);
        w.cv.wait(lock, [&w] { return w.dump_queue.empty() && !w.busy; });
        if (!w.worker_error.empty()) {
            put(buf, size, w.worker_error);
            return -1;
        }
        if (ok) return 1;
        put(buf, size, pack->last_error);
        return -1;
    } catch (const std::exception& e) {
        put(buf, size, exception_text(e, "texture dump finalization allocation failed"));
        return -1;
    }
}

void duck_texture_pack_reset_dump(DuckTexturePack* pack)
{
    if (pack == nullptr) return;
    (void)duck_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->dump_history = std::make_shared<DumpHistory>();
    pack->last_error.clear();
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.worker_error.clear();
}
