// recomp_bios.cpp - BIOS mode: the layout of a BIOS ROM (where its code runs
// and under which dispatch keys), discovery over its ROM code and the copies
// it makes into RAM, and the dispatch file of a BIOS backend.
//
// Design notes
//  (1) Copy windows are read, never guessed: the test BIOS describes itself
//      in its TbRomInfo table ("TBIOSINF" at ROM offset 0x200); any other
//      image needs a BIOS profile whose address model lists its copies. A
//      ROM that has neither is refused, except for a retail dump's module
//      or backend, whose copies are found by booting it
//      (recomp_bios_boot.cpp).
//  (2) A region is ROM bytes at the address the code runs at: the ROM itself
//      (KSEG1), the kernel copy (KSEG0, keyed by its RAM physical address)
//      and a shell copy (KSEG0, keyed by the ROM address it was copied
//      from), as the dispatcher maps addresses to keys. Each region is
//      translated as its own image; a transfer from one into another leaves
//      through pc, and its target becomes an entry of the other region, so
//      discovery runs until no region gains an entry.
//  (3) Functions are named by the physical address they run at; a resume
//      point's record is a continuation that stores the resume address in
//      pc and enters the containing function, which resumes there.
//  (4) One record per key: a function entry wins over a resume point, and of
//      two functions that resume at one key the one with the lower entry
//      keeps it. Every kernel key has the body of the function it lies in
//      (the extent of its translated words), which the kernel bless compares
//      with the ROM before the translation runs.
//  (6) Entries are what the image names: its reset vector and the entries its
//      info table or profile lists, and every code address it builds in a
//      register (LUI with ADDIU or ORI: the vectors' targets, handlers), and
//      the entries of the kernel's call tables. An entry that turns out
//      to be no function's start costs a function, never a wrong result:
//      its code runs exactly as from any other entry.
//  (5) The image description carries the ROM's size, CRC-32, word sum and
//      SHA-256: start-up pairs a BIOS file with the backend by them.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "bios_profiles.h"
#include "disc/crc32.h"
#include "disc/psx_sha256.h"
#include "recomp.h"

namespace Recomp {

static void put(std::string* out, const char* f, ...) __attribute__((format(printf, 2, 3)));
static void put(std::string* out, const char* f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    const int n = std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) throw std::logic_error("emitted line too long");
    out->append(buf, static_cast<size_t>(n));
}

static uint32_t rom_word(const std::vector<uint8_t>& rom, uint32_t off)
{
    return rom[off] | (rom[off + 1] << 8) | (rom[off + 2] << 16) | (static_cast<uint32_t>(rom[off + 3]) << 24);
}

static constexpr uint32_t ROM_PHYS = 0x1FC00000;
static constexpr uint32_t ROM_KSEG1 = 0xBFC00000;

static inline uint32_t simm(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }

// Code addresses the words name, see (6): the value of every LUI completed
// by an ADDIU or ORI of the same register within the next eight words, and
// (data) every word itself; those that lie in [lo, hi) and are word-aligned.
static void address_constants(const std::vector<uint32_t>& words, bool data, uint32_t lo, uint32_t hi,
                              std::vector<uint32_t>* out)
{
    for (size_t i = 0; i < words.size(); i++) {
        const uint32_t w = words[i];
        if (data && (w & 3) == 0 && w >= lo && w < hi) out->push_back(w);
        if ((w >> 26) != 0x0F) continue;
        const uint32_t rt = (w >> 16) & 31;
        for (size_t j = i + 1; j < words.size() && j <= i + 8; j++) {
            const uint32_t u = words[j], op = u >> 26;
            if ((op != 9 && op != 0x0D) || ((u >> 21) & 31) != rt || ((u >> 16) & 31) != rt) continue;
            const uint32_t v = op == 9 ? (w << 16) + simm(u) : (w << 16) | (u & 0xFFFF);
            if ((v & 3) == 0 && v >= lo && v < hi) out->push_back(v);
            break;
        }
    }
}

static std::string hex_digest(const std::vector<uint8_t>& rom)
{
    uint8_t d[32];
    psx_sha256_compute(rom.data(), rom.size(), d);
    std::string s;
    char b[3];
    for (uint8_t x : d) {
        std::snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

//---- layout --------------------------------------------------------------------------------------
// The ROM offset that the ROM address a (any segment) names; fails past the image.
static uint32_t rom_offset(const std::vector<uint8_t>& rom, uint32_t a, const char* what)
{
    const uint32_t off = (a & 0x1FFFFFFF) - ROM_PHYS;
    if (off >= rom.size()) {
        char b[160];
        std::snprintf(b, sizeof b, "%s 0x%08X lies outside the %zu-byte ROM", what, a, rom.size());
        throw std::runtime_error(b);
    }
    return off;
}

static void add_region(BiosLayout* l, const std::vector<uint8_t>& rom, const char* name, uint32_t run_lo,
                       uint32_t rom_off, uint32_t len, uint32_t key_lo, bool kernel)
{
    if ((run_lo & 3) || (rom_off & 3) || (len & 3) || len == 0 || rom_off >= rom.size() || len > rom.size() - rom_off) {
        char b[200];
        std::snprintf(b, sizeof b, "the %s copy (ROM offset 0x%X, 0x%X bytes, at 0x%08X) is not a word-aligned range of the ROM",
                      name, rom_off, len, run_lo);
        throw std::runtime_error(b);
    }
    l->regions.push_back(BiosRegion{name, run_lo, rom_off, len, key_lo, kernel});
}

// The test BIOS's own description, see (1): its TbRomInfo words.
static bool layout_from_info(const std::vector<uint8_t>& rom, BiosLayout* l)
{
    static const char k_magic[] = "TBIOSINF";
    constexpr uint32_t info = 0x200, words = 31;
    if (rom.size() < info + 4 * words || std::memcmp(rom.data() + info, k_magic, 8) != 0) return false;
    uint32_t w[words];
    for (uint32_t i = 0; i < words; i++) w[i] = rom_word(rom, info + 4 * i);
    enum { VERSION = 2, KERNEL_LMA, KERNEL_VMA, KERNEL_VMA_END, A0_TABLE = 10, A0_COUNT, B0_TABLE, B0_COUNT, C0_TABLE,
           C0_COUNT, A0_UNIMPL, B0_UNIMPL, C0_UNIMPL, EXC_HANDLER, EXE_RETURNED, KTEXT_START, KTEXT_END,
           ROM_TEXT_START, ROM_TEXT_END, ROM_RESET_END, ROM_PANIC };
    if (w[VERSION] != 1) throw std::runtime_error("TbRomInfo version " + std::to_string(w[VERSION]) + " is not 1");
    const uint32_t lma = rom_offset(rom, w[KERNEL_LMA], "TbRomInfo kernel_lma");
    const uint32_t vma = w[KERNEL_VMA], vma_end = w[KERNEL_VMA_END];
    const uint32_t kt_lo = w[KTEXT_START], kt_hi = w[KTEXT_END];
    if (vma_end < vma || kt_lo < vma || kt_hi > vma_end || kt_hi <= kt_lo || (vma & 0x1FFFFFFF) >= 0x10000 ||
        (vma_end & 0x1FFFFFFF) > 0x10000 || (vma & 0xE0000000) != 0x80000000)
        throw std::runtime_error("TbRomInfo describes no kernel text inside the kernel copy below 0x10000");
    // The ROM's own code: everything before the kernel image.
    add_region(l, rom, "rom", ROM_KSEG1, 0, lma & ~3u, ROM_PHYS, false);
    // The kernel's code in RAM, from the matching bytes of the kernel image,
    // and the read-only data after it, where a switch's jump table lies
    // (discovery reads its words; nothing there is an entry or a record).
    add_region(l, rom, "kernel", kt_lo, lma + (kt_lo - vma), (vma_end & ~3u) - kt_lo, kt_lo & 0x1FFFFFFF, true);
    l->kernel_ram_lo = kt_lo & 0x1FFFFFFF;
    l->kernel_len = kt_hi - kt_lo;
    l->kernel_rom_off = lma + (kt_lo - vma);
    for (uint32_t i : {0u, static_cast<uint32_t>(ROM_PANIC), static_cast<uint32_t>(ROM_TEXT_START)})
        l->seeds.push_back(i == 0 ? ROM_KSEG1 : w[i]);
    for (uint32_t i : {A0_UNIMPL, B0_UNIMPL, C0_UNIMPL, EXC_HANDLER, EXE_RETURNED}) l->seeds.push_back(w[i]);
    // Code addresses the kernel image and the ROM code build (the call
    // vectors' targets, handlers), see (6). Words of its data are not taken:
    // a switch's jump table would make every case a function of its own.
    std::vector<uint32_t> image;
    for (uint32_t a = vma; a < vma_end; a += 4) image.push_back(rom_word(rom, lma + (a - vma)));
    address_constants(image, false, kt_lo, kt_hi, &l->seeds);
    image.clear();
    for (uint32_t off = 0; off < (lma & ~3u); off += 4) image.push_back(rom_word(rom, off));
    address_constants(image, false, kt_lo, kt_hi, &l->seeds);
    // Every entry of the three call tables that the kernel image holds.
    const uint32_t tables[3][2] = {{w[A0_TABLE], w[A0_COUNT]}, {w[B0_TABLE], w[B0_COUNT]}, {w[C0_TABLE], w[C0_COUNT]}};
    for (const auto& t : tables) {
        if (t[1] > 0x400 || t[0] < vma || t[0] + 4 * t[1] > vma_end || (t[0] & 3))
            throw std::runtime_error("TbRomInfo names a call table outside the kernel image");
        for (uint32_t i = 0; i < t[1]; i++) l->seeds.push_back(rom_word(rom, lma + (t[0] - vma) + 4 * i));
    }
    return true;
}

// The regions of an image's copies (and of its whole ROM), see (1); what
// names the copies' source in messages.
void bios_layout_add_copies(const std::vector<uint8_t>& rom, const std::vector<VandroselV4::AddressCopyRange>& copies,
                            const std::string& what, BiosLayout* l)
{
    bool kernel = false;
    for (const VandroselV4::AddressCopyRange& r : copies) {
        const uint32_t off = rom_offset(rom, r.rom_lo, "the copy's rom_lo");
        if (r.rom_hi <= r.rom_lo) throw std::runtime_error(what + ": copy '" + r.name + "' has rom_hi at or below rom_lo");
        const uint32_t len = r.rom_hi - r.rom_lo, ram = r.ram_lo & 0x1FFFFFFF;
        if (r.dispatch_ram) {
            if (kernel) throw std::runtime_error(what + ": more than one copy is keyed by RAM");
            kernel = true;
            add_region(l, rom, "kernel", r.runtime_base, off, len, ram, true);
            l->kernel_ram_lo = ram;
            l->kernel_len = len;
            l->kernel_rom_off = off;
        } else {
            if (l->shell_len != 0) throw std::runtime_error(what + ": more than one copy is keyed by ROM");
            add_region(l, rom, "shell", r.runtime_base, off, len, ROM_PHYS + off, false);
            l->shell_ram_lo = ram;
            l->shell_len = len;
            l->shell_rom_phys = ROM_PHYS + off;
        }
    }
    if (l->regions.empty()) throw std::runtime_error("no copy windows for this image (give --profile)");
    add_region(l, rom, "rom", ROM_KSEG1, 0, static_cast<uint32_t>(rom.size()), ROM_PHYS, false);
}

void bios_layout_seed_constants(const std::vector<uint8_t>& rom, BiosLayout* l)
{
    for (const BiosRegion& r : l->regions) {
        if (!r.kernel) continue;
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < r.len; i += 4) words.push_back(rom_word(rom, r.rom_off + i));
        address_constants(words, true, r.run_lo, r.run_lo + r.len, &l->seeds);
    }
}

// A retail image's description from its profile, see (1).
static void layout_from_profile(const std::vector<uint8_t>& rom, const std::string& path, BiosLayout* l)
{
    const VandroselV4::BiosProfile p = VandroselV4::load_bios_config(path);
    bios_layout_add_copies(rom, p.copy_ranges, path, l);
    l->seeds.push_back(p.entry_pc ? p.entry_pc : ROM_KSEG1);
    if (!p.seeds.empty()) {
        const std::vector<uint32_t> s = read_seeds(p.seeds.string());
        l->seeds.insert(l->seeds.end(), s.begin(), s.end());
    }
    l->shell_entry_phys = p.shell_entry_phys;
    l->deliver_event_ret = p.deliver_event_ret;
    l->image_id = p.id;
    if (!p.sha256.empty()) l->expect_sha256 = p.sha256;
}

BiosLayout bios_layout(const std::vector<uint8_t>& rom, const std::string& profile)
{
    BiosLayout l;
    if (rom.size() != 0x80000) throw std::runtime_error("a BIOS image is 524,288 bytes, this one " + std::to_string(rom.size()));
    if (!profile.empty()) layout_from_profile(rom, profile, &l);
    else if (!layout_from_info(rom, &l)) throw std::runtime_error("no copy windows for this image (give --profile)");
    if (!l.expect_sha256.empty() && l.expect_sha256 != hex_digest(rom))
        throw std::runtime_error("the image's SHA-256 is " + hex_digest(rom) + ", the profile names " + l.expect_sha256);
    return l;
}

//---- discovery -----------------------------------------------------------------------------------
static Image region_image(const std::vector<uint8_t>& rom, const BiosRegion& r)
{
    Image img;
    img.text_lo = r.run_lo;
    img.kernel_code = true;   // the BIOS's own code below 0x10000 is translated
    img.words.resize(r.len / 4);
    for (size_t i = 0; i < img.words.size(); i++) img.words[i] = rom_word(rom, r.rom_off + 4 * static_cast<uint32_t>(i));
    return img;
}

// The region whose run addresses hold a (any segment of KSEG0/KSEG1 for copies); -1 for none.
static int region_of(const BiosLayout& l, uint32_t a)
{
    for (size_t i = 0; i < l.regions.size(); i++) {
        const BiosRegion& r = l.regions[i];
        if ((a & 3) == 0 && a - r.run_lo < r.len) return static_cast<int>(i);
    }
    return -1;
}

// Transfer targets of f that leave its image: calls and jumps by immediate, and its stops outside the text.
static void leaving_targets(const Image& img, const Function& f, std::vector<uint32_t>* out)
{
    for (uint32_t a : f.insns) {
        const uint32_t w = img.word(a);
        const Kind k = classify(w, nullptr);
        uint32_t t;
        if (k == Kind::Call || k == Kind::Jump) t = ((a + 4) & 0xF0000000u) | ((w & 0x03FFFFFF) << 2);
        else if (k == Kind::Branch || k == Kind::BranchLink) t = a + 4 + (simm(w) << 2);
        else continue;
        if (!img.contains(t)) out->push_back(t);
    }
    for (const auto& [a, why] : f.stops)
        if (!img.contains(a)) out->push_back(a);
}

// Code that several functions reach by a jump (a shared tail) becomes a
// function of its own, see (2): each of them then leaves for it instead of
// carrying a copy. True when a seed was added.
static bool promote_shared_tails(const Image& img, const Program& p, std::vector<uint32_t>* seeds)
{
    std::map<uint32_t, unsigned> owners;   // translated address -> functions that hold it
    for (const Function& f : p.functions)
        for (uint32_t a : f.insns) ++owners[a];
    std::set<uint32_t> add;
    for (const Function& f : p.functions)
        for (uint32_t a : f.insns) {
            const uint32_t w = img.word(a);
            if (classify(w, nullptr) != Kind::Jump) continue;
            const uint32_t t = ((a + 4) & 0xF0000000u) | ((w & 0x03FFFFFF) << 2);
            if (img.contains(t) && !p.entries.count(t) && owners[t] >= 2) add.insert(t);
        }
    for (uint32_t t : add) seeds->push_back(t);
    return !add.empty();
}

std::vector<Program> bios_discover(const std::vector<uint8_t>& rom, const BiosLayout& l, std::vector<Image>* images)
{
    images->clear();
    for (const BiosRegion& r : l.regions) images->push_back(region_image(rom, r));
    std::vector<std::vector<uint32_t>> seeds(l.regions.size());
    for (uint32_t s : l.seeds) {
        const int i = region_of(l, s);
        if (i < 0) std::fprintf(stderr, "psx-recomp: seed 0x%08X lies in no code region of the image: ignored\n", s);
        else seeds[i].push_back(s);
    }
    std::vector<Program> progs(l.regions.size());
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t i = 0; i < l.regions.size(); i++) {
            Image& img = (*images)[i];
            img.entry_pc = seeds[i].empty() ? 0 : seeds[i][0];
            progs[i] = discover(img, seeds[i]);
        }
        for (size_t i = 0; i < l.regions.size(); i++) grew |= promote_shared_tails((*images)[i], progs[i], &seeds[i]);
        for (size_t i = 0; i < l.regions.size(); i++) {
            std::vector<uint32_t> out;
            for (const Function& f : progs[i].functions) leaving_targets((*images)[i], f, &out);
            for (uint32_t t : out) {
                const int j = region_of(l, t);
                if (j < 0 || static_cast<size_t>(j) == i) continue;
                bool known = false;
                for (uint32_t s : seeds[j]) known |= s == t;
                if (!known && (*images)[j].contains(t)) {
                    seeds[j].push_back(t);
                    grew = true;
                }
            }
        }
    }
    return progs;
}

//---- the dispatch file ---------------------------------------------------------------------------
void bios_records(const BiosLayout& l, const std::vector<Program>& progs, std::map<uint32_t, BiosRecord>* recs_out,
                  std::vector<BiosBody>* bodies_out)
{
    std::map<uint32_t, BiosRecord>& recs = *recs_out;
    std::vector<BiosBody>& bodies = *bodies_out;
    for (size_t i = 0; i < progs.size(); i++) {
        const BiosRegion& r = l.regions[i];
        auto key = [&](uint32_t a) { return a - r.run_lo + r.key_lo; };
        for (const Function& f : progs[i].functions) {
            const uint32_t phys = f.entry & 0x1FFFFFFF;
            recs[key(f.entry)] = BiosRecord{key(f.entry), 0, phys, true};
            for (uint32_t a : f.resumes) recs.emplace(key(a), BiosRecord{key(a), a, phys, false});   // see (4)
        }
    }
    // Bodies of the kernel keys, see (4).
    for (size_t i = 0; i < progs.size(); i++) {
        const BiosRegion& r = l.regions[i];
        if (!r.kernel) continue;
        std::map<uint32_t, const Function*> by_phys;
        for (const Function& f : progs[i].functions) by_phys[f.entry & 0x1FFFFFFF] = &f;
        for (const auto& [k, rec] : recs) {
            if (k - r.key_lo >= r.len) continue;
            const Function& f = *by_phys.at(rec.fn_phys);
            const uint32_t lo = (*f.insns.begin() - r.run_lo) + r.key_lo, hi = (*f.insns.rbegin() - r.run_lo) + r.key_lo + 4;
            bodies.push_back(BiosBody{k, lo, hi});
        }
    }
}

std::string emit_bios_dispatch(const std::vector<uint8_t>& rom, const BiosLayout& l, const std::vector<Image>& imgs,
                               const std::vector<Program>& progs, const std::string& stem, const std::string& image_id,
                               bool builtin)
{
    std::map<uint32_t, BiosRecord> recs;
    std::vector<BiosBody> bodies;
    bios_records(l, progs, &recs, &bodies);
    (void)imgs;
    const char* s = stem.c_str();
    std::string o;
    o += "// The BIOS's dispatch glue as the offline recompiler (psx-recomp bios) emits\n"
         "// it beside the BIOS's generated functions: the dispatch table sorted by key,\n"
         "// the kernel body and patch-range tables, the image description with its\n"
         "// copy windows, and the backend record whose two entries are the BIOS\n"
         "// dispatch loop. Do not edit: the build writes this file again from the ROM.\n"
         "//\n"
         "// Keys are ROM physical addresses, or RAM physical addresses of the kernel\n"
         "// copy. A resume key's record is a continuation that stores the resume\n"
         "// address in pc and enters its function, which resumes there. Every count is\n"
         "// taken from its table (the last entry of each array is a terminator that\n"
         "// is not a record).\n"
         "#include \"psx_bios_backend.h\"\n#include \"psx_cpu.h\"\n#include \"psx_dispatch.h\"\n\n";
    o += "//---- functions ----------------------------------------------------------------------------------\n";
    for (size_t i = 0; i < progs.size(); i++)
        for (const Function& f : progs[i].functions) put(&o, "void %s_func_%08X(CPUState* ctx);\n", s, f.entry & 0x1FFFFFFF);
    o += "\n//---- continuations -------------------------------------------------------------------------------\n";
    for (const auto& [k, r] : recs)
        if (!r.entry)
            put(&o, "static void %s_func_%08X_cont_%08X(CPUState* ctx)\n{\n    ctx->pc = 0x%08Xu;\n    %s_func_%08X(ctx);\n}\n", s,
                r.fn_phys, r.resume, r.resume, s, r.fn_phys);
    put(&o, "\n//---- tables --------------------------------------------------------------------------------------\n"
            "static const PsxBiosDispatchEntry %s_psx_bios_dispatch_records[] = {\n", s);
    for (const auto& [k, r] : recs) {
        if (r.entry) put(&o, "    {0x%08Xu, 0, %s_func_%08X},\n", k, s, r.fn_phys);
        else put(&o, "    {0x%08Xu, 0, %s_func_%08X_cont_%08X},\n", k, s, r.fn_phys, r.resume);
    }
    o += "    {0, 0, NULL},   // terminator\n};\n";
    put(&o, "#define %s_psx_bios_dispatch_count \\\n    ((uint32_t)(sizeof %s_psx_bios_dispatch_records / sizeof %s_psx_bios_dispatch_records[0] - 1))\n\n", s, s, s);
    put(&o, "// For each RAM kernel key, the body that contains it (sorted by entry).\n"
            "const PsxKernelBody %s_psx_bios_kernel_bodies[] = {\n", s);
    for (const BiosBody& b : bodies) put(&o, "    {0x%08Xu, 0x%08Xu, 0x%08Xu},\n", b.entry, b.start, b.end);
    o += "    {0, 0, 0},   // terminator\n};\n";
    put(&o, "#define %s_psx_bios_kernel_body_count \\\n    ((uint32_t)(sizeof %s_psx_bios_kernel_bodies / sizeof %s_psx_bios_kernel_bodies[0] - 1))\n\n", s, s, s);
    put(&o, "// Kernel bytes the game is allowed to patch (none are known for this image).\n"
            "const PsxKernelPatchRange %s_psx_bios_kernel_patch_ranges[] = {\n    {0, 0},   // terminator\n};\n", s);
    put(&o, "#define %s_psx_bios_kernel_patch_range_count \\\n    ((uint32_t)(sizeof %s_psx_bios_kernel_patch_ranges / sizeof %s_psx_bios_kernel_patch_ranges[0] - 1))\n\n", s, s, s);
    if (l.shell_len)
        put(&o, "// The image copies its shell to RAM 0x%X from ROM 0x%08X (%u bytes) and its\n// kernel to RAM 0x%X from ROM offset 0x%X (%u bytes).\n",
            l.shell_ram_lo, l.shell_rom_phys, l.shell_len, l.kernel_ram_lo, l.kernel_rom_off, l.kernel_len);
    else
        put(&o, "// The image copies no shell; its kernel code runs at RAM 0x%X, copied from\n// ROM offset 0x%X (%u bytes).\n",
            l.kernel_ram_lo, l.kernel_rom_off, l.kernel_len);
    put(&o, "static const PsxBiosDispatchTable %s_psx_bios_dispatch_table = {\n"
            "    %s_psx_bios_dispatch_count ? %s_psx_bios_dispatch_records : NULL,\n"
            "    %s_psx_bios_dispatch_count,\n    0x%X, 0x%X, 0x%08X,\n};\n\n",
        s, s, s, s, l.shell_ram_lo, l.shell_len, l.shell_rom_phys);
    uint32_t sum = 0;
    for (size_t i = 0; i < rom.size(); i += 4) sum += rom_word(rom, static_cast<uint32_t>(i));
    const std::string sha = hex_digest(rom);
    put(&o, "static const PsxBiosImage %s_psx_bios_image = {\n"
            "    0x%X, 0x%X, 0x%X,   // kernel copy window and its ROM offset\n"
            "    0x%X, 0x%X,          // boot-skip shell entry, delivered-event return\n"
            "    0x%X, 0x%08Xu, 0x%08Xu,   // size, CRC-32, word sum\n"
            "    \"%s\",\n    \"%s\", %u,\n};\n\n",
        s, l.kernel_ram_lo, l.kernel_ram_lo + l.kernel_len, l.kernel_rom_off, l.shell_entry_phys, l.deliver_event_ret,
        static_cast<uint32_t>(rom.size()), crc32_compute(rom.data(), rom.size()), sum, sha.c_str(), image_id.c_str(),
        builtin ? 1u : 0u);
    put(&o, "void %s_psx_dispatch(CPUState* ctx, uint32_t address) { psx_dispatch_impl(ctx, address, 0); }\n"
            "void %s_psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret) { psx_dispatch_impl(ctx, address, ret); }\n\n",
        s, s);
    put(&o, "const PsxBiosBackend %s_psx_bios_backend = {\n    &%s_psx_bios_image,\n    %s_psx_dispatch,\n    %s_psx_dispatch_call,\n",
        s, s, s, s);
    put(&o, "    %s_psx_bios_kernel_body_count ? %s_psx_bios_kernel_bodies : NULL,\n    %s_psx_bios_kernel_body_count,\n", s, s, s);
    put(&o, "    %s_psx_bios_kernel_patch_range_count ? %s_psx_bios_kernel_patch_ranges : NULL,\n"
            "    %s_psx_bios_kernel_patch_range_count,\n", s, s, s);
    put(&o, "    \"%s\",\n    \"%s\",\n    &%s_psx_bios_dispatch_table,\n};\n", sha.c_str(), image_id.c_str(), s);
    if (builtin) {
        put(&o, "\n// The backends this build carries translated: the registry is seeded from them.\n"
                "const PsxBiosBackend* const psx_bios_builtin_registry[] = {&%s_psx_bios_backend, NULL};\n"
                "const uint32_t psx_bios_builtin_registry_count = 1;\n", s);
        o += "\n__attribute__((constructor)) void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }\n";
        return o;
    }
    // Linked beside the built-in backend (a player's retail dump translated
    // into the program): registered before main, after the built-in list.
    put(&o, "\n// Registered before main: a program that links this translation runs the image natively.\n"
            "__attribute__((constructor)) static void %s_psx_bios_register_ctor(void)\n{\n"
            "    g_psx_cps_mode = 1;\n    psx_bios_register(&%s_psx_bios_backend);\n}\n", s, s);
    return o;
}

std::string emit_bios_empty_dispatch(const std::string& stem, const std::string& image_id)
{
    const char* s = stem.c_str();
    std::string o;
    put(&o, "// %s_dispatch.c - dispatch glue of the built-in BIOS as the offline\n", s);
    o += "// recompiler emits it when the build carries no BIOS translation (psx-recomp\n"
         "// bios --empty): empty dispatch, kernel body and patch-range tables, no copy\n"
         "// windows, the image description and the backend record whose two entries\n"
         "// are the BIOS dispatch loop, and the built-in registry that lists it.\n"
         "// Do not edit: the tool writes this file again.\n"
         "//\n"
         "// With no record the loop leaves every address, ROM included, to the\n"
         "// interpreter, so the backend runs the image the build bundles (the size,\n"
         "// CRC-32 and word sum the build writes to bundled_bios_identity.h, by which\n"
         "// start-up pairs that file with this backend). Without that header the\n"
         "// description names a 512 KiB image of CRC-32 0. Every count is taken from\n"
         "// its table (the last entry of each array is a terminator, not a record).\n"
         "#include \"psx_bios_backend.h\"\n#include \"psx_cpu.h\"\n#include \"psx_dispatch.h\"\n\n"
         "#if defined(__has_include)\n#if __has_include(\"bundled_bios_identity.h\")\n"
         "#include \"bundled_bios_identity.h\"\n#endif\n#endif\n"
         "#ifndef VANDROSEL_BUNDLED_BIOS_SIZE\n#define VANDROSEL_BUNDLED_BIOS_SIZE 0x80000u\n"
         "#define VANDROSEL_BUNDLED_BIOS_CRC32 0x00000000u\n#endif\n"
         "#ifndef VANDROSEL_BUNDLED_BIOS_WORDSUM\n#define VANDROSEL_BUNDLED_BIOS_WORDSUM 0x00000000u\n#endif\n\n";
    put(&o, "static const PsxBiosDispatchEntry %s_psx_bios_dispatch_records[] = {\n    {0, 0, NULL},   // terminator\n};\n", s);
    put(&o, "#define %s_psx_bios_dispatch_count \\\n    ((uint32_t)(sizeof %s_psx_bios_dispatch_records / sizeof %s_psx_bios_dispatch_records[0] - 1))\n\n", s, s, s);
    put(&o, "static const PsxKernelBody %s_psx_bios_kernel_bodies[] = {\n    {0, 0, 0},   // terminator\n};\n", s);
    put(&o, "#define %s_psx_bios_kernel_body_count \\\n    ((uint32_t)(sizeof %s_psx_bios_kernel_bodies / sizeof %s_psx_bios_kernel_bodies[0] - 1))\n\n", s, s, s);
    put(&o, "static const PsxKernelPatchRange %s_psx_bios_kernel_patch_ranges[] = {\n    {0, 0},   // terminator\n};\n", s);
    put(&o, "#define %s_psx_bios_kernel_patch_range_count \\\n    ((uint32_t)(sizeof %s_psx_bios_kernel_patch_ranges / sizeof %s_psx_bios_kernel_patch_ranges[0] - 1))\n\n", s, s, s);
    put(&o, "static const PsxBiosDispatchTable %s_psx_bios_dispatch_table = {\n"
            "    %s_psx_bios_dispatch_count ? %s_psx_bios_dispatch_records : NULL,\n"
            "    %s_psx_bios_dispatch_count,\n    0, 0, 0,   // no shell copy: nothing is keyed by it\n};\n\n",
        s, s, s, s);
    put(&o, "static const PsxBiosImage %s_psx_bios_image = {\n"
            "    0, 0, 0,   // no kernel copy window: no translated kernel code to bless\n"
            "    0, 0,      // no boot skip, no event emulation without translated BIOS code\n"
            "    VANDROSEL_BUNDLED_BIOS_SIZE, VANDROSEL_BUNDLED_BIOS_CRC32, VANDROSEL_BUNDLED_BIOS_WORDSUM,\n"
            "    \"\", \"%s\", 1,\n};\n\n",
        s, image_id.c_str());
    put(&o, "void %s_psx_dispatch(CPUState* ctx, uint32_t address) { psx_dispatch_impl(ctx, address, 0); }\n"
            "void %s_psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret) { psx_dispatch_impl(ctx, address, ret); }\n\n",
        s, s);
    put(&o, "const PsxBiosBackend %s_psx_bios_backend = {\n    &%s_psx_bios_image,\n    %s_psx_dispatch,\n    %s_psx_dispatch_call,\n",
        s, s, s, s);
    put(&o, "    %s_psx_bios_kernel_body_count ? %s_psx_bios_kernel_bodies : NULL,\n    %s_psx_bios_kernel_body_count,\n", s, s, s);
    put(&o, "    %s_psx_bios_kernel_patch_range_count ? %s_psx_bios_kernel_patch_ranges : NULL,\n"
            "    %s_psx_bios_kernel_patch_range_count,\n", s, s, s);
    put(&o, "    \"\",\n    \"%s\",\n    &%s_psx_bios_dispatch_table,\n};\n\n", image_id.c_str(), s);
    put(&o, "// The backends this build carries in its own generated code: the registry is seeded from them.\n"
            "const PsxBiosBackend* const psx_bios_builtin_registry[] = {&%s_psx_bios_backend, NULL};\n"
            "const uint32_t psx_bios_builtin_registry_count = 1;\n", s);
    o += "\n__attribute__((constructor)) void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }\n";
    return o;
}

}  // namespace Recomp
