// recomp_shard.cpp - the shard flavour of psx-recomp: guest code the game
// loaded into RAM at run time (an overlay), translated into the source of
// one native overlay shard and its range manifest.
//
//   psx-recomp shard --window FILE@ADDR [--window FILE@ADDR ...] --entries FILE
//                    --region HEX [--pair-id HEX] --out DIR --stem X_Y
//
// Each window is a file of guest bytes and the guest address they were
// loaded at; the entries file lists function entries (the seeds format:
// one hexadecimal address a line, '#' comments). The tool writes
// <stem>.c, the functions in the hosted instruction form (psx_hosted.h)
// with the library's exports, and <stem>.ranges, the manifest the loader
// validates every function against live RAM with.
//
// Design notes
//  (1) Discovery runs per window, from the entries that lie in it and the
//      calls found on the way; a function never reads past its window.
//      Every function found becomes an export func_%08X (its full guest
//      address) and an F entry of the manifest.
//  (2) A function's ranges are the runs of words it translated, delay
//      slots included, so the CRC covers every instruction it can execute
//      and nothing it does not (a word of data inside a range could fail
//      the loader's delay-slot rule). A function of more than 16 runs has
//      its closest runs joined until 16 remain. Ranges are written in KSEG0
//      form; the CRC is the CRC-32 of the ranges' bytes in order.
//  (3) The segment of the windows (all alike) gives the manifest's S line
//      when it is not KSEG0. The stem must have the shard name form
//      (X_Y or X_Y_Z, eight hex digits each) with X the region. An entry
//      that gives no function (its code is not translatable) is named in a
//      comment line "# untranslated entry %08X" after the records (the
//      loader reads no comment), so the manifest tells every entry the shard
//      was built from: the compile script rebuilds a shard only for entries
//      it was not built from.
//  (4) The exports: overlay_abi (the shard ABI) and overlay_abi_tag (the
//      same number as constant data, which the loader reads from the file
//      before the library is loaded), overlay_pair_id (only with
//      --pair-id, which also writes the P line), overlay_init (binds the
//      callbacks table) and overlay_flush_cycles.
//  (5) Direct calls: a function calls another function of its window in
//      place (a JAL, or a J to its entry; recomp_emit.cpp note 9) when its
//      ranges cover that function and everything it calls directly in turn
//      within 16 runs, so that validating the caller against live RAM
//      validates the code it enters too, and a store into any of it while
//      the caller runs blacklists the caller. The plan starts from every such
//      callee and drops, function by function, the callees whose code would
//      take the ranges past 16 until every function's set fits (sets only
//      shrink, so it ends). A function that calls nothing directly keeps its
//      own runs, joined down to 16 as in (2). Covering a callee below its
//      entry means the caller is entered only at its entry (the loader
//      resumes by range only a function whose entry is its lowest range
//      start); it never needs a resume after its direct calls.
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "disc/crc32.h"
#include "psx_codegen_identity.h"
#include "recomp.h"

namespace Recomp {

namespace {

constexpr uint32_t RAM_PHYS_END = 0x00800000;   // ranges and entries lie in the first 8 MiB
constexpr uint32_t MAX_RANGES = 16;

struct Range {
    uint32_t start, len;   // physical start
};

// The runs of consecutive translated words of f, joined down to 16, see (2).
std::vector<Range> ranges_of(const Function& f)
{
    std::vector<Range> r;
    for (uint32_t a : f.insns) {
        const uint32_t p = a & 0x1FFFFFFFu;
        if (!r.empty() && r.back().start + r.back().len == p) r.back().len += 4;
        else r.push_back({p, 4});
    }
    while (r.size() > MAX_RANGES) {
        size_t best = 0;
        uint32_t gap = UINT32_MAX;
        for (size_t i = 0; i + 1 < r.size(); i++) {
            const uint32_t g = r[i + 1].start - (r[i].start + r[i].len);
            if (g < gap) gap = g, best = i;
        }
        r[best].len = r[best + 1].start + r[best + 1].len - r[best].start;
        r.erase(r.begin() + static_cast<long>(best) + 1);
    }
    return r;
}

// The runs of consecutive words of a sorted address set.
std::vector<Range> runs_of(const std::set<uint32_t>& words)
{
    std::vector<Range> r;
    for (uint32_t a : words) {
        const uint32_t p = a & 0x1FFFFFFFu;
        if (!r.empty() && r.back().start + r.back().len == p) r.back().len += 4;
        else r.push_back({p, 4});
    }
    return r;
}

// The targets a function may enter directly, see (5): its JALs and its Js
// to other entries of the program.
std::set<uint32_t> callees_of(const Image& img, const Program& p, const Function& f)
{
    std::set<uint32_t> out;
    for (uint32_t a : f.insns) {
        const uint32_t w = img.word(a);
        const Kind k = classify(w, nullptr);
        if (k != Kind::Call && k != Kind::Jump) continue;
        const uint32_t t = ((a + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        if (p.entries.count(t) && (k == Kind::Call || t != f.entry)) out.insert(t);
    }
    return out;
}

struct CallPlan {
    std::vector<std::set<uint32_t>> direct;   // per function, the entries it calls in place
    std::vector<std::vector<Range>> ranges;   // per function, its manifest ranges
};

CallPlan plan_calls(const Image& img, const Program& p)
{
    const size_t n = p.functions.size();
    std::map<uint32_t, size_t> index;
    for (size_t i = 0; i < n; i++) index[p.functions[i].entry] = i;
    CallPlan plan;
    plan.direct.resize(n);
    for (size_t i = 0; i < n; i++) plan.direct[i] = callees_of(img, p, p.functions[i]);
    // The words function i covers when it calls direct in place and the
    // functions it reaches call what the plan holds for them.
    auto covered = [&](size_t i, const std::set<uint32_t>& direct) {
        std::set<size_t> seen{i};
        std::vector<size_t> work;
        for (uint32_t t : direct) work.push_back(index.at(t));
        std::set<uint32_t> words = p.functions[i].insns;
        while (!work.empty()) {
            const size_t j = work.back();
            work.pop_back();
            if (!seen.insert(j).second) continue;
            words.insert(p.functions[j].insns.begin(), p.functions[j].insns.end());
            for (uint32_t t : plan.direct[j]) work.push_back(index.at(t));
        }
        return words;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < n; i++) {
            if (plan.direct[i].empty() || runs_of(covered(i, plan.direct[i])).size() <= MAX_RANGES) continue;
            std::set<uint32_t> kept;
            for (uint32_t t : plan.direct[i]) {
                std::set<uint32_t> trial = kept;
                trial.insert(t);
                if (runs_of(covered(i, trial)).size() <= MAX_RANGES) kept = std::move(trial);
            }
            plan.direct[i] = std::move(kept);   // one callee fewer at least: the whole set did not fit
            changed = true;
        }
    }
    for (size_t i = 0; i < n; i++)
        plan.ranges.push_back(plan.direct[i].empty() ? ranges_of(p.functions[i]) : runs_of(covered(i, plan.direct[i])));
    return plan;
}

}  // namespace

bool hex_digits(const std::string& s, size_t at, size_t n)
{
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; i++)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

ShardSource emit_shard(const ShardSpec& spec)
{
    if (spec.windows.empty()) throw std::runtime_error("no window given");
    if (spec.entries.empty()) throw std::runtime_error("the entries file lists no entry");
    if (spec.region % 4096 != 0 || spec.region >= RAM_PHYS_END)
        throw std::runtime_error("the region 0x" + hex8(spec.region) + " is not a page of main RAM");
    const std::string& st = spec.stem;
    if (!((st.size() == 17 || st.size() == 26) && hex_digits(st, 0, 8) && st[8] == '_' && hex_digits(st, 9, 8) &&
          (st.size() == 17 || (st[17] == '_' && hex_digits(st, 18, 8)))))
        throw std::runtime_error("the stem \"" + st + "\" is not a shard name (X_Y or X_Y_Z, eight hex digits each)");
    if (std::stoul(st.substr(0, 8), nullptr, 16) != spec.region)
        throw std::runtime_error("the stem \"" + st + "\" does not begin with the region " + hex8(spec.region));

    // Windows: word-aligned, in main RAM, one segment, no overlap.
    const uint32_t segment = spec.windows[0].addr & 0xE0000000u;
    if (segment != 0x00000000u && segment != 0x80000000u && segment != 0xA0000000u)
        throw std::runtime_error("the window at 0x" + hex8(spec.windows[0].addr) + " is in no RAM segment");
    std::vector<Image> images;
    for (const ShardWindow& w : spec.windows) {
        const uint32_t phys = w.addr & 0x1FFFFFFFu;
        if ((w.addr & 0xE0000000u) != segment)
            throw std::runtime_error("the window " + w.file + " lies in another segment than the first");
        if ((w.addr & 3) != 0 || w.bytes.empty() || w.bytes.size() % 4 != 0)
            throw std::runtime_error("the window " + w.file + " is not whole words at a word address");
        if (phys >= RAM_PHYS_END || w.bytes.size() > RAM_PHYS_END - phys)
            throw std::runtime_error("the window " + w.file + " does not fit in main RAM at 0x" + hex8(w.addr));
        for (const Image& o : images)
            if (phys < (o.text_lo & 0x1FFFFFFFu) + 4 * o.words.size() && (o.text_lo & 0x1FFFFFFFu) < phys + w.bytes.size())
                throw std::runtime_error("the window " + w.file + " overlaps another window");
        Image img;
        img.text_lo = w.addr;
        img.words.resize(w.bytes.size() / 4);
        for (size_t i = 0; i < img.words.size(); i++)
            img.words[i] = static_cast<uint32_t>(w.bytes[4 * i]) | static_cast<uint32_t>(w.bytes[4 * i + 1]) << 8 |
                           static_cast<uint32_t>(w.bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(w.bytes[4 * i + 3]) << 24;
        images.push_back(std::move(img));
    }
    // Entries by window, see (1).
    std::vector<std::vector<uint32_t>> seeds(images.size());
    for (uint32_t e : spec.entries) {
        size_t i = 0;
        while (i < images.size() && !images[i].contains(e)) i++;
        if (i == images.size()) throw std::runtime_error("the entry 0x" + hex8(e) + " lies in no window");
        seeds[i].push_back(e);
    }

    ShardSource out;
    out.source = "";
    std::string manifest = "# vandrosel overlay provenance hosted-v1\n";
    if (segment != 0x80000000u) manifest += "S " + hex8(segment) + "\n";
    if (spec.has_pair) {
        char b[40];
        std::snprintf(b, sizeof b, "P %016llX\n", static_cast<unsigned long long>(spec.pair_id));
        manifest += b;
    }
    std::set<uint32_t> untranslated(spec.entries.begin(), spec.entries.end());   // see (3)
    for (size_t i = 0; i < images.size(); i++) {
        if (seeds[i].empty()) continue;
        images[i].entry_pc = seeds[i][0];
        const Program p = discover(images[i], seeds[i]);
        for (uint32_t e : p.entries) untranslated.erase(e);
        const CallPlan plan = plan_calls(images[i], p);
        if (out.source.empty()) out.source = emit_functions(images[i], p, 0, 0, st, "func_", 0xFFFFFFFFu, true);   // the header
        out.source += emit_shard_functions(images[i], p, plan.direct);
        for (size_t fi = 0; fi < p.functions.size(); fi++) {
            const Function& f = p.functions[fi];
            const std::vector<Range>& r = plan.ranges[fi];
            std::vector<uint8_t> code;
            for (const Range& g : r)
                for (uint32_t a = g.start; a < g.start + g.len; a += 4) {
                    const uint32_t w = images[i].word((images[i].text_lo & 0xE0000000u) | a);
                    for (int k = 0; k < 4; k++) code.push_back(static_cast<uint8_t>(w >> (8 * k)));
                }
            manifest += "F " + hex8(f.entry) + " " + hex8(crc32_compute(code.data(), code.size())) + "\n";
            for (const Range& g : r) manifest += "R " + hex8(0x80000000u | g.start) + " " + hex8(g.len) + "\n";
            ++out.functions;
        }
    }
    if (out.functions == 0) throw NothingToTranslate("no entry is translatable code");
    for (uint32_t e : untranslated) manifest += "# untranslated entry " + hex8(e) + "\n";

    // The exports, see (4).
    char b[160];
    out.source += "\n//---- exports ----\n";
    std::snprintf(b, sizeof b, "uint32_t overlay_abi(void) { return %uu; }\nconst uint32_t overlay_abi_tag = %uu;\n",
                  PSX_OVERLAY_SHARD_ABI, PSX_OVERLAY_SHARD_ABI);
    out.source += b;
    if (spec.has_pair) {
        std::snprintf(b, sizeof b, "uint64_t overlay_pair_id(void) { return 0x%016llXull; }\n",
                      static_cast<unsigned long long>(spec.pair_id));
        out.source += b;
    }
    out.source += "void overlay_init(const OverlayRuntimeCallbacks* callbacks) { psx_hosted_bind(callbacks); }\n"
                  "void overlay_flush_cycles(void) { psx_hosted_flush_cycles(); }\n";
    out.ranges = manifest;
    return out;
}

std::string hex8(uint32_t v)
{
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

}  // namespace Recomp
