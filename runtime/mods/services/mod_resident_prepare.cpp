// mod_resident_prepare.cpp - psx_resident_prepare: a plug-in's request for a
// resident pack, taken from the on-disk cache when a valid cache file for its
// key exists and the files still lie where they did, else built from the
// mounted disc (as the running game sees it), published to the cache and the
// older cache files of its format pruned. Also psx_resident_emit, through
// which a derive callback adds blobs, and the status records the
// diagnostics list.
//
// Design notes
//  (1) The cache key is the SHA-256 of "PSXRES01", the committed plan's
//      fingerprint, the title, the format, "<strict>/<max_file_bytes>" (0
//      stays "0") and each file's path, expected size and expected digest,
//      each input followed by one zero byte. Its first 16 bytes name the
//      cache file; all 32 stand in its header.
//  (2) One status record per title and format lives for the run. A prepare
//      frees the record's earlier pack before anything else, so a failed
//      prepare leaves the pair without a pack (plug-ins are told to drop old
//      pointers before preparing again).
//  (3) The cache folder is PSX_RESIDENT_CACHE/<title> when that is set, else
//      <local application data>/<title>/seamless; without either the pack is
//      kept in memory only.
//  (4) Nothing thrown inside ever leaves the plain entry points.
// Runs on the caller's thread (the emulation thread); takes no lock and must
// not run beside itself or the diagnostics readers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "disc/psx_sha256.h"
#include "mods/mod_resident.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_disc.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

namespace fs = std::filesystem;
using namespace VandroselV4;
using resident::StatusRec;

namespace {

constexpr uint32_t kDefaultMaxFileBytes = 737280000;   // 360,000 sectors of 2048 bytes
constexpr uint32_t kDefaultKeep = 3;

std::vector<std::unique_ptr<StatusRec>>& records()
{
    static std::vector<std::unique_ptr<StatusRec>> list;   // see (2)
    return list;
}

//---- checking a pack description (PSXResidentSpec) -------------------------------------------------
bool valid_format(const char* s)
{
    for (; *s != '\0'; s++) {
        const char c = *s;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool valid_spec(const PSXResidentSpec* spec)
{
    if (spec == nullptr || spec->struct_size < 72) return false;
    if (spec->title == nullptr || spec->title[0] == '\0' || spec->format == nullptr || spec->format[0] == '\0')
        return false;
    if (spec->files == nullptr || spec->file_count < 1 || spec->strict > 1) return false;
    if (!valid_format(spec->format) || std::strpbrk(spec->title, "./:\\") != nullptr) return false;
    for (uint32_t i = 0; i < spec->file_count; i++) {
        const PSXResidentFile& f = spec->files[i];
        if (f.path == nullptr || f.path[0] == '\0') return false;
        if (f.sha256 != nullptr && std::strlen(f.sha256) != 64) return false;
    }
    return true;
}

std::string hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) out += digits[bytes[i] >> 4], out += digits[bytes[i] & 15];
    return out;
}

PSXResidentDigest cache_key(const PSXResidentSpec& spec, const std::string& fingerprint)
{
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    auto feed = [&](const std::string& s) { psx_sha256_update(&ctx, s.c_str(), s.size() + 1); };   // see (1)
    feed("PSXRES01");
    feed(fingerprint);
    feed(spec.title);
    feed(spec.format);
    feed(std::to_string(spec.strict) + "/" + std::to_string(spec.max_file_bytes));
    for (uint32_t i = 0; i < spec.file_count; i++) {
        const PSXResidentFile& f = spec.files[i];
        feed(f.path);
        feed(std::to_string(f.size));
        feed(f.sha256 != nullptr ? f.sha256 : "");
    }
    PSXResidentDigest key{};
    psx_sha256_final(&ctx, key.data());
    return key;
}

//---- the cache folder, see (3) ---------------------------------------------------------------------------
const char* env_value(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// The per-user folder for local application data: LOCALAPPDATA, else
// XDG_CACHE_HOME, else $HOME/.cache; empty when none is known.
fs::path resident_local_app_data()
{
    if (const char* v = env_value("LOCALAPPDATA")) return fs::u8path(v);
    if (const char* v = env_value("XDG_CACHE_HOME")) return fs::u8path(v);
    if (const char* v = env_value("HOME")) return fs::u8path(v) / ".cache";
    return {};
}

fs::path cache_file(const PSXResidentSpec& spec, const PSXResidentDigest& key)
{
    fs::path dir;
    if (const char* root = env_value("PSX_RESIDENT_CACHE")) {
        dir = fs::u8path(root) / fs::u8path(spec.title);
    } else {
        const fs::path base = resident_local_app_data();
        if (base.empty()) throw std::runtime_error("no cache directory");
        dir = base / fs::u8path(spec.title) / "seamless";
    }
    return dir / fs::u8path(std::string(spec.format) + "-" + hex(key.data(), 16) + ".pack");
}

//---- build ----------------------------------------------------------------------------------------------
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& spec, std::string& error)
{
    auto pack = std::make_unique<PSXResidentPack>();
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = spec.file_count;
    const uint32_t limit = spec.max_file_bytes != 0 ? spec.max_file_bytes : kDefaultMaxFileBytes;
    for (uint32_t i = 0; i < spec.file_count; i++) {
        const PSXResidentFile& want = spec.files[i];
        std::vector<uint8_t> bytes;
        uint32_t lba = 0, size = 0;
        if (!mod_runtime_read_disc_file_sectors(want.path, limit, bytes, lba, size, &error)) return nullptr;
        uint32_t stock = 0;
        if (want.sha256 != nullptr && (want.size == 0 || want.size == size)) {
            const PSXResidentDigest d = resident::sha(bytes.data(), bytes.size());
            stock = hex(d.data(), d.size()) == want.sha256 ? 1 : 0;   // upper-case digits never match
        }
        if (stock == 0 && spec.strict == 1 && want.sha256 != nullptr) {
            error = std::string(want.path) + ": differs from the original disc";
            return nullptr;
        }
        const uint32_t padded = static_cast<uint32_t>(bytes.size());
        const uint32_t blob = resident::add_blob(sink, bytes.data(), padded);
        pack->files.push_back(PSXResidentPack::FileRec{lba, size, padded, stock, blob});
        if (spec.derive == nullptr) continue;
        // derive reads the file's own buffer (the same bytes as the stored
        // blob): its emits grow the data area and may move the stored copy.
        const size_t before = pack->derived.size();
        if (spec.derive(&sink, i, bytes.data(), padded, stock, spec.user) == 0) {
            error = !sink.error.empty() ? sink.error : std::string(want.path) + ": derive failed";
            return nullptr;
        }
        for (size_t k = before; k < pack->derived.size(); k++) {
            if (pack->derived[k].file != i) {
                error = std::string(want.path) + ": derived blob names another file";
                return nullptr;
            }
        }
    }
    resident::index_lba(*pack);
    return pack;
}

// Removes the cache files of the format beyond the `keep` newest others.
void prune(const fs::path& path, const std::string& format, uint32_t keep)
{
    const std::string prefix = format + "-";
    std::vector<std::pair<fs::file_time_type, fs::path>> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p == path || p.extension() != ".pack") continue;
        if (resident::utf8(p.filename()).compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code tec;
        fs::file_time_type t = fs::last_write_time(p, tec);
        if (tec) t = fs::file_time_type::min();   // unreadable: counts as oldest
        candidates.emplace_back(t, p);
    }
    if (candidates.size() <= keep) return;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keep; i < candidates.size(); i++) fs::remove(candidates[i].second, ec);
}

bool extents_match(const PSXResidentSpec& spec, const PSXResidentPack& pack)
{
    for (uint32_t i = 0; i < spec.file_count; i++) {
        uint32_t lba = 0, size = 0;
        if (psx_mod_disc_file_extent(spec.files[i].path, &lba, &size) != 1) return false;
        if (lba != pack.files[i].lba || size != pack.files[i].size) return false;
    }
    return true;
}

// Loads the pack from its verified cache file or builds it and publishes it to the cache; throws for
// a failure to build, leaving the pack in `out`.
void prepare_pack(const PSXResidentSpec& spec, StatusRec& rec, std::unique_ptr<PSXResidentPack>& out)
{
    const std::string& fingerprint = mod_runtime_fingerprint();
    const PSXResidentDigest key = cache_key(spec, fingerprint);
    auto build_or_throw = [&] {
        auto pack = build(spec, rec.error);
        if (pack == nullptr) throw std::runtime_error(rec.error);
        return pack;
    };
    std::string cache_error;
    if (fingerprint.empty()) {
        out = build_or_throw();
        rec.state = "prepared (uncached: no mod plan)";
        psx_mod_counter_add("resident.prepared", 1);
        return;
    }
    fs::path path;
    try {
        path = cache_file(spec, key);
        rec.path = resident::utf8(path);
    } catch (const std::exception& e) {
        cache_error = e.what();
    }
    if (!cache_error.empty()) {
        out = build_or_throw();
    } else {
        auto loaded = resident::load(path, key, spec.file_count);
        if (loaded != nullptr && extents_match(spec, *loaded)) {
            std::error_code ec;
            fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
            try {
                prune(path, spec.format, spec.keep != 0 ? spec.keep : kDefaultKeep);
            } catch (const std::exception&) {
            }
            out = std::move(loaded);
            rec.state = "verified";
            psx_mod_counter_add("resident.verified", 1);
            return;
        }
        loaded.reset();
        std::error_code ec;
        const fs::file_status st = fs::status(path, ec);
        if (!ec && st.type() != fs::file_type::not_found) psx_mod_counter_add("resident.cache_rejected", 1);
        out = build_or_throw();
        try {
            resident::publish(path, *out, key);
            prune(path, spec.format, spec.keep != 0 ? spec.keep : kDefaultKeep);
        } catch (const std::exception& e) {
            cache_error = e.what();
        }
    }
    if (!cache_error.empty()) {
        rec.state = "prepared (memory only: " + cache_error + ")";
        psx_mod_counter_add("resident.cache_write_failed", 1);
    } else {
        rec.state = "prepared";
    }
    psx_mod_counter_add("resident.prepared", 1);
}

}  // namespace

namespace VandroselV4::resident {
const std::vector<std::unique_ptr<StatusRec>>& status_records() { return records(); }
}  // namespace VandroselV4::resident

//---- the plain entry points, see (4) ----------------------------------------------------------------
PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec)
{
    if (!valid_spec(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    try {
        StatusRec* rec = nullptr;
        for (auto& r : records())
            if (r->title == spec->title && r->format == spec->format) rec = r.get();
        if (rec == nullptr) {
            records().push_back(std::make_unique<StatusRec>());
            rec = records().back().get();
            rec->title = spec->title;
            rec->format = spec->format;
        }
        rec->pack.reset();   // see (2)
        rec->error.clear();
        rec->path.clear();
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<PSXResidentPack> pack;
        try {
            prepare_pack(*spec, *rec, pack);
        } catch (const std::exception& e) {
            pack.reset();
            rec->state = "failed";
            if (rec->error.empty()) rec->error = e.what();
            psx_mod_counter_add("resident.prepare_failed", 1);
        }
        rec->pack = std::move(pack);
        rec->ms = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count() /
                  1000000.0;
        return rec->pack.get();
    } catch (...) {
        return nullptr;   // out of memory for the record itself
    }
}

int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const uint8_t* tag, const uint8_t* data,
                      uint32_t length)
{
    if (sink == nullptr || sink->pack == nullptr || file >= sink->file_count || (data == nullptr && length != 0))
        return 0;
    try {
        const uint32_t blob = resident::add_blob(*sink, data, length);
        PSXResidentPack::DerivedRec d;
        d.file = file;
        d.kind = kind;
        if (tag != nullptr) std::memcpy(d.tag, tag, sizeof d.tag);
        d.blob = blob;
        sink->pack->derived.push_back(d);
        return 1;
    } catch (const std::exception& e) {
        sink->error = e.what();
        return 0;
    }
}
