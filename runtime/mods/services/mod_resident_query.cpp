// mod_resident_query.cpp - what plug-ins read of a prepared resident pack
// (its files, derived blobs and the bytes behind a run of sectors), a check
// of guest memory against a SHA-256, the ring of resident read events, and
// the two JSON texts the debug server returns for packs and events.
//
// Design notes
//  (1) Every query takes the pointer prepare returned and answers 0 or null
//      for a null pack; returned pointers point into the pack's data area.
//  (2) A sector lookup considers only the last file starting at or before the
//      sector (by_lba's upper bound minus one), even when an earlier file
//      also spans it; by_lba is stable, so the answer is the same every run.
//  (3) The event ring is static storage written with plain stores: recording
//      allocates nothing, locks nothing and formats nothing, so it can sit on
//      the path that serves every guest CD read. It keeps op pointers.
//  (4) The JSON texts are built whole and copied, with their zero byte, only
//      when shorter than the caller's capacity; otherwise the buffer stays
//      untouched and the caller retries with a larger one.
// Emulation thread, as prepare; the queries may run on any thread while
// nobody prepares that title and format again.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "disc/psx_sha256.h"
#include "mods/mod_resident.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_mod_api.h"

using namespace VandroselV4;

//---- state ------------------------------------------------------------------------------------
static constexpr uint32_t EVENT_SLOTS = 8192;

struct ResidentEvent {
    uint64_t seq, frame, cycle;
    const char* op;     // kept, not copied, see (3)
    int32_t file;
    uint32_t lba, bytes, served;
};
static ResidentEvent g_events[EVENT_SLOTS];
static uint64_t g_event_total;   // every event ever recorded; event n lives in slot n % EVENT_SLOTS

//---- pack queries, see (1) ------------------------------------------------------------------------
uint32_t psx_resident_file_count(const PSXResidentPack* pack)
{
    return pack != nullptr ? static_cast<uint32_t>(pack->files.size()) : 0;
}

static const PSXResidentPack::FileRec* file_rec(const PSXResidentPack* pack, uint32_t index)
{
    return pack != nullptr && index < pack->files.size() ? &pack->files[index] : nullptr;
}

const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* padded_size)
{
    const PSXResidentPack::FileRec* f = file_rec(pack, index);
    if (f == nullptr) return nullptr;
    if (size != nullptr) *size = f->size;
    if (padded_size != nullptr) *padded_size = f->padded_size;
    return pack->data.data() + pack->blobs[f->blob].offset;
}

uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index)
{
    const PSXResidentPack::FileRec* f = file_rec(pack, index);
    return f != nullptr ? f->lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index)
{
    const PSXResidentPack::FileRec* f = file_rec(pack, index);
    return f != nullptr ? f->stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* pack) { return pack != nullptr ? pack->modified : 0; }

const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t bytes, uint32_t* file_index)
{
    if (pack == nullptr || pack->by_lba.empty()) return nullptr;
    const auto it = std::upper_bound(pack->by_lba.begin(), pack->by_lba.end(), lba,
                                     [&](uint32_t sector, uint32_t i) { return sector < pack->files[i].lba; });
    if (it == pack->by_lba.begin()) return nullptr;
    const uint32_t index = *(it - 1);   // only this file, see (2)
    const PSXResidentPack::FileRec& f = pack->files[index];
    const uint64_t offset = static_cast<uint64_t>(lba - f.lba) * 2048;
    if (offset > f.padded_size || f.padded_size - offset < bytes) return nullptr;
    if (file_index != nullptr) *file_index = index;
    return pack->data.data() + pack->blobs[f.blob].offset + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* pack)
{
    return pack != nullptr ? static_cast<uint32_t>(pack->derived.size()) : 0;
}

const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    uint8_t tag[16], uint32_t* blob_size)
{
    if (pack == nullptr || index >= pack->derived.size()) return nullptr;
    const PSXResidentPack::DerivedRec& d = pack->derived[index];
    const PSXResidentPack::Blob& b = pack->blobs[d.blob];
    if (file != nullptr) *file = d.file;
    if (kind != nullptr) *kind = d.kind;
    if (tag != nullptr) std::memcpy(tag, d.tag, sizeof d.tag);
    if (blob_size != nullptr) *blob_size = b.size;
    return pack->data.data() + b.offset;
}

//---- guest memory against a digest ----------------------------------------------------------------
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* expected)
{
    if (ranges == nullptr || count == 0 || expected == nullptr) return 0;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t piece[256];
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t start = ranges[r].start, end = ranges[r].end;
        if (end < start) return 0;
        for (uint32_t a = start; a < end;) {
            const uint32_t n = std::min<uint32_t>(end - a, sizeof piece);
            for (uint32_t i = 0; i < n; i++) piece[i] = static_cast<uint8_t>(psx_mod_read_byte(a + i));
            psx_sha256_update(&ctx, piece, n);
            a += n;
        }
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    char hex[65];
    for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::strcmp(hex, expected) == 0 ? 1 : 0;   // upper-case digits never match
}

//---- the event ring, see (3) ----------------------------------------------------------------------
uint32_t psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served)
{
    const uint64_t n = g_event_total++;
    ResidentEvent& e = g_events[n % EVENT_SLOTS];
    e.seq = n;
    e.frame = s_frame_count;
    e.cycle = psx_get_cycle_count();
    e.op = op != nullptr && op[0] != '\0' ? op : "?";
    e.file = file;
    e.lba = lba;
    e.bytes = bytes;
    e.served = served != 0 ? 1 : 0;
    return served;
}

//---- the JSON texts, see (4) ----------------------------------------------------------------------
static void json_string(std::string& out, const std::string& value)
{
    out += '"';
    for (const unsigned char c : value) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c < 32) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else out += static_cast<char>(c);
    }
    out += '"';
}

static int copy_out(const std::string& text, char* buffer, uint32_t capacity)
{
    if (buffer == nullptr || text.size() >= capacity) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

int psx_resident_status_json(char* buffer, uint32_t capacity)
{
    std::string out = "[";
    bool first = true;
    for (const auto& r : resident::status_records()) {
        if (!first) out += ',';
        first = false;
        out += "{\"title\":", json_string(out, r->title);
        out += ",\"format\":", json_string(out, r->format);
        out += ",\"state\":", json_string(out, r->state);
        out += ",\"error\":", json_string(out, r->error);
        out += ",\"path\":", json_string(out, r->path);
        const PSXResidentPack* p = r->pack.get();
        char nums[192];
        std::snprintf(nums, sizeof nums,
                      ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%" PRIu64 ",\"ms\":%.1f}",
                      p ? static_cast<unsigned>(p->files.size()) : 0u, p ? p->modified : 0u,
                      p ? static_cast<unsigned>(p->derived.size()) : 0u,
                      p ? static_cast<unsigned>(p->blobs.size()) : 0u,
                      p ? static_cast<uint64_t>(p->data.size()) : uint64_t{0}, r->ms);
        out += nums;
    }
    out += ']';
    return copy_out(out, buffer, capacity);
}

int psx_resident_events_json(char* buffer, uint32_t capacity, uint64_t first_frame, uint64_t last_frame,
                             uint32_t most)
{
    // Newest first over the ring, then written oldest first.
    const uint64_t span = std::min<uint64_t>(g_event_total, EVENT_SLOTS);
    std::vector<const ResidentEvent*> kept;
    for (uint64_t k = 0; k < span && kept.size() < most; k++) {
        const ResidentEvent& e = g_events[(g_event_total - 1 - k) % EVENT_SLOTS];
        if (e.frame >= first_frame && e.frame <= last_frame) kept.push_back(&e);
    }
    char line[160];
    std::snprintf(line, sizeof line, "{\"total\":%" PRIu64 ",\"capacity\":%u,\"entries\":[", g_event_total,
                  EVENT_SLOTS);
    std::string out = line;
    for (size_t i = kept.size(); i-- > 0;) {
        const ResidentEvent& e = *kept[i];
        std::snprintf(line, sizeof line, "{\"seq\":%" PRIu64 ",\"frame\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"op\":",
                      e.seq, e.frame, e.cycle);
        out += line;
        json_string(out, e.op);
        std::snprintf(line, sizeof line, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}", e.file, e.lba,
                      e.bytes, e.served);
        out += line;
        if (i != 0) out += ',';
    }
    out += "]}";
    return copy_out(out, buffer, capacity);
}
