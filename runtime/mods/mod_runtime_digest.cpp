// mod_runtime_digest.cpp - image digests (the identity of a disc or
// executable image, digests of stock ranges under overlays) and the derived
// disc: the image a legacy package's VCDIFF delta makes from the player's
// image, built once per plan fingerprint by the trusted xdelta3 decoder and
// kept in the cache folder of the mods root.
//
// Runs on the thread that commits a plan; shares nothing with other threads
// but the cache folder.
//
// Design notes
//  (1) Digests are 64 lower-case hex digits. A CHD image is hashed over its
//      decoded raw sectors, any other image over the bytes of its data file.
//  (2) A user-data range of a 2352-byte image is read sector by sector at
//      the user data of each sector's mode (+16 for Mode 1, +24 for Mode 2).
//  (3) The decoder runs from an argument vector (no shell, no quoting), with
//      /dev/null for input and the caller's streams for output, for at most
//      s_decoder_timeout_ms; then its whole process group is killed. No
//      file it writes may grow past the declared output size (a limit the
//      system enforces on the child's writes), so a small delta that
//      expands without end cannot fill the disk the cards and saves share.
//      When the decoder fails with its output at that bound, the message
//      says it was stopped there. While it runs, the commit's progress is
//      asked every DECODER_POLL_MS whether to go on; a stop kills the group
//      the same way and removes the temporary.
//  (4) Cache: "<fingerprint>.bin" is published by an atomic rename only once
//      its size and digest are right, and "<fingerprint>.bin.ok" then
//      records its size, modification time and digest. The image is taken
//      without hashing only while the stamp still matches size and time; any
//      other image of the right size is hashed again and rebuilt when wrong.
//  (5) The delta must lie inside its package folder, links resolved, when
//      it is hashed and handed to the decoder.
//  (7) Every file read here (images, cue sheets, stamps) and the image
//      handed to the decoder must be a regular file: each is opened without
//      waiting (plat_open_regular_read), so a FIFO in its place is refused
//      at once with the reason instead of keeping the commit waiting for a
//      writer that never comes.
//  (6) A build writes "<fingerprint>.tmp.<pid>" under a mark beside it,
//      "<fingerprint>.tmp.<pid>.mark" (plat_mark_take: held while the build
//      runs, left behind when its program is killed), taken before the
//      temporary exists and let go after it is gone; the decoder ends with
//      the program (a bounded child). A start removes every temporary of
//      the cache whose mark no running program holds, holding that mark
//      while it removes: a build that begins meanwhile under the same name
//      finds the mark held and waits for it rather than losing its file.
// Sections: helpers, image digests, stock ranges, derived disc, leftovers.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "disc/psx_sha256.h"
#include "mods/mod_runtime_disc.h"
#include "platform/plat_fs.h"
#include "platform/plat_process.h"
#include "platform/plat_time.h"
#include "psx_launch_timing.h"
#include "psx_mods.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

//---- helpers ----------------------------------------------------------------------------------------
static int64_t s_decoder_timeout_ms = 600000;   // (3); tests shorten it
static constexpr int64_t DECODER_POLL_MS = 100;   // between the questions of (3)
static const char DECODER_LABEL[] = "Building the modified disc\u2026";

void mod_runtime_set_decoder_timeout_ms(int64_t timeout_ms) { s_decoder_timeout_ms = timeout_ms; }

static bool fail(std::string* error, const std::string& message)
{
    if (error != nullptr) *error = message;
    return false;
}

static std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

static bool is_chd(const fs::path& p) { return lower(p.extension().string()) == ".chd"; }

static std::string hex_digest(const uint8_t d[32])
{
    static const char* digits = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = digits[d[i] >> 4];
        out[2 * i + 1] = digits[d[i] & 15];
    }
    return out;
}

//---- image digests ----------------------------------------------------------------------------------
bool sha256_file(const fs::path& path, std::string& digest, std::string* error)
{
    digest.clear();
    if (path.empty()) return true;
    const DiscPathResolution r = resolve_disc_path(path);
    uint8_t d[32];
    if (is_chd(r.mount_path)) {
        PS1::ISOReader reader;
        if (!reader.Open(r.mount_path.string())) return fail(error, "cannot decode image fingerprint: " + r.mount_path.string());
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        uint8_t sector[2352];
        const uint32_t count = reader.GetSectorCount();
        for (uint32_t lba = 0; lba < count; ++lba) {
            if (!reader.ReadRawSector(lba, sector))
                return fail(error, "cannot finish decoding image fingerprint: " + r.mount_path.string());
            psx_sha256_update(&ctx, sector, sizeof sector);
        }
        psx_sha256_final(&ctx, d);
    } else {
        const fs::path& data = r.data_path.empty() ? r.mount_path : r.data_path;
        std::string why;
        const PsxFileHashResult h = psx_sha256_file(data, d, &why);   // (7)
        if (h == PSX_FILE_HASH_OPEN_FAILED) return fail(error, "cannot fingerprint image: " + data.string() + ": " + why);
        if (h != PSX_FILE_HASH_OK)
            return fail(error, "cannot finish fingerprinting image: " + data.string() + ": " + why);
    }
    digest = hex_digest(d);
    return true;
}

bool measured_disc_digest(const fs::path& path, std::string& digest, std::string* error)
{
    if (!path.empty()) psx_mod_counter_add("startup.disc_hash", 1);
    HostLaunchTimingScope scope(HOST_LAUNCH_DISC_HASH);
    const bool ok = sha256_file(path, digest, error);
    if (ok) scope.set_ok();
    return ok;
}

// The whole of a small regular file (at most max_bytes), see (7); false
// with the reason in *why.
static bool read_small_file(const fs::path& path, size_t max_bytes, std::string* text, std::string* why)
{
    char reason[160];
    std::FILE* f = plat_open_regular_read(path.c_str(), reason, sizeof reason);
    if (f == nullptr) {
        *why = reason;
        return false;
    }
    text->clear();
    char buf[4096];
    size_t n = 0;
    while (text->size() <= max_bytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
    const bool ok = !std::ferror(f) && text->size() <= max_bytes;
    std::fclose(f);
    if (!ok) *why = text->size() > max_bytes ? "it is larger than " + std::to_string(max_bytes) + " bytes" : "a read failed";
    return ok;
}

fs::path raw_image_path(const fs::path& path, std::string* error)
{
    if (lower(path.extension().string()) != ".cue") return path;
    std::string text, why;
    if (!read_small_file(path, 1u << 20, &text, &why)) {
        fail(error, "cannot open disc CUE: " + path.string() + ": " + why);
        return {};
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.size() - i < 4 || lower(line.substr(i, 4)) != "file") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            const size_t end = line.find_first_of(" \t\r", i);
            name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        }
        if (name.empty()) continue;
        return (path.parent_path() / name).lexically_normal();
    }
    fail(error, "disc CUE has no source file: " + path.string());
    return {};
}

//---- stock ranges -----------------------------------------------------------------------------------
static bool chd_range(const fs::path& image, ModPatchTarget target, uint64_t offset, uint64_t size,
                      PsxSha256Ctx* ctx, std::string* error)
{
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) return fail(error, "cannot open stock CHD range: " + image.string());
    const bool raw = target == ModPatchTarget::disc_raw;
    const uint64_t unit = raw ? 2352 : 2048;
    uint8_t sector[2352];
    while (size > 0) {
        const uint64_t lba = offset / unit, at = offset % unit;
        if (lba >= reader.GetSectorCount()) return fail(error, "overlay expected range exceeds stock CHD");
        const bool ok = raw ? reader.ReadRawSector(static_cast<uint32_t>(lba), sector)
                            : reader.ReadSector(static_cast<uint32_t>(lba), sector);
        if (!ok) return fail(error, "cannot decode stock CHD overlay range");
        const uint64_t piece = std::min(size, unit - at);
        psx_sha256_update(ctx, sector + at, piece);
        offset += piece;
        size -= piece;
    }
    return true;
}

// Reads `n` bytes at file position `pos`, which must lie wholly inside the file.
static bool read_piece(std::FILE* in, uint64_t file_size, uint64_t pos, uint8_t* dst, uint64_t n, std::string* error)
{
    if (n > file_size || pos > file_size - n) return fail(error, "overlay expected range exceeds stock image");
    if (fseeko(in, static_cast<off_t>(pos), SEEK_SET) != 0 || std::fread(dst, 1, n, in) != n)
        return fail(error, "cannot read stock image overlay range");
    return true;
}

// Closes the stock image however the range ends.
struct StockFile {
    std::FILE* f = nullptr;
    ~StockFile()
    {
        if (f != nullptr) std::fclose(f);
    }
};

static bool file_range(const fs::path& image, ModPatchTarget target, uint64_t offset, uint64_t size,
                       PsxSha256Ctx* ctx, std::string* error)
{
    const fs::path file = raw_image_path(image, error);
    if (file.empty()) return false;
    char why[160];
    StockFile in;
    in.f = plat_open_regular_read(file.c_str(), why, sizeof why);   // (7)
    if (in.f == nullptr) return fail(error, "cannot open stock image range: " + file.string() + ": " + why);
    const off_t end = fseeko(in.f, 0, SEEK_END) == 0 ? ftello(in.f) : -1;
    if (end < 0) return fail(error, "cannot size stock image: " + file.string());
    const uint64_t file_size = static_cast<uint64_t>(end);

    bool raw_user = false;
    if (target == ModPatchTarget::disc_user) {
        bool raw = false;
        if (!PS1::ISOReader::FirstFileIsRaw(image.string(), &raw))
            return fail(error, "cannot determine stock image sector geometry: " + image.string());
        raw_user = raw;
    }
    uint8_t buf[2048];
    while (size > 0) {
        uint64_t pos = offset, piece = std::min<uint64_t>(size, 2048);
        if (raw_user) {   // (2)
            const uint64_t lba = offset / 2048, at = offset % 2048;
            piece = std::min(size, 2048 - at);
            uint8_t mode = 0;
            if (!read_piece(in.f, file_size, lba * 2352 + 15, &mode, 1, error)) return false;
            pos = lba * 2352 + (mode == 1 ? 16 : 24) + at;
        }
        if (!read_piece(in.f, file_size, pos, buf, piece, error)) return false;
        psx_sha256_update(ctx, buf, piece);
        offset += piece;
        size -= piece;
    }
    return true;
}

bool sha256_disc_range(const fs::path& image, ModPatchTarget target, uint64_t offset, uint64_t size,
                       std::string& digest, std::string* error)
{
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    const bool ok = is_chd(image) ? chd_range(image, target, offset, size, &ctx, error)
                                  : file_range(image, target, offset, size, &ctx, error);
    if (!ok) return false;
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    digest = hex_digest(d);
    return true;
}

//---- derived disc -----------------------------------------------------------------------------------
// The decoder: VANDROSEL_XDELTA3 when set and not empty, else xdelta3 beside
// the mods folder, else the system's. The last path tried is in *tried.
static bool locate_decoder(const fs::path& mods_root, fs::path* tried)
{
    std::vector<fs::path> candidates;
    const char* env = std::getenv("VANDROSEL_XDELTA3");
    if (env != nullptr && env[0] != '\0') {
        candidates.emplace_back(env);
    } else {
        candidates.push_back(mods_root.parent_path() / "xdelta3");
        candidates.emplace_back("/usr/bin/xdelta3");
    }
    for (const fs::path& c : candidates) {
        *tried = c;
        PlatFileInfo info{};
        if (plat_file_info(c.string().c_str(), &info) && info.kind == PLAT_FILE_REGULAR) return true;
    }
    return false;
}

static std::string stamp_text(const PlatFileInfo& info, const std::string& digest)
{
    char head[64];
    std::snprintf(head, sizeof head, "%" PRIu64 " %" PRId64 " ", info.size, info.mtime_s);
    return head + digest + "\n";
}

// The cache stamp of (4) matches the file as it is now.
static bool stamp_matches(const fs::path& stamp, const PlatFileInfo& info, const std::string& digest)
{
    std::string text, why;
    return read_small_file(stamp, 256, &text, &why) && text == stamp_text(info, digest);
}

static void write_stamp(const fs::path& final_path, const fs::path& stamp, const std::string& digest)
{
    PlatFileInfo info{};
    if (!plat_file_info(final_path.string().c_str(), &info)) return;
    const std::string text = stamp_text(info, digest);
    PlatReplaceResult r{};
    // A stamp that cannot be written only costs a hash at the next launch.
    (void)plat_replace_file_bytes(stamp.string().c_str(), text.data(), text.size(), &r);
}

// Runs the decoder to its end or to the time limit, its output bounded by
// the declared size, see (3); false with the message.
static bool run_decoder(const fs::path& decoder, const fs::path& source, const ModResolution::DerivedDisc& dd,
                        const std::string& who, const fs::path& temporary, std::string* error)
{
    const std::string d = decoder.string(), s = source.string(), p = dd.patch_path.string(), t = temporary.string();
    const char* argv[] = {d.c_str(), "-f", "-n", "-d", "-s", s.c_str(), p.c_str(), t.c_str(), nullptr};
    PlatSpawnOptions opt{};
    opt.argv = argv;
    opt.output = PLAT_OUTPUT_INHERIT;
    opt.max_file_bytes = dd.output_size;
    char msg[512] = {};
    PlatProcess* proc = plat_process_spawn(&opt, msg, sizeof msg);
    if (proc == nullptr) {
        std::error_code ec;
        fs::remove(temporary, ec);
        return fail(error, std::string("cannot start trusted xdelta3 decoder (") + msg + ")");
    }
    int code = 1;
    int waited = 0;
    bool go_on = true;
    const uint64_t started_ms = plat_tick_ms();
    while (go_on) {
        const int64_t spent_ms = static_cast<int64_t>(plat_tick_ms() - started_ms);
        if (spent_ms >= s_decoder_timeout_ms) break;
        waited = plat_process_wait(proc, std::min(DECODER_POLL_MS, s_decoder_timeout_ms - spent_ms), &code);
        if (waited != 0) break;
        go_on = preparation_continues(-1.0f, DECODER_LABEL, error);
    }
    if (waited == 0) {
        plat_process_kill(proc);
        plat_process_wait(proc, -1, &code);
        plat_process_close(proc);
        std::error_code ec;
        fs::remove(temporary, ec);
        if (!go_on) return false;   // stopped: the error says so
        return fail(error, "trusted xdelta3 decoder did not finish in " + std::to_string(s_decoder_timeout_ms / 1000) +
                               " s");
    }
    if (waited < 0) code = 1;   // the exit code cannot be read
    plat_process_close(proc);
    if (code != 0) {
        // A failed decoder that filled the temporary to the bound was stopped
        // writing past it: the delta makes more than the package declares.
        PlatFileInfo built{};
        const bool full = dd.output_size > 0 && plat_file_info(t.c_str(), &built) &&
                          built.kind == PLAT_FILE_REGULAR && built.size >= dd.output_size;
        std::error_code ec;
        fs::remove(temporary, ec);
        if (full)
            return fail(error, who + ": the derived disc grows past its declared output_size of " +
                                   std::to_string(dd.output_size) + " bytes; the decoder was stopped there");
        return fail(error, "trusted xdelta3 decoder failed with exit code " + std::to_string(code));
    }
    return true;
}

// The mark of a build's temporary, see (6).
static fs::path build_mark_path(const fs::path& temporary) { return fs::path(temporary.string() + ".mark"); }

// Releases the build mark when the build ends, whichever way it ends.
struct BuildMark {
    PlatMark* mark = nullptr;
    ~BuildMark() { plat_mark_release(mark); }
};

// Takes the mark of (6); false with the message. A start's sweep holds a
// mark only while it removes one file, so a mark held elsewhere is waited
// for, 2 s at most; one a killed program of the same process id left is
// taken over.
static bool take_build_mark(const fs::path& temporary, BuildMark* held, std::string* error)
{
    const fs::path path = build_mark_path(temporary);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const PlatMarkResult r = plat_mark_take(path.c_str(), &held->mark);
        if (r == PLAT_MARK_TAKEN) return true;
        if (r == PLAT_MARK_UNAVAILABLE) return fail(error, "cannot mark the derived-disc build: " + path.string());
        if (r == PLAT_MARK_HELD_ELSEWHERE) plat_sleep_ms(10);
    }
    return fail(error, "the derived-disc build is held by another build of this program: " + path.string());
}

bool materialize_derived_disc(const ModPackageManager& mods, const ModResolution& plan, fs::path& output,
                              std::string* error)
{
    output.clear();
    if (plan.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& dd = plan.derived_discs.front();
    const std::string want = lower(dd.output_sha256);

    // The patch: inside its package, see (5), and with its checksum.
    // Refusals name the package as the Mods page shows it.
    const ModPackage* package = plan_or_catalog_package(mods, plan, dd.package_id);
    const std::string who = package != nullptr ? package_name(*package) : dd.package_id;
    if (package == nullptr || !path_inside_package(*package, dd.patch_path))
        return fail(error, who + ": derived-disc patch is outside its package");
    std::string digest;
    if (!sha256_file(dd.patch_path, digest, nullptr) || digest != lower(dd.patch_sha256))
        return fail(error, who + ": derived-disc patch checksum failed");

    // A cached output of the right size and digest is used as it is, see (4).
    const fs::path cache = mods.root / "cache";
    const fs::path final_path = cache / (plan.fingerprint + ".bin");
    const fs::path stamp = cache / (plan.fingerprint + ".bin.ok");
    PlatFileInfo info{};
    if (plat_file_info(final_path.string().c_str(), &info) && info.kind == PLAT_FILE_REGULAR &&
        info.size == dd.output_size) {
        if (stamp_matches(stamp, info, want)) {
            output = final_path;
            return true;
        }
        std::string have;
        if (sha256_file(final_path, have, nullptr) && have == want) {
            write_stamp(final_path, stamp, want);
            output = final_path;
            return true;
        }
    }

    // The cache folder, the trusted decoder and the source image.
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) return fail(error, "cannot create derived-disc cache: " + ec.message());
    fs::path decoder;
    if (!locate_decoder(mods.root, &decoder))
        return fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());
    const fs::path source = raw_image_path(state().disc_path, error);
    if (source.empty()) return false;
    char why[160];
    std::FILE* probe = plat_open_regular_read(source.c_str(), why, sizeof why);   // (7)
    if (probe == nullptr) return fail(error, "cannot use the disc image for the derived disc: " + source.string() + ": " + why);
    std::fclose(probe);

    // Decode into a temporary under its mark, see (6), then check its size
    // and digest.
    const fs::path temporary = cache / (plan.fingerprint + ".tmp." + std::to_string(plat_process_id()));
    BuildMark mark;
    if (!take_build_mark(temporary, &mark, error)) return false;
    fs::remove(temporary, ec);
    if (!preparation_continues(-1.0f, DECODER_LABEL, error)) return false;
    std::printf("vandrosel: building derived disc for %s...\n", dd.package_id.c_str());
    std::fflush(stdout);
    if (!run_decoder(decoder, source, dd, who, temporary, error)) return false;
    PlatFileInfo built{};
    if (!plat_file_info(temporary.string().c_str(), &built) || built.kind != PLAT_FILE_REGULAR ||
        built.size != dd.output_size) {
        fs::remove(temporary, ec);
        return fail(error, who + ": derived disc has the wrong output size");
    }
    if (!sha256_file(temporary, digest, nullptr) || digest != want) {
        fs::remove(temporary, ec);
        return fail(error, who + ": derived disc checksum failed");
    }

    // Publish, then stamp.
    if (!plat_atomic_replace(temporary.string().c_str(), final_path.string().c_str())) {
        const std::string why = std::strerror(errno);
        fs::remove(temporary, ec);
        return fail(error, "cannot publish derived-disc cache: " + why);
    }
    write_stamp(final_path, stamp, want);
    std::printf("vandrosel: cached derived disc %s\n", final_path.string().c_str());
    output = final_path;
    return true;
}

//---- leftovers ----------------------------------------------------------------------------------------
// The temporary a cache entry belongs to, see (6): the name itself for
// "<64 hex>.tmp.<digits>", that name for its ".mark" and for the mark's own
// temporaries ("<mark>.<pid>.<seq>.tmp"); empty for anything else.
static std::string leftover_temporary(const std::string& name)
{
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const auto digits = [](const std::string& s, size_t from, size_t to) {
        if (from >= to) return false;
        for (size_t i = from; i < to; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        return true;
    };
    if (name.size() < 70 || !std::all_of(name.begin(), name.begin() + 64, hex) || name.compare(64, 5, ".tmp.") != 0)
        return {};
    size_t end = name.find('.', 69);
    if (end == std::string::npos) end = name.size();
    if (!digits(name, 69, end)) return {};
    const std::string temporary = name.substr(0, end);
    const std::string rest = name.substr(end);
    if (rest.empty() || rest == ".mark") return temporary;
    // ".mark.<pid>.<seq>.tmp"
    if (rest.compare(0, 6, ".mark.") != 0 || rest.size() < 11 || rest.compare(rest.size() - 4, 4, ".tmp") != 0)
        return {};
    const std::string ids = rest.substr(6, rest.size() - 10);
    const size_t dot = ids.find('.');
    return dot != std::string::npos && digits(ids, 0, dot) && digits(ids, dot + 1, ids.size()) ? temporary
                                                                                               : std::string();
}

static int collect_leftover(const char* name, bool, void* user)
{
    const std::string temporary = leftover_temporary(name);
    auto* found = static_cast<std::vector<std::string>*>(user);
    if (!temporary.empty() && std::find(found->begin(), found->end(), temporary) == found->end())
        found->push_back(temporary);
    return 1;
}

int mod_runtime_sweep_derived_cache(const fs::path& mods_root)
{
    const fs::path cache = mods_root / "cache";
    std::vector<std::string> temporaries;
    if (mods_root.empty() || plat_list_folder(cache.c_str(), collect_leftover, &temporaries) <= 0) return 0;
    int removed = 0;
    for (const std::string& name : temporaries) {
        const fs::path temporary = cache / name;
        const fs::path mark_path = build_mark_path(temporary);
        BuildMark mark;
        PlatMarkResult r = plat_mark_take(mark_path.c_str(), &mark.mark);
        if (r == PLAT_MARK_LEFT) r = plat_mark_take(mark_path.c_str(), &mark.mark);   // see (6)
        if (r != PLAT_MARK_TAKEN) continue;   // a running build holds it, or it cannot be told
        plat_remove_stale_temps(mark_path.c_str(), "%n.%p.%s.tmp");
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(temporary, ec);
        if (ec || !fs::exists(st) || fs::is_directory(st) || !fs::remove(temporary, ec)) continue;   // a link goes as a link
        std::printf("vandrosel: removed %s, left by a derived-disc build that did not finish\n",
                    temporary.string().c_str());
        ++removed;
    }
    std::fflush(stdout);
    return removed;
}

}  // namespace VandroselV4
