// recomp_analysis.cpp - discovery: which guest addresses are function
// entries, and for each function the instructions, block leaders and resume
// points that its translation needs.
//
// Design notes
//  (1) Entries are the EXE's entry pc, the seeds and every JAL or BxxAL
//      target inside the text, found transitively: each function is walked
//      once with the entries known so far (to find more call targets), then
//      once more with the final set, so a J to another function's entry is
//      always a tail exit and never a copy of the callee.
//  (2) Recursive descent within a function follows branches both ways and J
//      to addresses that are not other functions' entries. A register jump,
//      a call or a trap ends a straight line; the instruction after a call's
//      delay slot, after SYSCALL and after MTC0 starts a block of its own and
//      is a resume point, and so is every backward branch target.
//  (3) Nothing is guessed: a word the interpreter would refuse, a
//      coprocessor 1 or 3 word, COP0 beyond MFC0/MTC0, a control transfer or
//      trap in a delay slot, code below physical 0x10000 (where the
//      interpreter models the load delay) and anything outside the text stop
//      the translation there; the function leaves with pc at that address and
//      the dispatcher hands it to the interpreter. Register jumps are never
//      followed, except into a jump table's targets, see (5).
//  (4) A call whose return point is another function's entry does not carry
//      that function on (a call that never returns, a halt or a fatal
//      report, is often followed directly by the next function, which the
//      return dispatches to anyway), and a branch that is always taken does
//      not fall through: neither copies the code after it into the function.
//      A BIOS image (Image::kernel_code) is translated below 0x10000 too.
//  (5) Jump tables: a JR that ends the bounded idiom (an SLTIU bound and its
//      branch, SLL by 2, a LUI/ADDIU base, ADDU, LW, JR) over a table in the
//      text makes each in-text target a block leader and a resume point of
//      the function. The base may also be set before the bound's test, as
//      when a switch inside a loop has its base hoisted out of the loop.
//      The JR compares the loaded word with those targets and goes on there
//      inside the function; any other word (a rewritten table, an index past
//      the bound, which the guest's own branch handles) leaves with it in pc,
//      so control goes where the guest's code says: the dispatcher finds the
//      resume record or hands the address to the interpreter.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "config_loader.h"
#include "core/interp_decode_cache.h"
#include "recomp.h"

namespace Recomp {

//---- classification ------------------------------------------------------------------------------
Kind classify(uint32_t w, const char** why)
{
    const char* dummy;
    if (why == nullptr) why = &dummy;
    *why = "";
    const uint32_t op = w >> 26, rs = (w >> 21) & 31;
    switch (op) {
    case 0x11: case 0x13: case 0x31: case 0x33: case 0x39: case 0x3B:
        *why = "coprocessor 1 or 3";
        return Kind::Stop;
    default: break;
    }
    PsxDecodedInsn d{};
    interp_decode(w, &d);
    switch (d.id) {
    case PSX_ID_BAD_OP: *why = "primary opcode"; return Kind::Stop;
    case PSX_ID_REGIMM_BAD: *why = "REGIMM rt"; return Kind::Stop;
    case PSX_ID_WS: *why = "widescreen site"; return Kind::Stop;
    case PSX_ID_BCOND: return ((w >> 16) & 0x10) ? Kind::BranchLink : Kind::Branch;
    case PSX_ID_BEQ: case PSX_ID_BNE: case PSX_ID_BLEZ: case PSX_ID_BGTZ: return Kind::Branch;
    case PSX_ID_J: return Kind::Jump;
    case PSX_ID_JAL: return Kind::Call;
    case PSX_ID_JR: case PSX_ID_JALR: return Kind::JumpReg;
    case PSX_ID_SYSCALL: return Kind::Syscall;
    case PSX_ID_BREAK: return Kind::Break;
    case PSX_ID_COP0:
        if (rs == 0 || rs == 2) return Kind::Plain;
        if (rs == 4 || rs == 6) return Kind::Mtc0;
        *why = "COP0 op";
        return Kind::Stop;
    case PSX_ID_COP2:
        if ((w & (1u << 25)) || rs == 0 || rs == 2 || rs == 4 || rs == 6) return Kind::Plain;
        *why = "COP2 op";
        return Kind::Stop;
    default: return Kind::Plain;
    }
}

static inline uint32_t branch_target(uint32_t pc, uint32_t w)
{
    return pc + 4 + (static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))) << 2);
}
static inline uint32_t jump_target(uint32_t pc, uint32_t w) { return ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFF) << 2); }
static inline uint32_t simm16(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }

// Translatable at all: inside the text and above the kernel area, see (3).
static bool in_scope(const Image& img, uint32_t a)
{
    return img.contains(a) && (img.kernel_code || (a & 0x1FFFFFFF) >= 0x10000);
}

// BEQ $x,$x, BGEZ $zero and BLEZ $zero: a branch that never falls through.
static bool always_taken(uint32_t w)
{
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    return (op == 4 && rs == rt) || (op == 1 && rs == 0 && rt == 1) || (op == 6 && rs == 0);
}

//---- jump tables ---------------------------------------------------------------------------------
// The targets of the bounded jump-table idiom closed by the JR at a, see (5):
// going back from the JR, LW rs,off(rB); ADDU rB from an SLL rI,2 and a
// LUI/ADDIU (or ORI) base; before the SLL an SLTIU rT,rI,N and a branch on
// rT. Each of the N table words (in the text) that is translatable text is
// a target. Nothing else between them may write the registers involved;
// anything else is no table (the JR just leaves).
static std::vector<uint32_t> jump_table_targets(const Image& img, uint32_t a)
{
    constexpr uint32_t REACH = 16;   // words looked at before the JR
    const uint32_t w_jr = img.word(a), rs = (w_jr >> 21) & 31;
    auto word_back = [&](uint32_t k, uint32_t* w) {
        const uint32_t at = a - 4 * k;
        if (k > REACH || !img.contains(at)) return false;
        *w = img.word(at);
        return true;
    };
    auto writes = [](uint32_t w) -> uint32_t {   // the register an ALU, shift or load word writes (0: none known)
        const uint32_t op = w >> 26;
        if (op == 0) return (w & 63) >= 0x20 || (w & 63) < 8 || (w & 63) == 0x10 || (w & 63) == 0x12 ? (w >> 11) & 31 : 0;
        if ((op >= 8 && op <= 0x0F) || (op >= 0x20 && op <= 0x26)) return (w >> 16) & 31;
        return 0;
    };
    uint32_t k = 1, w = 0;
    // LW rs, off(rB)
    uint32_t off = 0, rb = 0;
    for (; word_back(k, &w); k++) {
        if ((w >> 26) == 0x23 && ((w >> 16) & 31) == rs) {
            off = simm16(w);
            rb = (w >> 21) & 31;
            break;
        }
        if (writes(w) == rs || classify(w, nullptr) != Kind::Plain) return {};
    }
    if (rb == 0) return {};
    // ADDU rB, rX, rY: one the scaled index, the other the base.
    uint32_t rx = 0, ry = 0;
    for (k++; word_back(k, &w); k++) {
        if ((w >> 26) == 0 && (w & 63) == 0x21 && ((w >> 11) & 31) == rb) {
            rx = (w >> 21) & 31;
            ry = (w >> 16) & 31;
            break;
        }
        if (writes(w) == rb || classify(w, nullptr) != Kind::Plain) return {};
    }
    if (rx == 0 || ry == 0 || rx == ry) return {};
    // Then, in any order: SLL by 2 into one of rX/rY (from rI), the base's
    // LUI (and ADDIU or ORI) into the other, and SLTIU rT, rI, N before the SLL.
    uint32_t scaled = 0, ri = 0, n = 0, lo_w[2] = {0, 0}, hi_w[2] = {0, 0};
    const uint32_t pair[2] = {rx, ry};
    for (k++; word_back(k, &w); k++) {
        const uint32_t op = w >> 26, wrt = writes(w);
        const int which = wrt == rx ? 0 : wrt == ry ? 1 : -1;
        if (which >= 0) {
            if (scaled == 0 && op == 0 && (w & 63) == 0 && ((w >> 6) & 31) == 2) {
                scaled = wrt;
                ri = (w >> 16) & 31;
            } else if ((op == 9 || op == 0x0D) && ((w >> 21) & 31) == wrt && lo_w[which] == 0 && hi_w[which] == 0) {
                lo_w[which] = w;
            } else if (op == 0x0F && hi_w[which] == 0) {
                hi_w[which] = w;
            } else {
                return {};
            }
            continue;
        }
        if (scaled != 0 && op == 0x0B && ((w >> 21) & 31) == ri) {   // SLTIU rT, rI, N
            n = w & 0xFFFF;
            break;
        }
        if (scaled != 0 && wrt != 0 && wrt == ri) return {};
    }
    const int b = scaled == rx ? 1 : 0;   // the base register's slot
    // A base set up once before the loop the switch runs in (a compiler
    // hoists it out of the loop) lies before the bound's test: looked for
    // farther back, up to another write of the base register.
    if (scaled != 0 && n != 0 && pair[b] != scaled && hi_w[b] == 0 && lo_w[b] == 0) {
        constexpr uint32_t BASE_REACH = 1024;   // words looked at before the JR for a hoisted base
        const uint32_t rbase = pair[b];
        for (k++; k <= BASE_REACH && img.contains(a - 4 * k); k++) {
            const uint32_t bw = img.word(a - 4 * k), op = bw >> 26;
            if (writes(bw) != rbase) continue;
            if ((op == 9 || op == 0x0D) && ((bw >> 21) & 31) == rbase && lo_w[b] == 0) {
                lo_w[b] = bw;
                continue;
            }
            if (op == 0x0F) hi_w[b] = bw;
            break;
        }
    }
    if (scaled == 0 || pair[b] == scaled || hi_w[b] == 0 || lo_w[1 - b] != 0 || hi_w[1 - b] != 0 || n == 0 || n > 4096)
        return {};
    uint32_t base = hi_w[b] << 16;
    if (lo_w[b] != 0) base = (lo_w[b] >> 26) == 9 ? base + simm16(lo_w[b]) : base | (lo_w[b] & 0xFFFF);
    const uint32_t table = base + off;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; i++) {
        if (!img.contains(table + 4 * i)) return {};   // a table outside the text: no targets
        const uint32_t t = img.word(table + 4 * i);
        if (in_scope(img, t)) out.push_back(t);
    }
    return out;
}

//---- one function --------------------------------------------------------------------------------
// Walks the function at entry, see (2); call targets go to *calls.
static Function descend(const Image& img, uint32_t entry, const std::set<uint32_t>& entries, std::set<uint32_t>* calls)
{
    Function f;
    f.entry = entry;
    std::set<uint32_t> walked;
    std::vector<uint32_t> work{entry};
    f.leaders.insert(entry);
    auto edge = [&](uint32_t from, uint32_t t) {
        f.leaders.insert(t);
        if (t <= from) f.resumes.insert(t);   // a loop head
        work.push_back(t);
    };
    // The return point of a call; in a BIOS image one that is another
    // function's entry is that function's (a call that never returns, then
    // the next function), see (4).
    auto after_call = [&](uint32_t from, uint32_t t) {
        if (t != entry && entries.count(t)) return;
        edge(from, t);
        f.resumes.insert(t);
    };
    while (!work.empty()) {
        uint32_t a = work.back();
        work.pop_back();
        for (;;) {
            if (!in_scope(img, a) || f.insns.size() >= MAX_FUNCTION_WORDS) {
                f.stops.emplace(a, !img.contains(a) ? "outside the text"
                                   : (a & 0x1FFFFFFF) < 0x10000 ? "kernel area" : "function size limit");
                break;
            }
            if (!walked.insert(a).second) break;
            const uint32_t w = img.word(a);
            const char* why = "";
            const Kind k = classify(w, &why);
            if (k == Kind::Stop) {
                f.stops.emplace(a, why);
                break;
            }
            if (k == Kind::Plain) {
                f.insns.insert(a);
                a += 4;
                continue;
            }
            if (k == Kind::Syscall || k == Kind::Mtc0) {
                f.insns.insert(a);
                edge(a, a + 4);
                f.resumes.insert(a + 4);
                break;
            }
            if (k == Kind::Break) {
                f.insns.insert(a);
                break;
            }
            // A control transfer: its delay slot must be a plain instruction.
            const uint32_t s = a + 4;
            if (!in_scope(img, s) || classify(img.word(s), nullptr) != Kind::Plain) {
                f.stops.emplace(a, !in_scope(img, s) ? "delay slot outside the text" : "delay slot not plain");
                break;
            }
            f.insns.insert(a);
            f.insns.insert(s);
            switch (k) {
            case Kind::Branch:
                edge(a, branch_target(a, w));
                if (!always_taken(w)) edge(a, a + 8);
                break;
            case Kind::BranchLink:
                if (in_scope(img, branch_target(a, w))) calls->insert(branch_target(a, w));
                after_call(a, a + 8);
                break;
            case Kind::Jump: {
                const uint32_t t = jump_target(a, w);
                if (t == entry || !entries.count(t)) edge(a, t);
                break;
            }
            case Kind::Call: {
                const uint32_t t = jump_target(a, w);
                if (in_scope(img, t)) calls->insert(t);
                after_call(a, a + 8);
                break;
            }
            default:   // JR, JALR
                if ((w & 63) == 9) after_call(a, a + 8);
                else if (((w >> 21) & 31) != 31)
                    for (uint32_t t : jump_table_targets(img, a)) {   // see (5)
                        edge(a, t);
                        f.resumes.insert(t);
                        std::vector<uint32_t>& known = f.jump_tables[a];
                        if (std::find(known.begin(), known.end(), t) == known.end()) known.push_back(t);
                    }
                break;
            }
            break;
        }
    }
    // Resume points and leaders exist only where code was translated.
    for (auto it = f.resumes.begin(); it != f.resumes.end();) it = f.insns.count(*it) && *it != entry ? std::next(it) : f.resumes.erase(it);
    for (auto it = f.leaders.begin(); it != f.leaders.end();) it = f.insns.count(*it) ? std::next(it) : f.leaders.erase(it);
    return f;
}

//---- the program ---------------------------------------------------------------------------------
Program discover(const Image& img, const std::vector<uint32_t>& seeds)
{
    std::set<uint32_t> entries;
    if (in_scope(img, img.entry_pc)) entries.insert(img.entry_pc);
    for (uint32_t s : seeds) {
        if (in_scope(img, s)) entries.insert(s);
        else std::fprintf(stderr, "psx-recomp: seed 0x%08X is not translatable text: ignored\n", s);
    }
    // Pass 1: call targets, transitively, see (1).
    std::vector<uint32_t> work(entries.begin(), entries.end());
    std::set<uint32_t> done;
    while (!work.empty()) {
        const uint32_t e = work.back();
        work.pop_back();
        if (!done.insert(e).second) continue;
        std::set<uint32_t> calls;
        descend(img, e, entries, &calls);
        for (uint32_t c : calls)
            if (entries.insert(c).second) work.push_back(c);
    }
    // Pass 2: every function with the final entries.
    Program p;
    for (uint32_t e : entries) {
        std::set<uint32_t> calls;
        Function f = descend(img, e, entries, &calls);
        if (f.insns.count(e)) p.functions.push_back(std::move(f));
    }
    for (const Function& f : p.functions) p.entries.insert(f.entry);
    return p;
}

//---- seeds ---------------------------------------------------------------------------------------
std::vector<uint32_t> read_seeds(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the seeds file \"" + path + "\"");
    std::vector<uint32_t> out;
    std::string line;
    for (unsigned n = 1; std::getline(in, line); n++) {
        if (const size_t h = line.find('#'); h != std::string::npos) line.resize(h);
        const size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos) continue;
        const size_t e = line.find_last_not_of(" \t\r");
        const std::string t = line.substr(b, e - b + 1);
        const std::string where = "\"" + path + "\" line " + std::to_string(n);
        // The configuration readers' hexadecimal parse; a seed line holds
        // the number alone, so anything after its digits is refused too.
        const size_t digits = (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) ? 2 : 0;
        if (t.size() - digits > 8 || t.find_first_not_of("0123456789abcdefABCDEF", digits) != std::string::npos)
            throw std::runtime_error(where + ": expected a word-aligned hexadecimal address (up to 8 digits): " + t);
        uint32_t v;
        try {
            v = VandroselV4::parse_hex(t, "seed");
        } catch (const std::exception& ex) {
            throw std::runtime_error(where + ": " + ex.what());
        }
        if (v & 3) throw std::runtime_error(where + ": seed 0x" + t.substr(digits) + " is not word-aligned");
        out.push_back(v);
    }
    return out;
}

}  // namespace Recomp
