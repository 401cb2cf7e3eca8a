// elf2psxexe.cpp - packs a linked guest program (ELF32 little-endian MIPS) into a PS-X EXE.
//
// Usage: elf2psxexe <input.elf> <output.exe>
//
// The payload is the file bytes of the PT_LOAD segments, laid out from the
// lowest segment address, with gaps zero-filled and padded with zeros to a
// multiple of 2,048 bytes as disc-resident executables are. The zero-filled
// tail past the last file byte (memory size beyond file size) becomes the BSS
// range. Header fields written (all little-endian):
//   0  "PS-X EXE"         16 entry pc (e_entry)     20 gp (symbol _gp, else 0)
//   24 load address       28 payload size           40/44 BSS address/size
//   48 stack base (symbol __stack_top, else 0: the loader keeps its own)
//   52 stack offset 0     76 region text "Sony Computer Entertainment Inc. for North America area"
// Every other byte is 0. The input must be MIPS I code (what -march=r3000
// produces) without position-independent calls, linked into main RAM, with its
// entry point inside the loaded bytes. On any error the tool names the problem,
// writes no output file (removing a partial one) and exits with status 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr size_t   HEADER_BYTES      = 2048;
constexpr size_t   SECTOR_BYTES      = 2048;
constexpr uint32_t MAIN_RAM_BYTES    = 0x800000;
constexpr size_t   MAX_INPUT_BYTES   = 64u << 20;   // far beyond any guest program
constexpr uint32_t PT_LOAD           = 1;
constexpr uint32_t SHT_SYMTAB        = 2;
constexpr uint16_t ET_EXEC           = 2;
constexpr uint16_t EM_MIPS           = 8;
constexpr uint32_t EF_MIPS_PIC       = 0x2;
constexpr uint32_t EF_MIPS_CPIC      = 0x4;
constexpr uint32_t EF_MIPS_ARCH_MASK = 0xF0000000;  // 0 = MIPS I
constexpr char     REGION_TEXT[]     = "Sony Computer Entertainment Inc. for North America area";

struct Segment {
    uint32_t offset, vaddr, filesz, memsz;
};

// Bounded little-endian reads from the input image; a read past the end fails.
class Image {
public:
    explicit Image(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool has(uint64_t offset, uint64_t size) const { return offset <= bytes_.size() && size <= bytes_.size() - offset; }
    uint16_t u16(uint64_t off) const { return static_cast<uint16_t>(bytes_[off] | bytes_[off + 1] << 8); }
    uint32_t u32(uint64_t off) const { return uint32_t{u16(off)} | uint32_t{u16(off + 2)} << 16; }
    const uint8_t* at(uint64_t off) const { return bytes_.data() + off; }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

bool fail(const std::string& what)
{
    std::fprintf(stderr, "elf2psxexe: %s\n", what.c_str());
    return false;
}

std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

bool in_main_ram(uint32_t address)
{
    const uint32_t segment = address & 0xE0000000;
    return (segment == 0x00000000 || segment == 0x80000000 || segment == 0xA0000000) &&
           (address & 0x1F800000) == 0;
}

// The value of a named symbol from the static symbol table, if there is one.
std::optional<uint32_t> find_symbol(const Image& elf, const char* name)
{
    const uint32_t shoff = elf.u32(32);
    const uint16_t shentsize = elf.u16(46);
    const uint16_t shnum = elf.u16(48);
    if (shoff == 0 || shentsize < 40 || !elf.has(shoff, uint64_t{shentsize} * shnum)) return std::nullopt;
    for (uint16_t i = 0; i < shnum; ++i) {
        const uint64_t sh = shoff + uint64_t{i} * shentsize;
        if (elf.u32(sh + 4) != SHT_SYMTAB) continue;
        const uint32_t sym_off = elf.u32(sh + 16), sym_size = elf.u32(sh + 20), link = elf.u32(sh + 24);
        if (link >= shnum || !elf.has(sym_off, sym_size)) return std::nullopt;
        const uint64_t str_sh = shoff + uint64_t{link} * shentsize;
        const uint32_t str_off = elf.u32(str_sh + 16), str_size = elf.u32(str_sh + 20);
        if (!elf.has(str_off, str_size)) return std::nullopt;
        const size_t name_len = std::strlen(name);
        for (uint64_t s = sym_off; s + 16 <= uint64_t{sym_off} + sym_size; s += 16) {
            const uint32_t name_off = elf.u32(s);
            if (name_off >= str_size || str_size - name_off <= name_len) continue;   // room for name + NUL
            const char* candidate = reinterpret_cast<const char*>(elf.at(str_off + name_off));
            if (std::memcmp(candidate, name, name_len + 1) == 0) return elf.u32(s + 4);
        }
    }
    return std::nullopt;
}

bool read_segments(const Image& elf, std::vector<Segment>& out)
{
    const uint32_t phoff = elf.u32(28);
    const uint16_t phentsize = elf.u16(42);
    const uint16_t phnum = elf.u16(44);
    if (phentsize < 32 || !elf.has(phoff, uint64_t{phentsize} * phnum))
        return fail("program header table lies outside the file");
    for (uint16_t i = 0; i < phnum; ++i) {
        const uint64_t ph = phoff + uint64_t{i} * phentsize;
        if (elf.u32(ph) != PT_LOAD) continue;
        const Segment s{elf.u32(ph + 4), elf.u32(ph + 8), elf.u32(ph + 16), elf.u32(ph + 20)};
        if (s.memsz == 0) continue;
        if (s.filesz > s.memsz) return fail("segment at " + hex(s.vaddr) + " has more file bytes than memory bytes");
        if (!elf.has(s.offset, s.filesz)) return fail("segment at " + hex(s.vaddr) + " lies outside the file");
        const uint64_t end = uint64_t{s.vaddr} + s.memsz;
        if (!in_main_ram(s.vaddr) || (s.vaddr & 0x1FFFFFFF) + uint64_t{s.memsz} > MAIN_RAM_BYTES)
            return fail("segment [" + hex(s.vaddr) + ", " + hex(end) + ") does not lie in main RAM");
        out.push_back(s);
    }
    if (out.empty()) return fail("no loadable segment");
    std::sort(out.begin(), out.end(), [](const Segment& a, const Segment& b) { return a.vaddr < b.vaddr; });
    for (size_t i = 1; i < out.size(); ++i) {
        if ((out[i].vaddr & 0xE0000000) != (out[0].vaddr & 0xE0000000))
            return fail("segments are linked for different address segments");
        if (uint64_t{out[i - 1].vaddr} + out[i - 1].memsz > out[i].vaddr)
            return fail("segments at " + hex(out[i - 1].vaddr) + " and " + hex(out[i].vaddr) + " overlap");
    }
    return true;
}

void put_u32(std::vector<uint8_t>& b, size_t off, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool convert(const char* in_path, const char* out_path)
{
    std::ifstream in(in_path, std::ios::binary);
    if (!in) return fail(std::string("cannot open ") + in_path);
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > MAX_INPUT_BYTES) return fail(std::string(in_path) + " is too large for a guest program");
    }
    if (in.bad()) return fail(std::string("cannot read ") + in_path);
    const Image elf(std::move(bytes));

    if (!elf.has(0, 52) || std::memcmp(elf.at(0), "\x7f" "ELF", 4) != 0)
        return fail(std::string(in_path) + " is not an ELF file");
    if (elf.at(0)[4] != 1 || elf.at(0)[5] != 1) return fail(std::string(in_path) + " is not 32-bit little-endian");
    if (elf.u16(16) != ET_EXEC || elf.u16(18) != EM_MIPS)
        return fail(std::string(in_path) + " is not a linked MIPS executable");
    const uint32_t flags = elf.u32(36);
    if ((flags & EF_MIPS_ARCH_MASK) != 0) return fail("code is not MIPS I (built without -march=r3000?)");
    if (flags & (EF_MIPS_PIC | EF_MIPS_CPIC)) return fail("code uses position-independent calls (-mabicalls)");

    std::vector<Segment> segs;
    if (!read_segments(elf, segs)) return false;
    const uint32_t load = segs.front().vaddr;
    if (load % 4 != 0) return fail("load address " + hex(load) + " is not word-aligned");
    uint64_t file_end = load, mem_end = load;
    for (const Segment& s : segs) {
        if (s.filesz) file_end = std::max(file_end, uint64_t{s.vaddr} + s.filesz);
        mem_end = std::max(mem_end, uint64_t{s.vaddr} + s.memsz);
    }
    if (file_end == load) return fail("no loadable bytes");
    const uint32_t entry = elf.u32(24);
    if (entry < load || entry >= file_end) return fail("entry point " + hex(entry) + " lies outside the loaded bytes");

    const uint64_t used = file_end - load;
    const uint64_t padded = (used + SECTOR_BYTES - 1) / SECTOR_BYTES * SECTOR_BYTES;
    if ((load & 0x1FFFFFFF) + padded > MAIN_RAM_BYTES) return fail("padded image does not fit in main RAM");
    std::vector<uint8_t> exe(HEADER_BYTES + padded, 0);
    for (const Segment& s : segs)
        std::copy_n(elf.at(s.offset), s.filesz, exe.begin() + HEADER_BYTES + (s.vaddr - load));

    std::memcpy(exe.data(), "PS-X EXE", 8);
    put_u32(exe, 16, entry);
    put_u32(exe, 20, find_symbol(elf, "_gp").value_or(0));
    put_u32(exe, 24, load);
    put_u32(exe, 28, static_cast<uint32_t>(padded));
    if (mem_end > file_end) {
        put_u32(exe, 40, static_cast<uint32_t>(file_end));
        put_u32(exe, 44, static_cast<uint32_t>(mem_end - file_end));
    }
    put_u32(exe, 48, find_symbol(elf, "__stack_top").value_or(0));
    std::memcpy(exe.data() + 76, REGION_TEXT, sizeof REGION_TEXT - 1);

    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
    out.close();
    if (!out) return fail(std::string("cannot write ") + out_path);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: elf2psxexe <input.elf> <output.exe>\n");
        return 1;
    }
    if (!convert(argv[1], argv[2])) {
        std::remove(argv[2]);   // never leave a stale or half-written image behind
        return 1;
    }
    return 0;
}
