// ps1_exe_parser.cpp - reads and checks a PS-X EXE file (the game's main executable).
//
// Design notes
//  (1) Addresses are compared in physical form (address & 0x1FFFFFFF). Main RAM
//      is the first 8 MiB of physical memory seen through KUSEG (top three bits
//      000), KSEG0 (100) or KSEG1 (101); KSEG2 and the mirrors above 8 MiB are
//      not RAM. An image is linked for one segment, so entry point and load
//      address must share it.
//  (2) Checks run in a fixed order and the first failure wins, so one file
//      always gives the same message.
//  (3) The BSS range, when there is one, must lie wholly inside main RAM: a
//      loader zero-fills it, and a range past the 8 MiB window (or one whose
//      end wraps past 4 GiB) would have it write outside RAM.
//  (4) parse_file never reads more than the largest valid image: a file longer
//      than header + 8 MiB cannot match any header's payload size, so only its
//      header is read and the same checks as parse_buffer's give the same
//      message without holding the whole file in memory.
#include "core/ps1_exe_parser.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace Vandrosel {

//---- address helpers ----------------------------------------------------------
namespace {

constexpr uint32_t PHYS_MASK     = 0x1FFFFFFF;
constexpr uint32_t SEGMENT_MASK  = 0xE0000000;
constexpr uint32_t KUSEG_BASE    = 0x00000000;
constexpr uint32_t KSEG0_BASE    = 0x80000000;
constexpr uint32_t KSEG1_BASE    = 0xA0000000;
constexpr uint32_t RAM_WINDOW_MASK = 0x1F800000;   // bits that must be 0 inside the first 8 MiB
constexpr uint32_t PAGE_BYTES    = 4096;

constexpr char EXE_MAGIC[8]   = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
constexpr char GUARD_MAGIC[8] = {'V', 'N', 'D', 'R', 'G', 'R', 'D', '1'};

uint32_t phys(uint32_t address) { return address & PHYS_MASK; }
uint32_t segment_base(uint32_t address) { return address & SEGMENT_MASK; }

// See (1): bits 29 and 30 clear (KUSEG's low half or KSEG0), or exactly KSEG1.
bool in_main_ram(uint32_t address)
{
    const bool segment_ok = (address & 0x60000000) == 0 || segment_base(address) == KSEG1_BASE;
    return segment_ok && (address & RAM_WINDOW_MASK) == 0;
}

// Only called for addresses that passed in_main_ram.
const char* segment_name(uint32_t address)
{
    switch (segment_base(address)) {
    case KSEG0_BASE: return "KSEG0";
    case KSEG1_BASE: return "KSEG1";
    case KUSEG_BASE:
    default:         return "KUSEG";
    }
}

// The magic as printf's "%.8s" would show it: up to eight bytes, ending at a NUL.
std::string magic_message(const PS1ExeHeader& header)
{
    const char* text = reinterpret_cast<const char*>(header.bytes.data());
    const std::string_view got(text, strnlen(text, sizeof EXE_MAGIC));
    return fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", got);
}

// The header checks of parse_buffer, given the header bytes and the size of the
// whole image; see (4) for why the image itself is not needed.
bool check_header_and_size(const uint8_t* header_bytes, size_t total_bytes, PS1ExeHeader& header,
                           std::string& error)
{
    if (total_bytes < PS1_EXE_MIN_FILE_BYTES) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", total_bytes);
        return false;
    }
    std::memcpy(header.bytes.data(), header_bytes, PS1_EXE_HEADER_BYTES);
    if (!header.has_magic()) {
        error = magic_message(header);
        return false;
    }
    if (!PS1ExeParser::validate_header(header, error)) return false;
    const uint64_t expected = PS1_EXE_HEADER_BYTES + uint64_t{header.payload_size()};
    if (expected != total_bytes) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                            expected, header.payload_size(), total_bytes);
        return false;
    }
    return true;
}

}  // namespace

//---- header -------------------------------------------------------------------
uint32_t PS1ExeHeader::get_u32(size_t offset) const
{
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
           uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
}

void PS1ExeHeader::set_u32(size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool PS1ExeHeader::has_magic() const
{
    return std::memcmp(bytes.data(), EXE_MAGIC, sizeof EXE_MAGIC) == 0;
}

bool PS1ExeHeader::has_guard_trailer() const
{
    return std::memcmp(bytes.data() + OFF_GUARD_MAGIC, GUARD_MAGIC, sizeof GUARD_MAGIC) == 0;
}

bool PS1ExeHeader::entry_outside_loaded_range() const
{
    const uint64_t load = load_address();
    const uint64_t entry = entry_pc();
    return entry < load || entry >= load + payload_size();
}

bool PS1ExeParser::validate_header(const PS1ExeHeader& header, std::string& error)
{
    error.clear();
    if (!header.has_magic()) {
        error = magic_message(header);
        return false;
    }
    const uint32_t load = header.load_address();
    const uint32_t size = header.payload_size();
    const uint32_t entry = header.entry_pc();
    if (!in_main_ram(load)) {
        error = fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF", load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > PS1_MAIN_RAM_BYTES) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
        return false;
    }
    // Both terms are below 8 MiB here, so neither sum can wrap.
    if (phys(load) + size > PS1_MAIN_RAM_BYTES) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load, load + size,
                            segment_base(load) + PS1_MAIN_RAM_BYTES);
        return false;
    }
    if (!in_main_ram(entry)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }
    if (segment_base(entry) != segment_base(load)) {
        error = fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
                            "an image has one link segment",
                            entry, segment_name(entry), load, segment_name(load));
        return false;
    }
    if (header.entry_outside_loaded_range()) {
        // Not a failure: some images start in code that an overlay loads later.
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
                            "This may indicate overlay-based loading.", entry, load, load + size);
    }
    return true;
}

//---- executable ---------------------------------------------------------------
bool PS1Executable::validate(std::string& error) const
{
    // validate_header checks the magic first and leaves the warning on success;
    // the checks below overwrite it only when they fail.
    if (!PS1ExeParser::validate_header(header, error)) return false;
    const uint32_t load = header.load_address();
    const uint32_t size = header.payload_size();
    if (payload.size() != size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size, payload.size());
        return false;
    }
    const uint32_t bss = header.bss_address();
    const uint32_t bss_size = header.bss_size();
    if (bss_size == 0) return true;

    const uint32_t code_start = phys(load);
    const uint32_t code_end = code_start + size;
    // Ends are shown unwrapped, so that a range past 4 GiB reads as such.
    const uint64_t bss_end = uint64_t{bss} + bss_size;
    const uint64_t load_end = uint64_t{load} + size;
    if (phys(bss) < code_end) {
        if (phys(bss) < code_start) {
            error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss,
                                bss_end, load, load_end);
            return false;
        }
        // The loader zero-fills BSS, so payload bytes under it must already be 0.
        const auto tail = payload.begin() + (phys(bss) - code_start);
        if (std::any_of(tail, payload.end(), [](uint8_t b) { return b != 0; })) {
            error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                                bss, bss_end, load, load_end);
            return false;
        }
    }
    // See (3).
    if (!in_main_ram(bss) || uint64_t{phys(bss)} + bss_size > PS1_MAIN_RAM_BYTES) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) leaves main RAM: it must lie within KUSEG "
                            "0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
                            bss, bss_end);
        return false;
    }
    return true;
}

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t payload_size)
{
    if (!header.has_guard_trailer()) return 0;
    const uint32_t guard = header.guard_count_field();
    if (guard == 0 || guard > PS1_EXE_MAX_GUARD_BYTES || guard % 4 != 0) return 0;
    // A guard that would cover the whole payload (or all but less than a word) is ignored.
    return payload_size < guard + 4 ? 0 : guard;
}

//---- parser -------------------------------------------------------------------
std::optional<PS1Executable> PS1ExeParser::parse_buffer(std::span<const uint8_t> bytes, std::string& error)
{
    error.clear();
    PS1Executable exe;
    if (!check_header_and_size(bytes.data(), bytes.size(), exe.header, error)) return std::nullopt;
    exe.payload.assign(bytes.begin() + PS1_EXE_HEADER_BYTES, bytes.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, exe.header.payload_size());
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::string& path, std::string& error)
{
    error.clear();
    const auto open_failed = [&] {
        error = fmt::format("Failed to open file: {}", path);
        return std::nullopt;
    };
    // A stream opens a directory without complaint (reads fail later) and would
    // block on a FIFO, so anything but a regular file is refused up front.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return open_failed();
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return open_failed();

    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    if (end < 0 || !in) {
        error = "Failed to read file";
        return std::nullopt;
    }
    const uint64_t file_bytes = static_cast<uint64_t>(end);
    if (file_bytes < PS1_EXE_MIN_FILE_BYTES) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", file_bytes);
        return std::nullopt;
    }

    // See (4): past the largest valid image only the header is read.
    const bool oversized = file_bytes > PS1_EXE_HEADER_BYTES + PS1_MAIN_RAM_BYTES;
    std::vector<uint8_t> data(oversized ? PS1_EXE_HEADER_BYTES : static_cast<size_t>(file_bytes));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (static_cast<size_t>(in.gcount()) != data.size()) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (oversized) {
        PS1ExeHeader header;
        check_header_and_size(data.data(), static_cast<size_t>(file_bytes), header, error);
        return std::nullopt;   // it cannot pass: no header allows a payload this large
    }
    return parse_buffer(data, error);
}

//---- analysis bound -----------------------------------------------------------
bool apply_static_analysis_bound(PS1Executable& executable, uint32_t text_size, std::string& error)
{
    error.clear();
    PS1ExeHeader& header = executable.header;
    const uint32_t load = header.load_address();
    const uint32_t size = header.payload_size();
    const uint32_t entry = header.entry_pc();
    if (text_size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
        return false;
    }
    if (uint64_t{phys(load)} + text_size > PS1_MAIN_RAM_BYTES) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
        return false;
    }
    const uint64_t covered_end = uint64_t{load} + std::min(text_size, size);
    if (entry < load || entry >= covered_end) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, entry);
        return false;
    }
    if (text_size > size) {
        // The configuration may name the page-rounded reservation of the image.
        const uint64_t page_rounded = (uint64_t{size} + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
        if (text_size == page_rounded) return true;
        error = fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
                            "page-rounded reservation", text_size, size);
        return false;
    }
    if (text_size == size) return true;
    if (text_size % PAGE_BYTES != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
        return false;
    }
    if (executable.payload.size() != size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                            executable.payload.size(), size);
        return false;
    }
    header.set_payload_size(text_size);
    executable.payload.resize(text_size);
    executable.analysis_guard_bytes = 0;   // the guarded tail was cut off with the rest
    return true;
}

}  // namespace Vandrosel
