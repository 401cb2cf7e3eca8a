// mod_runtime_disc.cpp - the virtual disc: the committed plan's guarded disc
// writes and overlays applied at every sector read, the data extents and the
// CD-DA tracks plug-ins append, and the effective disc path the host mounts.
//
// Design notes
//  (1) Two address spaces: disc_raw byte = LBA x 2352 + byte of the raw
//      sector; disc_user byte = LBA x 2048 + byte of the user data (Mode 1
//      raw 16..2063, Mode 2 Form 1 raw 24..2071). A pass maps its sector to
//      [lba x sector size, + the bytes of the buffer it covers), never to
//      lba x buffer length, so a short raw buffer still lands writes right.
//  (2) A sector is patched all or nothing: the passes run on a copy, and the
//      copy goes back only when every guard of every pass matched. A guard
//      that fails rejects the plan for the session (disc_plan_rejected) and
//      the sector stays as read.
//  (3) A sector without entries in the four indexes costs the index lookups
//      and nothing else; the copy is made only for a sector with entries.
//  (4) Appended extents and tracks point into resource bytes the committed
//      plan holds; sizes are checked in 64 bits in the n <= size - offset
//      form, so no product or sum wraps.
// Sections: state and indexes, sector patching, extents, CD-DA tracks, entry points.
#include "mods/mod_runtime_disc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disc/iso_reader.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

namespace VandroselV4 {

//---- state and indexes ------------------------------------------------------------------------------
static constexpr uint32_t DISC_RAW_BYTES = 2352;
static constexpr uint32_t DISC_USER_BYTES = 2048;
static constexpr uint32_t DISC_STORED_BYTES = 2336;       // an appended sector: subheader and data
static constexpr uint32_t DISC_FORM1_USER_AT = 24;        // Mode 2 Form 1 user data in a raw sector
static constexpr uint64_t DISC_EXTENT_LIMIT = 450000;     // start + count + 150 may reach this
static constexpr uint64_t DISC_TRACK_LIMIT = 449999;      // one sector less for audio tracks
static constexpr size_t DISC_MAX_TRACKS = 98;

static uint32_t sector_bytes(ModPatchTarget target)
{
    return target == ModPatchTarget::disc_raw ? DISC_RAW_BYTES : DISC_USER_BYTES;
}

void rebuild_disc_indexes(RuntimeMods& mods)
{
    mods.raw_write_index.clear();
    mods.user_write_index.clear();
    mods.raw_overlay_index.clear();
    mods.user_overlay_index.clear();
    for (size_t i = 0; i < mods.plan.writes.size(); ++i) {
        const ModResolution::Write& w = mods.plan.writes[i];
        if (w.target == ModPatchTarget::main_exe) continue;
        ModSectorIndex& index = w.target == ModPatchTarget::disc_raw ? mods.raw_write_index : mods.user_write_index;
        index[static_cast<uint32_t>(w.offset / sector_bytes(w.target))].push_back(i);
    }
    for (size_t i = 0; i < mods.plan.overlays.size(); ++i) {
        const ModResolution::Overlay& o = mods.plan.overlays[i];
        if (o.bytes.empty() || o.target == ModPatchTarget::main_exe) continue;
        ModSectorIndex& index = o.target == ModPatchTarget::disc_raw ? mods.raw_overlay_index : mods.user_overlay_index;
        const uint64_t size = sector_bytes(o.target);
        const uint64_t first = o.offset / size, last = (o.offset + o.bytes.size() - 1) / size;
        for (uint64_t lba = first; lba <= last && lba <= UINT32_MAX; ++lba) index[static_cast<uint32_t>(lba)].push_back(i);
    }
}

//---- sector patching --------------------------------------------------------------------------------
// One application of one target's writes and overlays to part of a buffer.
struct DiscPass {
    ModPatchTarget target;
    uint8_t* bytes;                       // the sector's first byte in the target space
    uint64_t pos, end;                    // target addresses the bytes cover, see (1)
    const std::vector<uint64_t>* writes;  // null when the sector has none
    const std::vector<uint64_t>* overlays;
};

static const std::vector<uint64_t>* index_entry(const ModSectorIndex& index, uint32_t lba)
{
    if (index.empty()) return nullptr;
    const auto it = index.find(lba);
    return it == index.end() ? nullptr : &it->second;
}

static DiscPass make_pass(const RuntimeMods& mods, ModPatchTarget target, uint32_t lba, uint8_t* bytes,
                          size_t length)
{
    const bool raw = target == ModPatchTarget::disc_raw;
    const uint64_t size = sector_bytes(target);
    DiscPass p{target, bytes, uint64_t(lba) * size, uint64_t(lba) * size + std::min<uint64_t>(length, size),
               index_entry(raw ? mods.raw_write_index : mods.user_write_index, lba),
               index_entry(raw ? mods.raw_overlay_index : mods.user_overlay_index, lba)};
    return p;
}

// The write's guard lies wholly inside the pass.
static bool write_in_pass(const ModResolution::Write& w, const DiscPass& p)
{
    return w.target == p.target && w.offset >= p.pos && w.offset <= p.end && w.expected.size() <= p.end - w.offset;
}

// Checks every guard of the pass, then applies its writes and its overlays
// in plan order. False (nothing applied) at the first guard that differs,
// with the differing byte's offset in the sector and its write.
static bool run_pass(const RuntimeMods& mods, const DiscPass& p, size_t* bad_at, const ModResolution::Write** which)
{
    if (p.writes != nullptr) {
        for (const uint64_t i : *p.writes) {
            const ModResolution::Write& w = mods.plan.writes[i];
            if (!write_in_pass(w, p)) continue;
            const uint8_t* at = p.bytes + (w.offset - p.pos);
            for (size_t k = 0; k < w.expected.size(); ++k)
                if (at[k] != w.expected[k]) {
                    *bad_at = static_cast<size_t>(w.offset - p.pos) + k;
                    *which = &w;
                    return false;
                }
        }
        for (const uint64_t i : *p.writes) {
            const ModResolution::Write& w = mods.plan.writes[i];
            if (!write_in_pass(w, p)) continue;
            uint8_t* at = p.bytes + (w.offset - p.pos);
            if (w.fields.empty()) {
                std::memcpy(at, w.replace.data(), std::min(w.replace.size(), w.expected.size()));
                continue;
            }
            for (const ModResolution::Write::Field& f : w.fields)   // inside the guard by construction
                if (f.offset <= w.expected.size() && f.bytes.size() <= w.expected.size() - f.offset)
                    std::memcpy(at + f.offset, f.bytes.data(), f.bytes.size());
        }
    }
    if (p.overlays != nullptr) {
        for (const uint64_t i : *p.overlays) {
            const ModResolution::Overlay& o = mods.plan.overlays[i];
            if (o.target != p.target) continue;
            const uint64_t from = std::max(p.pos, o.offset);
            const uint64_t to = std::min(p.end, o.offset + o.bytes.size());
            if (from >= to) continue;
            std::memcpy(p.bytes + (from - p.pos), o.bytes.data() + (from - o.offset), to - from);
        }
    }
    return true;
}

bool patch_committed_disc_sector(uint32_t lba, bool raw, uint8_t* buffer, size_t length)
{
    RuntimeMods& mods = state();
    if (!mods.initialized || mods.disc_plan_rejected || buffer == nullptr || length == 0) return false;

    // Which passes run. Form 1 of a whole enough raw sector adds the user pass.
    DiscPass passes[2];
    int count = 0;
    uint8_t scratch[DISC_RAW_BYTES];
    const size_t copy = std::min<size_t>(length, DISC_RAW_BYTES);
    if (raw) {
        passes[count++] = make_pass(mods, ModPatchTarget::disc_raw, lba, scratch, copy);
        if (length > 2071 && buffer[15] == 2 && (buffer[18] & 0x20) == 0)
            passes[count++] = make_pass(mods, ModPatchTarget::disc_user, lba, scratch + DISC_FORM1_USER_AT,
                                        DISC_USER_BYTES);
    } else {
        passes[count++] = make_pass(mods, ModPatchTarget::disc_user, lba, scratch, std::min<size_t>(length, DISC_USER_BYTES));
    }
    bool any = false;
    for (int i = 0; i < count; ++i) any = any || passes[i].writes != nullptr || passes[i].overlays != nullptr;
    if (!any) return true;   // (3)

    // (2): on a copy, so a guard failing in a later pass leaves the sector as read.
    std::memcpy(scratch, buffer, raw ? copy : std::min<size_t>(length, DISC_USER_BYTES));
    for (int i = 0; i < count; ++i) {
        size_t bad_at = 0;
        const ModResolution::Write* which = nullptr;
        if (!run_pass(mods, passes[i], &bad_at, &which)) {
            std::fprintf(stderr,
                         "vandrosel: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                         "overlay disabled)\n",
                         mods.plan.fingerprint.c_str(), lba, bad_at);
            mods.disc_plan_rejected = true;
            tell_plan_rejected(mods, which->package_id, true);
            return false;
        }
    }
    std::memcpy(buffer, scratch, raw ? copy : std::min<size_t>(length, DISC_USER_BYTES));
    return true;
}

//---- extents ----------------------------------------------------------------------------------------
// The current plug-in's loaded bytes of the resource with that id, through
// the plug-in services' own look-up.
static bool current_resource_bytes(const char* resource, const uint8_t** data, uint64_t* size)
{
    size_t n = 0;
    if (psx_mod_current_resource_bytes(resource, data, &n) == 0) return false;
    *size = n;
    return true;
}

static bool in_activation(const RuntimeMods& mods) { return mods.activating_plugins && mods.current_plugin != nullptr; }

// The image the appended data follows: the derived disc, else the player's.
static bool open_effective_image(const RuntimeMods& mods, PS1::ISOReader& reader)
{
    const std::filesystem::path& p = mods.effective_disc_path.empty() ? mods.disc_path : mods.effective_disc_path;
    return !p.empty() && reader.Open(p.string());
}

static uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

}  // namespace VandroselV4

using namespace VandroselV4;

extern "C" int psx_mod_append_disc_extent(const char* resource, uint64_t offset, uint32_t count, uint32_t* out_lba)
{
    if (out_lba == nullptr) return 0;
    *out_lba = 0;
    RuntimeMods& mods = state();
    if (!in_activation(mods) || count == 0 || resource == nullptr || resource[0] == '\0') return 0;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!current_resource_bytes(resource, &data, &size)) return 0;
    const uint64_t need = uint64_t(count) * DISC_STORED_BYTES;   // (4)
    if (size < offset || size - offset < need) return 0;

    uint64_t start = 0;
    if (mods.disc_extents.empty()) {
        PS1::ISOReader reader;
        if (!open_effective_image(mods, reader)) return 0;
        if (reader.TrackCount() > DISC_MAX_TRACKS || reader.GetSectorCount() == 0) return 0;
        start = reader.GetSectorCount();
    } else {
        const ModDiscExtent& last = mods.disc_extents.back();
        start = uint64_t(last.start) + last.count;
    }
    if (start + count + 150 > DISC_EXTENT_LIMIT) return 0;
    const uint8_t* sectors = data + offset;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = sectors + uint64_t(i) * DISC_STORED_BYTES;
        if (std::memcmp(s, s + 4, 4) != 0) return 0;   // the two subheader copies
    }
    if (mods.disc_extents.empty()) mods.disc_extent_start = static_cast<uint32_t>(start);
    mods.disc_extents.push_back(ModDiscExtent{static_cast<uint32_t>(start), count, sectors});
    *out_lba = static_cast<uint32_t>(start);
    return 1;
}

uint32_t mod_runtime_disc_extent_start(void)
{
    const RuntimeMods& mods = state();
    return mods.disc_patches_enabled && !mods.disc_extents.empty() ? mods.disc_extent_start : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t base_count)
{
    const RuntimeMods& mods = state();
    if (!mods.disc_patches_enabled || mods.disc_extents.empty() || mods.disc_extent_start == 0) return base_count;
    const ModDiscExtent& last = mods.disc_extents.back();
    return std::max(base_count, last.start + last.count);
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* dst, uint32_t len)
{
    const RuntimeMods& mods = state();
    if (dst == nullptr || len < (raw ? DISC_RAW_BYTES : DISC_USER_BYTES)) return 0;
    if (!mods.disc_patches_enabled || mods.disc_extents.empty() || mods.disc_extent_start == 0) return 0;
    if (lba < mods.disc_extent_start) return 0;
    for (const ModDiscExtent& e : mods.disc_extents) {
        if (lba < e.start || lba - e.start >= e.count) continue;
        const uint8_t* s = e.sectors + uint64_t(lba - e.start) * DISC_STORED_BYTES;
        if (!raw) {
            std::memcpy(dst, s + 8, DISC_USER_BYTES);
            return 1;
        }
        dst[0] = 0x00;
        std::memset(dst + 1, 0xFF, 10);
        dst[11] = 0x00;
        const uint32_t a = lba + 150;
        dst[12] = bcd(a / 4500);
        dst[13] = bcd((a / 75) % 60);
        dst[14] = bcd(a % 75);
        dst[15] = 2;
        std::memcpy(dst + 16, s, DISC_STORED_BYTES);
        return 1;
    }
    return 0;
}

//---- CD-DA tracks -----------------------------------------------------------------------------------
// One more audio track after the last; false outside activation, for no
// sectors, a full list or a track ending past LBA 449,849.
static bool append_audio_track(RuntimeMods& mods, uint32_t count, uint32_t source, const uint8_t* data,
                               uint32_t* out_start)
{
    if (!in_activation(mods) || count == 0 || mods.cdda_tracks.size() >= DISC_MAX_TRACKS) return false;
    const uint64_t start =
        mods.cdda_tracks.empty() ? 150 : uint64_t(mods.cdda_tracks.back().start) + mods.cdda_tracks.back().count;
    if (start + count + 150 > DISC_TRACK_LIMIT) return false;
    mods.cdda_tracks.push_back(ModCddaTrack{static_cast<uint32_t>(start), count, source, data});
    *out_start = static_cast<uint32_t>(start);
    return true;
}

// One spec; false leaves the caller to cut the list back.
static bool append_spec(RuntimeMods& mods, const ModCddaTrackSpec& spec, uint32_t* out_start, uint32_t* out_count)
{
    if (spec.resource != nullptr) {
        if (spec.image_track != 0 || spec.sectors == 0 || spec.resource[0] == '\0') return false;
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        if (!current_resource_bytes(spec.resource, &data, &size)) return false;
        if (size < spec.offset || size - spec.offset < uint64_t(spec.sectors) * DISC_RAW_BYTES) return false;   // (4)
        if (!append_audio_track(mods, spec.sectors, 0, data + spec.offset, out_start)) return false;
        *out_count = spec.sectors;
        return true;
    }
    if (spec.offset != 0 || spec.sectors != 0) return false;
    PS1::ISOReader reader;
    if (!open_effective_image(mods, reader)) return false;
    const int n = static_cast<int>(spec.image_track), tracks = static_cast<int>(reader.TrackCount());
    if (n < 1 || n > tracks || !reader.TrackIsAudio(n)) return false;
    const uint32_t start = reader.TrackStartLBA(n);
    const uint32_t end = n < tracks ? reader.TrackPregapLBA(n + 1) : reader.GetSectorCount();
    if (end <= start) return false;
    if (!append_audio_track(mods, end - start, start, nullptr, out_start)) return false;
    *out_count = end - start;
    return true;
}

extern "C" int psx_mod_append_cdda_tracks(const ModCddaTrackSpec* specs, uint32_t count, uint32_t* out_starts,
                                          uint32_t* out_counts)
{
    if (count < 1 || count > DISC_MAX_TRACKS || out_starts == nullptr || out_counts == nullptr) return 0;
    std::memset(out_starts, 0, count * sizeof *out_starts);
    std::memset(out_counts, 0, count * sizeof *out_counts);
    RuntimeMods& mods = state();
    if (!in_activation(mods) || specs == nullptr || mods.cdda_tracks.size() + count > DISC_MAX_TRACKS) return 0;
    const size_t before = mods.cdda_tracks.size();
    for (uint32_t i = 0; i < count; ++i) {
        if (!append_spec(mods, specs[i], &out_starts[i], &out_counts[i])) {
            mods.cdda_tracks.resize(before);
            std::memset(out_starts, 0, count * sizeof *out_starts);
            std::memset(out_counts, 0, count * sizeof *out_counts);
            return 0;
        }
    }
    return 1;
}

int mod_runtime_cdda_track_count(void)
{
    const RuntimeMods& mods = state();
    if (!mods.disc_patches_enabled || mods.cdda_tracks.empty()) return 0;
    return 1 + static_cast<int>(mods.cdda_tracks.size());
}

uint32_t mod_runtime_cdda_track_start(int index)
{
    const RuntimeMods& mods = state();
    if (mod_runtime_cdda_track_count() == 0 || index < 0) return 0;
    if (index == 0) return mods.cdda_tracks.back().start + mods.cdda_tracks.back().count;
    if (index == 1) return 0;
    const size_t k = static_cast<size_t>(index) - 2;
    return k < mods.cdda_tracks.size() ? mods.cdda_tracks[k].start : 0;
}

int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* dst, uint32_t len, uint32_t* out_image_lba)
{
    if (dst == nullptr || out_image_lba == nullptr || len < DISC_RAW_BYTES) return 0;
    if (mod_runtime_cdda_track_count() == 0) return 0;
    for (const ModCddaTrack& t : state().cdda_tracks) {
        if (lba < t.start || lba - t.start >= t.count) continue;
        if (t.data != nullptr) {
            std::memcpy(dst, t.data + uint64_t(lba - t.start) * DISC_RAW_BYTES, DISC_RAW_BYTES);
            return 1;
        }
        *out_image_lba = lba - t.start + t.source;
        return 2;
    }
    return 0;
}

//---- entry points -----------------------------------------------------------------------------------
int mod_runtime_patch_disc_sector(int lba, int raw, uint8_t* buf, int len)
{
    if (!state().disc_patches_enabled || lba < 0 || len <= 0) return 0;
    return patch_committed_disc_sector(static_cast<uint32_t>(lba), raw != 0, buf, static_cast<size_t>(len)) ? 1 : 0;
}

void mod_runtime_enable_disc_patches(void) { state().disc_patches_enabled = true; }

const std::filesystem::path& VandroselV4::mod_runtime_effective_disc_path(void)
{
    return state().effective_disc_path;
}
