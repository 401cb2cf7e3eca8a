// slot_mutate.cpp - the save-state mutation run: damaged copies of one slot
// file loaded through psx-harness --load-slot, each in a process of its own.
//
//   slot_mutate --harness EXE --base FILE --work DIR --slot-name NAME [--count N] [--seconds S]
//               [--jobs J] [--hang-ms MS] [--seed X] [--after-cycles C] -- HARNESS_ARGS...
//
// FILE is a slot the harness saved (compressed snapshot); NAME is its path
// under a --state-dir ("scph1001/state_80010000_slot00.pst"). Every variant
// is written to DIR/jK/NAME and loaded by
//   EXE HARNESS_ARGS --state-dir DIR/jK --load-slot 0 --digests --max-cycles <clock + C>
// where <clock> is the base's own guest clock. A variant damages the file as
// a whole (bits, runs of 0xFF or 0x00, a cut, a section record's fields) or
// one section's payload, inflated and deflated again when it was stored
// compressed (bits, 32-bit words set to edge values, runs, a cut or growth),
// each section picked alike so that the small ones are met as often as RAM.
//
// Each run must end within MS (5,000) milliseconds, by a signal never, and
// either load (the harness's normal exits) or refuse: exit 1 with a
// "savestate: LOAD FAILED slot 0 <path>: <reason>" line and the digests of a
// run whose slot file is missing, so that a refusal is seen to leave the
// machine exactly as it was. A load the guest then ends in a fatal halt
// (exit 1 after "LOADED") counts as loaded. Stops after N variants (10,000)
// or S seconds (no limit), whichever comes first, and prints the figures.
// Exit 0 when no run broke a rule, 1 when one did (the first few are kept
// as DIR/failure-K.pst), 2 for a bad command line or base.
//
//   slot_mutate --edit IN OUT (--cut BYTES | --set-u32 TAG OFFSET VALUE)
//
// makes one fixture instead: IN cut to its first BYTES bytes, or the 32-bit
// word at OFFSET of the first section with TAG set to VALUE (deflated again
// when the section was stored compressed).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t HEADER = 36, RECORD = 16;

struct Options {
    std::string harness, base, work, slot_name;
    uint64_t count = 10000;
    double seconds = 0;
    int jobs = 2;
    int hang_ms = 5000;
    uint32_t seed = 69;
    uint64_t after_cycles = 5000000;
    std::vector<std::string> args;
};

uint32_t get32(const Bytes& b, size_t at) { uint32_t v; std::memcpy(&v, b.data() + at, 4); return v; }
uint64_t get64(const Bytes& b, size_t at) { uint64_t v; std::memcpy(&v, b.data() + at, 8); return v; }
void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put64(Bytes& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// One section of the base as it lies in the file.
struct Section {
    size_t record;        // offset of its 16-byte record
    uint32_t tag, compressed;
    Bytes payload;        // raw (inflated) contents
};

bool parse(const Bytes& file, std::vector<Section>* out)
{
    if (file.size() < HEADER) return false;
    const uint32_t count = get32(file, 28);
    size_t at = HEADER;
    for (uint32_t i = 0; i < count; i++) {
        if (file.size() - at < RECORD) return false;
        Section s{at, get32(file, at), get32(file, at + 4), {}};
        const uint64_t len = get64(file, at + 8);
        at += RECORD;
        if (len > file.size() - at) return false;
        if (s.compressed) {
            if (len < 4) return false;
            uLongf raw = get32(file, at);
            s.payload.resize(raw);
            uLong used = static_cast<uLong>(len - 4);
            if (uncompress2(s.payload.data(), &raw, file.data() + at + 4, &used) != Z_OK || raw != s.payload.size())
                return false;
        } else {
            s.payload.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + len));
        }
        at += static_cast<size_t>(len);
        out->push_back(std::move(s));
    }
    return true;
}

// The file again with every section's payload as given (compressed ones
// deflated at level 1, as the writer does).
Bytes rebuild(const Bytes& head, const std::vector<Section>& sections)
{
    Bytes out(head.begin(), head.begin() + HEADER);
    for (const Section& s : sections) {
        Bytes body;
        if (s.compressed) {
            uLongf cap = compressBound(static_cast<uLong>(s.payload.size()));
            body.resize(4 + cap);
            put32(body, 0, static_cast<uint32_t>(s.payload.size()));
            compress2(body.data() + 4, &cap, s.payload.data(), static_cast<uLong>(s.payload.size()), 1);
            body.resize(4 + cap);
        } else {
            body = s.payload;
        }
        const size_t at = out.size();
        out.resize(at + RECORD);
        put32(out, at, s.tag);
        put32(out, at + 4, s.compressed);
        put64(out, at + 8, body.size());
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

const uint32_t kEdge32[] = {0, 1, 2, 0x7F, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0x40000000,
                            0xFFFFFFFF, 0xFFFFFFFE, 0x00FFFFFF};

void damage_bytes(Bytes& b, std::mt19937& rng, bool allow_resize)
{
    if (b.empty()) {
        b.push_back(static_cast<uint8_t>(rng()));
        return;
    }
    auto pos = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    switch (rng() % (allow_resize ? 6 : 4)) {
    case 0: {   // one to four bits
        const int k = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < k; i++) b[pos(b.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
    }
    case 1: {   // an aligned word to an edge value
        if (b.size() < 4) { b[0] ^= 0xFF; break; }
        const size_t at = pos(b.size() / 4) * 4;
        uint32_t v = kEdge32[rng() % (sizeof kEdge32 / sizeof kEdge32[0])];
        std::memcpy(b.data() + at, &v, 4);
        break;
    }
    case 2: {   // a run of 0xFF or 0x00
        const size_t at = pos(b.size());
        const size_t n = std::min<size_t>(1 + rng() % 32, b.size() - at);
        std::fill_n(b.begin() + static_cast<long>(at), n, (rng() & 1) ? 0xFF : 0x00);
        break;
    }
    case 3: b[pos(b.size())] = static_cast<uint8_t>(rng()); break;
    case 4: b.resize(pos(b.size())); break;                                     // cut
    default: b.resize(b.size() + 1 + rng() % 16, static_cast<uint8_t>(rng()));   // grown
    }
}

// One variant of the base, deterministic in (seed, index).
Bytes make_variant(const Bytes& base, const std::vector<Section>& sections, uint32_t seed, uint64_t index)
{
    std::seed_seq seq{seed, static_cast<uint32_t>(index), static_cast<uint32_t>(index >> 32)};
    std::mt19937 rng(seq);
    const uint32_t kind = rng() % 10;
    if (kind < 2) {   // the file as a whole: bits, runs, bytes, a cut
        Bytes b = base;
        damage_bytes(b, rng, rng() % 4 == 0);
        return b;
    }
    if (kind < 3) {   // a section record's tag, flag or length
        Bytes b = base;
        const Section& s = sections[rng() % sections.size()];
        const uint32_t field = rng() % 3;
        if (field == 0) put32(b, s.record, rng() % 24);
        else if (field == 1) put32(b, s.record + 4, kEdge32[rng() % 4]);
        else put64(b, s.record + 8, get64(b, s.record + 8) + static_cast<int64_t>(rng() % 9) - 4);
        return b;
    }
    std::vector<Section> edited = sections;   // one section's contents
    Section& s = edited[rng() % edited.size()];
    damage_bytes(s.payload, rng, rng() % 5 == 0);
    return rebuild(base, edited);
}

bool read_file(const std::string& path, Bytes* out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool write_file(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

void make_dirs(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

// A harness run in flight.
struct Run {
    pid_t pid = -1;
    uint64_t index = 0;
    Clock::time_point start;
    std::string dir, log;
    Bytes variant;
    bool killed = false;
};

pid_t spawn(const Options& o, const std::string& dir, const std::string& log, uint64_t max_cycles)
{
    std::vector<std::string> argv{o.harness};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    for (const char* a : {"--state-dir"}) argv.push_back(a);
    argv.push_back(dir);
    for (const char* a : {"--load-slot", "0", "--digests", "--max-cycles"}) argv.push_back(a);
    argv.push_back(std::to_string(max_cycles));
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, o.harness.c_str(), &fa, nullptr, cargv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::string line_with(const std::string& text, const std::string& prefix)
{
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct Figures {
    uint64_t runs = 0, loaded = 0, halted = 0, refused = 0, refused_with_reason = 0, touched = 0;
    uint64_t hangs = 0, crashes = 0, bad_refusals = 0, other = 0;
    double slowest_ms = 0;
    std::map<std::string, uint64_t> rules;   // refusal reasons with their numbers blanked, counted
};

// A reason with every run of digits (and hex after 0x or =) made "#", so
// refusals by one rule count together.
std::string rule_of(const std::string& reason)
{
    std::string out;
    for (size_t i = 0; i < reason.size(); i++) {
        const char c = reason[i];
        if ((c >= '0' && c <= '9') || ((c >= 'A' && c <= 'F') && !out.empty() && out.back() == '#')) {
            if (out.empty() || out.back() != '#') out += '#';
            continue;
        }
        out += c;
    }
    return out;
}

int edit(int argc, char** argv)
{
    if (argc != 6 && argc != 8) return 2;
    Bytes file;
    std::vector<Section> sections;
    if (!read_file(argv[2], &file) || !parse(file, &sections)) {
        std::fprintf(stderr, "slot_mutate: %s is not a snapshot this tool can read\n", argv[2]);
        return 2;
    }
    const std::string what = argv[4];
    if (what == "--cut" && argc == 6) {
        file.resize(std::min<size_t>(file.size(), std::strtoull(argv[5], nullptr, 0)));
    } else if (what == "--set-u32" && argc == 8) {
        const uint32_t tag = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0));
        const size_t offset = std::strtoull(argv[6], nullptr, 0);
        const uint32_t value = static_cast<uint32_t>(std::strtoul(argv[7], nullptr, 0));
        auto it = std::find_if(sections.begin(), sections.end(), [tag](const Section& x) { return x.tag == tag; });
        if (it == sections.end() || offset + 4 > it->payload.size()) return 2;
        std::memcpy(it->payload.data() + offset, &value, 4);
        file = rebuild(file, sections);
    } else {
        return 2;
    }
    return write_file(argv[3], file) ? 0 : 2;
}

int usage()
{
    std::fputs("usage: slot_mutate --harness EXE --base FILE --work DIR --slot-name NAME [--count N] [--seconds S]\n"
               "                   [--jobs J] [--hang-ms MS] [--seed X] [--after-cycles C] -- HARNESS_ARGS...\n"
               "       slot_mutate --edit IN OUT (--cut BYTES | --set-u32 TAG OFFSET VALUE)\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--edit") == 0) return edit(argc, argv);
    Options o;
    int i = 1;
    for (; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--") { i++; break; }
        if (i + 1 >= argc) return usage();
        const char* v = argv[++i];
        if (a == "--harness") o.harness = v;
        else if (a == "--base") o.base = v;
        else if (a == "--work") o.work = v;
        else if (a == "--slot-name") o.slot_name = v;
        else if (a == "--count") o.count = std::strtoull(v, nullptr, 10);
        else if (a == "--seconds") o.seconds = std::strtod(v, nullptr);
        else if (a == "--jobs") o.jobs = std::max(1, std::atoi(v));
        else if (a == "--hang-ms") o.hang_ms = std::max(1, std::atoi(v));
        else if (a == "--seed") o.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        else if (a == "--after-cycles") o.after_cycles = std::strtoull(v, nullptr, 10);
        else return usage();
    }
    for (; i < argc; i++) o.args.push_back(argv[i]);
    if (o.harness.empty() || o.base.empty() || o.work.empty() || o.slot_name.empty()) return usage();

    Bytes base;
    std::vector<Section> sections;
    if (!read_file(o.base, &base) || !parse(base, &sections) || sections.empty()) {
        std::fprintf(stderr, "slot_mutate: %s is not a snapshot this tool can read\n", o.base.c_str());
        return 2;
    }
    uint64_t clock = 0;
    for (const Section& s : sections)
        if (s.tag == 6 && s.payload.size() == 8) std::memcpy(&clock, s.payload.data(), 8);
    const uint64_t max_cycles = clock + o.after_cycles;

    // The machine a refusal must leave: the same run with no slot file at all.
    const std::string ref_dir = o.work + "/ref";
    make_dirs(ref_dir);
    const std::string ref_log = o.work + "/ref.log";
    const pid_t ref = spawn(o, ref_dir, ref_log, max_cycles);
    int status = 0;
    if (ref < 0 || waitpid(ref, &status, 0) != ref) return 2;
    Bytes text;
    read_file(ref_log, &text);
    const std::string ref_out(text.begin(), text.end());
    const std::string ref_digests = line_with(ref_out, "digests: ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1 || ref_digests.empty()) {
        std::fprintf(stderr, "slot_mutate: the run without a slot file must refuse the load (exit 1) and print its "
                             "digests:\n%s\n", ref_out.c_str());
        return 1;
    }

    std::vector<Run> runs(static_cast<size_t>(o.jobs));
    for (size_t j = 0; j < runs.size(); j++) {
        runs[j].dir = o.work + "/j" + std::to_string(j);
        runs[j].log = runs[j].dir + "/run.log";
        const std::string path = runs[j].dir + "/" + o.slot_name;
        make_dirs(path.substr(0, path.rfind('/')));
    }
    Figures fig;
    int kept = 0;
    const auto t0 = Clock::now();
    uint64_t next = 0;
    auto out_of_time = [&] {
        return o.seconds > 0 && std::chrono::duration<double>(Clock::now() - t0).count() >= o.seconds;
    };
    auto keep = [&](const Run& r, const char* what, const std::string& log) {
        std::fprintf(stderr, "slot_mutate: variant %llu (seed %u): %s\n", static_cast<unsigned long long>(r.index),
                     o.seed, what);
        if (kept < 8) {
            const std::string path = o.work + "/failure-" + std::to_string(kept++) + ".pst";
            write_file(path, r.variant);
            std::fprintf(stderr, "  kept as %s; log:\n%s\n", path.c_str(), log.substr(0, 2000).c_str());
        }
    };
    for (;;) {
        // Start runs while there is room.
        for (Run& r : runs) {
            if (r.pid >= 0 || next >= o.count || out_of_time()) continue;
            r.index = next++;
            r.variant = make_variant(base, sections, o.seed, r.index);
            if (!write_file(r.dir + "/" + o.slot_name, r.variant)) return 2;
            r.killed = false;
            r.start = Clock::now();
            r.pid = spawn(o, r.dir, r.log, max_cycles);
            if (r.pid < 0) return 2;
        }
        bool any = false;
        for (Run& r : runs) any = any || r.pid >= 0;
        if (!any) break;
        // Reap what ended; kill what overran.
        for (Run& r : runs) {
            if (r.pid < 0) continue;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - r.start).count();
            const pid_t got = waitpid(r.pid, &status, WNOHANG);
            if (got == 0) {
                if (ms > o.hang_ms && !r.killed) {
                    kill(r.pid, SIGKILL);
                    r.killed = true;
                }
                continue;
            }
            r.pid = -1;
            fig.runs++;
            fig.slowest_ms = std::max(fig.slowest_ms, ms);
            Bytes lb;
            read_file(r.log, &lb);
            const std::string log(lb.begin(), lb.end());
            if (r.killed) {
                fig.hangs++;
                keep(r, "still running after the hang limit", log);
                continue;
            }
            if (WIFSIGNALED(status)) {
                fig.crashes++;
                keep(r, "ended by a signal", log);
                continue;
            }
            const int code = WEXITSTATUS(status);
            const bool loaded = log.find("savestate: LOADED slot 0 ") != std::string::npos;
            const std::string failed = line_with(log, "savestate: LOAD FAILED slot 0 ");
            if (loaded) {
                fig.loaded++;
                if (code == 1) fig.halted++;
                continue;
            }
            if (failed.empty() || code != 1) {
                fig.other++;
                keep(r, "neither loaded nor refused with exit 1", log);
                continue;
            }
            fig.refused++;
            // "LOAD FAILED slot 0 <path>: <reason>" (a backup or resume-pc failure names its own).
            const size_t colon = failed.find(": ", std::string("savestate: LOAD FAILED slot 0 ").size());
            const bool reason = (colon != std::string::npos && colon + 2 < failed.size()) ||
                                failed.find("\xE2\x80\x94 ") != std::string::npos;
            if (reason) {
                fig.refused_with_reason++;
                fig.rules[rule_of(failed.substr(colon != std::string::npos ? colon + 2 : 0))]++;
            }
            if (log.find("refused by its device while being applied") != std::string::npos) fig.touched++;
            if (!reason || line_with(log, "digests: ") != ref_digests) {
                fig.bad_refusals++;
                keep(r, !reason ? "refused without a reason" : "a refusal changed the machine", log);
            }
        }
        usleep(2000);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("slot_mutate: %llu variants in %.1f s (seed %u, %d jobs): %llu loaded (%llu then halted by the "
                "guest), %llu refused (%llu with a reason, %llu of them by a device while applying), %llu hangs past "
                "%d ms, %llu crashes, %llu refusals that broke a rule, %llu other; slowest run %.0f ms\n",
                static_cast<unsigned long long>(fig.runs), wall, o.seed, o.jobs,
                static_cast<unsigned long long>(fig.loaded), static_cast<unsigned long long>(fig.halted),
                static_cast<unsigned long long>(fig.refused), static_cast<unsigned long long>(fig.refused_with_reason),
                static_cast<unsigned long long>(fig.touched), static_cast<unsigned long long>(fig.hangs), o.hang_ms,
                static_cast<unsigned long long>(fig.crashes), static_cast<unsigned long long>(fig.bad_refusals),
                static_cast<unsigned long long>(fig.other), fig.slowest_ms);
    std::vector<std::pair<uint64_t, std::string>> top;
    for (const auto& r : fig.rules) top.emplace_back(r.second, r.first);
    std::sort(top.rbegin(), top.rend());
    for (size_t k = 0; k < top.size() && k < 25; k++)
        std::printf("  %6llu  %s\n", static_cast<unsigned long long>(top[k].first), top[k].second.c_str());
    const bool ok = fig.hangs == 0 && fig.crashes == 0 && fig.bad_refusals == 0 && fig.other == 0 && fig.runs > 0;
    return ok ? 0 : 1;
}
