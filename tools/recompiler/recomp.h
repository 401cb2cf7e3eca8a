// recomp.h - psx-recomp, the offline recompiler: turns the text of a PS-X
// EXE into C functions in the generated-code contract and the dispatch
// tables the runtime searches.
//
// Three steps, each a free function over plain records: discovery finds the
// functions and their blocks (recomp_analysis.cpp), emission writes one C
// function per entry (recomp_emit.cpp), and the tables step writes the
// dispatch file (recomp_tables.cpp). Instruction words are decoded by the
// interpreter's own decoder, so both agree on what every word is. Errors
// throw std::runtime_error with a sentence naming the file or value; only
// main catches them. Host tool; single-threaded.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace VandroselV4 {
struct AddressCopyRange;
}

namespace Recomp {

inline constexpr uint32_t MAX_FUNCTION_WORDS = 65536;   // a descent stops growing a function past this
inline constexpr uint32_t FUNCTIONS_PER_FILE = 2000;    // past this the functions go to part files
inline constexpr uint32_t BIOS_INSNS_PER_PART = 500;    // a BIOS part file's instructions (about)

/// The image the tool translates: the words of the EXE's text at their
/// guest addresses (text_lo .. text_lo + 4 * words.size()).
struct Image {
    uint32_t text_lo = 0;             ///< guest address of the first word (as the EXE names it)
    std::vector<uint32_t> words;      ///< the analysed text, little-endian words
    uint32_t entry_pc = 0;
    bool kernel_code = false;         ///< a BIOS's own code: words below physical 0x10000 are translated too
    std::string source_sha256;        ///< SHA-256 of the whole EXE file (64 lower-case hex digits); empty when unknown
    bool contains(uint32_t a) const { return (a & 3) == 0 && a - text_lo < 4u * words.size(); }
    uint32_t word(uint32_t a) const { return words[(a - text_lo) >> 2]; }
};

/// How an instruction leaves its straight line, decided once per word.
enum class Kind : uint8_t {
    Plain,      ///< runs and goes on at pc + 4
    Branch,     ///< BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ: target or pc + 8
    BranchLink, ///< BLTZAL, BGEZAL: links, target leaves the function
    Jump,       ///< J
    Call,       ///< JAL
    JumpReg,    ///< JR, JALR: leave for a register
    Syscall,    ///< SYSCALL: the runtime decides; pc + 4 when it goes on
    Mtc0,       ///< MTC0/CTC0: a software interrupt may be taken before pc + 4
    Break,      ///< BREAK: the runtime stops the program
    Stop,       ///< not translated: the function leaves with pc here
};

/// The kind of word w and, for Stop, why.
Kind classify(uint32_t w, const char** why);

/// One function: every address its descent reached, the block leaders, the
/// resume points (dispatch records besides the entry) and the addresses
/// where it hands over to the dispatcher untranslated.
struct Function {
    uint32_t entry = 0;
    std::set<uint32_t> insns;     ///< translated instructions, delay slots included
    std::set<uint32_t> leaders;   ///< block starts
    std::set<uint32_t> resumes;   ///< resume points (entry excluded)
    std::map<uint32_t, const char*> stops;   ///< addresses reached but not translated, and why
    std::map<uint32_t, std::vector<uint32_t>> jump_tables;   ///< a jump table's JR: the in-text targets its table held
};

struct Program {
    std::vector<Function> functions;   ///< sorted by entry
    std::set<uint32_t> entries;
};

/// Discovery from the entry pc, the seeds and every call target found on the
/// way (transitively). Functions whose entry is not translatable are left out.
Program discover(const Image& img, const std::vector<uint32_t>& seeds);

/// Reads a seeds file: one hexadecimal guest address a line ("0x" optional),
/// blank lines and text after '#' ignored.
std::vector<uint32_t> read_seeds(const std::string& path);

/// The C source of the functions fs (in order) for the image. Functions are
/// named prefix + their address (masked with name_mask) in eight hex digits.
/// hosted: the hosted instruction form (psx_hosted.h), for libraries built
/// outside the program that reach the runtime only through its table.
std::string emit_functions(const Image& img, const Program& p, size_t first, size_t count,
                           const std::string& stem, const std::string& prefix = "func_",
                           uint32_t name_mask = 0xFFFFFFFFu, bool hosted = false);

/// The functions of a shard (hosted form, after emit_functions' header with
/// no function): each a static body with its exported wrapper func_%08X;
/// direct[i] names the entries p.functions[i] calls in place instead of
/// through the dispatcher (the shard flavour's plan: its ranges cover them).
std::string emit_shard_functions(const Image& img, const Program& p, const std::vector<std::set<uint32_t>>& direct);

/// The dispatch file: the sorted records, the index, the code ranges and the
/// text window of the image, the SHA-256 of the program it was made from
/// (psx_game_source_sha256), the lookups and the start-up constructor. A
/// null image gives the zero-record file with the built-in title's window
/// and no source.
std::string emit_dispatch(const Image* img, const Program* p, const std::string& stem);

//---- BIOS mode (recomp_bios.cpp) -----------------------------------------------------------------
/// ROM bytes as the BIOS runs them: at run_lo (KSEG1 for the ROM, KSEG0 for
/// a copy), keyed from key_lo on (ROM physical, or RAM physical for the
/// kernel copy).
struct BiosRegion {
    std::string name;
    uint32_t run_lo = 0, rom_off = 0, len = 0, key_lo = 0;
    bool kernel = false;
};

/// Where a BIOS image's code runs and what is known about it.
struct BiosLayout {
    std::vector<BiosRegion> regions;
    uint32_t kernel_ram_lo = 0, kernel_len = 0, kernel_rom_off = 0;   ///< the kernel copy window
    uint32_t shell_ram_lo = 0, shell_len = 0, shell_rom_phys = 0;     ///< the shell copy window (0: none)
    uint32_t shell_entry_phys = 0, deliver_event_ret = 0;
    std::vector<uint32_t> seeds;   ///< run addresses of known entries
    std::string image_id;          ///< from the profile; empty for the test BIOS
    std::string expect_sha256;     ///< the profile's digest of the image; empty when none
};

/// The layout of rom from its own info table or from the profile (when
/// given); throws "no copy windows for this image (give --profile)" for
/// an image that has neither.
BiosLayout bios_layout(const std::vector<uint8_t>& rom, const std::string& profile);

/// The regions of the copies an image makes (the ROM-keyed shell copy and
/// the RAM-keyed kernel copy, at most one each) and of its whole ROM; what
/// names where the copies come from in messages. Throws for a copy that is
/// not a word-aligned range of the ROM, and "no copy windows for this image
/// (give --profile)" for none.
void bios_layout_add_copies(const std::vector<uint8_t>& rom, const std::vector<VandroselV4::AddressCopyRange>& copies,
                            const std::string& what, BiosLayout* l);

/// Seeds from the kernel copy's words: every code address of the copy that
/// an instruction pair builds or a data word holds (its call tables).
void bios_layout_seed_constants(const std::vector<uint8_t>& rom, BiosLayout* l);

/// The layout of an image that describes itself nowhere, from booting it on
/// the runtime's interpreter, with no disc, for a number of frames: its
/// copies are the RAM ranges that hold ROM bytes around the entries the
/// interpreter ran, the entries are its seeds (see recomp_bios_boot.cpp).
/// rom_path holds the bytes of rom. Throws "no copy windows ..." when the
/// boot ran no copied code. summary gets one line of what was found.
BiosLayout bios_layout_from_boot(const std::vector<uint8_t>& rom, const std::string& rom_path, uint32_t frames,
                                 std::string* summary);

/// Discovery over every region (the images are written to *images, one per
/// region), until no region gains an entry from another.
std::vector<Program> bios_discover(const std::vector<uint8_t>& rom, const BiosLayout& l, std::vector<Image>* images);

/// The BIOS dispatch file; builtin adds the built-in registry.
std::string emit_bios_dispatch(const std::vector<uint8_t>& rom, const BiosLayout& l, const std::vector<Image>& imgs,
                               const std::vector<Program>& progs, const std::string& stem, const std::string& image_id,
                               bool builtin);

/// The zero-record built-in BIOS glue the program carries without a BIOS
/// translation: empty tables, no copy windows, the image description of the
/// image the build bundles (read from bundled_bios_identity.h when the build
/// writes one) and the built-in registry holding its backend, whose dispatch
/// loop then leaves every address to the interpreter.
std::string emit_bios_empty_dispatch(const std::string& stem, const std::string& image_id);

//---- shard mode (recomp_shard.cpp) ---------------------------------------------------------------
/// Guest bytes as the game loaded them: the file they came from and the
/// guest address of their first byte.
struct ShardWindow {
    std::string file;
    uint32_t addr = 0;
    std::vector<uint8_t> bytes;
};

struct ShardSpec {
    std::vector<ShardWindow> windows;
    std::vector<uint32_t> entries;   ///< function entries (full guest addresses)
    uint32_t region = 0;             ///< physical page the shard's name begins with
    uint64_t pair_id = 0;
    bool has_pair = false;
    std::string stem;                ///< the shard's name without ".so": X_Y or X_Y_Z
};

/// One shard: the C source in the hosted instruction form with its exports,
/// and the range manifest.
struct ShardSource {
    std::string source, ranges;
    size_t functions = 0;
};

/// Thrown by emit_shard when discovery found no translatable function: the
/// window holds nothing to build a shard of.
struct NothingToTranslate : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The shard of spec; throws std::runtime_error with a sentence naming the
/// window, entry or value that does not fit.
ShardSource emit_shard(const ShardSpec& spec);

/// "psx-recomp shard ..." (recomp_shard_main.cpp): the exit status.
int shard_command(int argc, char** argv);

/// One window of a capture file (recomp_captures.cpp): the RAM bytes the
/// runtime captured from load_addr (guard bytes included) and its evidence.
struct CaptureWindow {
    uint32_t load_addr = 0;          ///< KSEG0 address of the first byte
    std::vector<uint8_t> bytes;      ///< "size" bytes
    uint32_t guard_bytes = 0;        ///< bytes after the window proper (0 or 4)
    uint32_t crc = 0;                ///< CRC-32 of bytes: the Y of the window's shard name
    std::vector<uint32_t> seeds;     ///< dispatch entries, ascending
    size_t executed = 0;             ///< executed words
};

/// The windows of a "vandrosel overlay capture v3" file, in file order;
/// throws std::runtime_error naming the file and line of the first fault.
std::vector<CaptureWindow> read_capture_file(const std::string& path);

/// "psx-recomp config-hash --game-toml FILE" (recomp_shard_main.cpp): prints
/// the title's game id, its overlay configuration hash and the shard tag
/// folder name the runtime reads; the exit status.
int config_hash_command(int argc, char** argv);

/// n digits at s[at] are all hexadecimal.
bool hex_digits(const std::string& s, size_t at, size_t n);
/// v in eight upper-case hex digits.
std::string hex8(uint32_t v);

//---- BIOS module flavour (recomp_bios_module.cpp) ------------------------------------------------
/// One record of a BIOS dispatch table: a function entry, or a resume point
/// whose continuation stores resume in pc and enters the function at fn_phys.
struct BiosRecord {
    uint32_t key, resume, fn_phys;   ///< resume: the run address a continuation stores (0 for an entry)
    bool entry;
};
/// The body [start, end) of the kernel function a kernel key lies in (RAM physical).
struct BiosBody {
    uint32_t entry, start, end;
};

/// The dispatch records by key and the kernel bodies of a BIOS translation.
void bios_records(const BiosLayout& l, const std::vector<Program>& progs, std::map<uint32_t, BiosRecord>* recs,
                  std::vector<BiosBody>* bodies);

/// The glue of a BIOS module: the module exports with the identity record the
/// loader reads from the file, the backend record and
/// the module's own dispatch loop, reaching the runtime only through the two
/// tables its init export keeps. translated: the records name the functions
/// progs translated (emitted beside it); otherwise the table is empty and
/// every address goes to the runtime's miss path.
std::string emit_bios_module(const std::vector<uint8_t>& rom, const BiosLayout& l, const std::vector<Program>& progs,
                             const std::string& stem, const std::string& image_id, bool translated);

}  // namespace Recomp
