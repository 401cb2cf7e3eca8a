// recomp_bios_boot.cpp - the layout of a BIOS image that describes itself
// nowhere (no info table, no profile), learnt by booting it: the machine is
// started with the image and no disc, runs on the runtime's interpreter for
// a bounded number of frames, and what the interpreter ran from RAM is read
// back from its dispatch statistics.
//
// Design notes
//  (1) Copies are found, not guessed: an entry the interpreter ran in RAM
//      belongs to a copy when the words at it are the words at one place of
//      the ROM; the copy is the widest range around the entry whose RAM and
//      ROM words agree word for word at that distance. Entries at the same
//      distance share one copy (the union of their ranges: the words between
//      them that differ now are data the code wrote, which the translation
//      never runs). Code the BIOS unpacks or writes itself matches nowhere
//      and is left to the interpreter.
//  (2) The copies the dispatcher knows: at most one below 64 KiB, keyed by
//      RAM (the kernel, whose translation is checked against RAM before it
//      runs), and at most one above, keyed by the ROM address it came from
//      (the shell); of several, the one holding the most entries.
//  (3) Seeds: the reset vector, every entry that ran in a chosen copy, and
//      the code addresses the kernel copy's words name (its call tables,
//      the handlers it installs), which are what a game calls later and a
//      boot without a disc never reaches. An entry that is no function's
//      start costs a function, never a wrong result.
//  (4) The run stops at the frame count, or at a cycle cap (twice the
//      frames' worth of cycles) for an image that never raises a vertical
//      blank.
//  (5) The boot runs in a child process: the machine's state stays out of
//      the recompiler, and an image that stops the runtime (a fatal error, a
//      crash) ends only the child, after which the module gets the glue
//      alone. A dispatch to an address without code is logged and skipped
//      there rather than fatal. The child's output goes to the standard
//      error stream; it hands back the copies and seeds it found.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "bios_profiles.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gpu/gpu.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"
#include "recomp.h"

namespace Recomp {

namespace {

constexpr uint32_t ROM_PHYS = 0x1FC00000;
constexpr uint32_t KERNEL_TOP = 0x10000;           // a RAM-keyed copy lies below this, see (2)
constexpr uint32_t MATCH_WORDS = 8;                // words that must agree to place an entry in the ROM
constexpr uint64_t CYCLES_PER_FRAME = 33868800 / 50;

CPUState s_ctx;
uint32_t s_frames, s_frames_wanted;
uint64_t s_cycle_cap;

void on_vblank(void) { ++s_frames; }

void on_check(uint64_t now)
{
    if (s_frames >= s_frames_wanted || now >= s_cycle_cap) psx_scheduler_escape(PSX_ESCAPE_END, 0, 0);
}

// The machine started as the program starts it, with the image and no disc;
// runs it until (4).
void boot(const std::string& rom_path, uint32_t frames)
{
    psx_cpu_state_init(&s_ctx);
    memory_init(rom_path.c_str());
    memory_set_sr_ptr(&s_ctx.cop0[PSX_COP0_SR]);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    spu_init();
    gpu_set_vblank_callback(on_vblank);
    psx_icache_reset();
    psx_irq_set_cause_ptr(&s_ctx.cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    psx_interp_bios_activate_default();
    s_ctx.pc = 0xBFC00000;
    s_frames = 0;
    s_frames_wanted = frames;
    s_cycle_cap = 2 * CYCLES_PER_FRAME * frames;
    psx_cycle_check_period = 1u << 15;
    psx_cycle_check_hook = on_check;
    psx_scheduler_run(&s_ctx);
    psx_cycle_check_hook = nullptr;
    psx_cycle_check_period = 0;
}

uint32_t word_at(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

struct Copy {
    uint32_t lo = 0, hi = 0;   // RAM physical range
    int64_t distance = 0;      // ROM offset minus RAM address
    std::vector<uint32_t> entries;
};

// The copy around RAM entry e, see (1); false when its words are nowhere in the ROM.
bool place(const std::vector<uint8_t>& rom, const uint8_t* ram, uint32_t ram_size, uint32_t e,
           const std::vector<Copy>& known, Copy* out)
{
    if (e + 4 * MATCH_WORDS > ram_size) return false;
    auto agrees = [&](uint32_t a, int64_t d) {
        const int64_t r = static_cast<int64_t>(a) + d;
        return r >= 0 && r + 4 <= static_cast<int64_t>(rom.size()) && word_at(ram + a) == word_at(&rom[r]);
    };
    auto matches = [&](int64_t d) {
        for (uint32_t i = 0; i < MATCH_WORDS; i++)
            if (!agrees(e + 4 * i, d)) return false;
        return true;
    };
    // A distance a copy already has first: code repeated in the ROM then
    // joins the copy its neighbours came from.
    int64_t d = -1;
    bool found = false;
    for (const Copy& c : known)
        if (matches(c.distance)) {
            d = c.distance;
            found = true;
            break;
        }
    for (uint32_t off = 0; !found && off + 4 * MATCH_WORDS <= rom.size(); off += 4)
        if (matches(static_cast<int64_t>(off) - e)) {
            d = static_cast<int64_t>(off) - e;
            found = true;
        }
    if (!found) return false;
    uint32_t lo = e, hi = e + 4 * MATCH_WORDS;
    while (lo >= 4 && agrees(lo - 4, d)) lo -= 4;
    while (hi + 4 <= ram_size && agrees(hi, d)) hi += 4;
    out->lo = lo;
    out->hi = hi;
    out->distance = d;
    out->entries = {e};
    return true;
}

// What the boot found, as the child hands it to the recompiler, see (5).
struct BootFound {
    uint32_t frames = 0, entries = 0, copies = 0, seeds = 0;
    struct {
        uint32_t ram_lo, ram_hi, rom_off, entries, kernel;
    } copy[2] = {};
};

// In the child: boots, then finds the copies and their entries, see (1) to (3).
void find_copies(const std::vector<uint8_t>& rom, const std::string& rom_path, uint32_t frames, BootFound* f,
                 std::vector<uint32_t>* seeds)
{
    boot(rom_path, frames);
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < PSX_DIRTY_PC_TABLE_ENTRIES; i++) {
        const PsxDirtyPcEntry* e = dirty_ram_pc_table_at(i);
        if (e->addr != 0 && e->addr < g_psx_ram_size && (e->addr & 3) == 0) entries.push_back(e->addr);
    }
    std::sort(entries.begin(), entries.end());
    std::vector<Copy> copies;
    for (uint32_t e : entries) {
        bool covered = false;
        for (Copy& c : copies)
            if (e >= c.lo && e < c.hi) {
                c.entries.push_back(e);
                covered = true;
                break;
            }
        if (covered) continue;
        Copy c;
        if (!place(rom, g_psx_ram, g_psx_ram_size, e, copies, &c)) continue;
        bool merged = false;
        for (Copy& k : copies)
            if (k.distance == c.distance) {
                k.lo = std::min(k.lo, c.lo);
                k.hi = std::max(k.hi, c.hi);
                k.entries.push_back(e);
                merged = true;
                break;
            }
        if (!merged) copies.push_back(c);
    }
    const Copy* kernel = nullptr;
    const Copy* shell = nullptr;
    for (const Copy& c : copies) {
        const Copy*& slot = c.lo < KERNEL_TOP ? kernel : shell;
        if (slot == nullptr || c.entries.size() > slot->entries.size()) slot = &c;
    }
    f->frames = s_frames;
    f->entries = static_cast<uint32_t>(entries.size());
    for (const Copy* c : {kernel, shell}) {
        if (c == nullptr) continue;
        auto& o = f->copy[f->copies++];
        o.kernel = c == kernel;
        o.ram_lo = c->lo;
        o.ram_hi = o.kernel ? std::min(c->hi, KERNEL_TOP) : c->hi;
        o.rom_off = static_cast<uint32_t>(static_cast<int64_t>(c->lo) + c->distance);
        o.entries = static_cast<uint32_t>(c->entries.size());
        for (uint32_t e : c->entries)
            if (e < o.ram_hi) seeds->push_back(0x80000000u | e);
    }
    f->seeds = static_cast<uint32_t>(seeds->size());
}

bool write_all(int fd, const void* p, size_t n)
{
    const char* b = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t k = write(fd, b, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        b += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

size_t read_all(int fd, void* p, size_t n)
{
    char* b = static_cast<char*>(p);
    size_t got = 0;
    while (got < n) {
        const ssize_t k = read(fd, b + got, n - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += static_cast<size_t>(k);
    }
    return got;
}

}  // namespace

BiosLayout bios_layout_from_boot(const std::vector<uint8_t>& rom, const std::string& rom_path, uint32_t frames,
                                 std::string* summary)
{
    // The boot runs in a child, see (5).
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("cannot boot the image: no pipe");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("cannot boot the image: no child process");
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(STDERR_FILENO, STDOUT_FILENO);   // the runtime's lines are the build log's, not the tool's output
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        BootFound f;
        std::vector<uint32_t> seeds;
        find_copies(rom, rom_path, frames, &f, &seeds);
        std::fflush(stderr);
        const bool ok = write_all(fds[1], &f, sizeof f) && write_all(fds[1], seeds.data(), 4 * seeds.size());
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    BootFound f;
    size_t got = read_all(fds[0], &f, sizeof f);
    std::vector<uint32_t> seeds;
    if (got == sizeof f && f.copies <= 2 && f.seeds <= PSX_DIRTY_PC_TABLE_ENTRIES) {
        seeds.resize(f.seeds);
        if (read_all(fds[0], seeds.data(), 4 * seeds.size()) != 4 * seeds.size()) got = 0;
    } else {
        got = 0;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got == 0) {
        char b[120];
        if (WIFSIGNALED(status)) std::snprintf(b, sizeof b, "booting the image on the interpreter ended by signal %d", WTERMSIG(status));
        else std::snprintf(b, sizeof b, "booting the image on the interpreter failed (exit %d)", WEXITSTATUS(status));
        throw std::runtime_error(b);
    }

    std::vector<VandroselV4::AddressCopyRange> ranges;
    BiosLayout l;
    l.seeds.push_back(0xBFC00000);
    l.seeds.insert(l.seeds.end(), seeds.begin(), seeds.end());
    char line[200];
    std::snprintf(line, sizeof line, "booted for %u frames on the interpreter (%u RAM entries ran): ", f.frames,
                  f.entries);
    std::string text = line;
    for (uint32_t i = 0; i < f.copies; i++) {
        const auto& c = f.copy[i];
        VandroselV4::AddressCopyRange r;
        r.name = c.kernel ? "kernel" : "shell";
        r.rom_lo = ROM_PHYS + c.rom_off;
        r.rom_hi = ROM_PHYS + c.rom_off + (c.ram_hi - c.ram_lo);
        r.ram_lo = c.ram_lo;
        r.runtime_base = 0x80000000u | c.ram_lo;
        r.dispatch_ram = c.kernel != 0;
        r.kernel_bless = c.kernel != 0;
        ranges.push_back(r);
        std::snprintf(line, sizeof line, "%s%s RAM 0x%X-0x%X from ROM offset 0x%X (%u entries)", i ? ", " : "",
                      r.name.c_str(), c.ram_lo, c.ram_hi, c.rom_off, c.entries);
        text += line;
    }
    if (f.copies == 0) text += "no copied code ran";
    if (summary != nullptr) *summary = text;
    bios_layout_add_copies(rom, ranges, "the boot", &l);
    bios_layout_seed_constants(rom, &l);
    return l;
}

}  // namespace Recomp
