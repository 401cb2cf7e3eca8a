// ps1_exe_parser.h - reads and checks a PS-X EXE file (the game's main executable).
//
// A PS-X EXE is a 2,048-byte header followed by the code and data payload that
// the loader copies to the header's load address in main RAM. The parser checks
// every header field it interprets against main RAM, checks the payload against
// the header, and reads the optional analysis-guard trailer (the number of bytes
// at the end of the payload that code analysis must leave alone).
//
// Results are decided by the return value alone: an empty optional or false is a
// failure and leaves one complete sentence in the caller's error text. A success
// may still leave text behind: when the entry point lies outside the loaded
// payload the text reads "Warning: Entry point ..." (overlay-based loading). So
// never treat a non-empty error text as a failure; to tell the warning apart
// without reading text, ask PS1ExeHeader::entry_outside_loaded_range().
// Nothing here throws for a bad file. Safe on any thread (no shared state).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Vandrosel {

inline constexpr size_t   PS1_EXE_HEADER_BYTES   = 2048;     // header, before the payload
inline constexpr size_t   PS1_EXE_MIN_FILE_BYTES = 2052;     // the header and one word
inline constexpr uint32_t PS1_MAIN_RAM_BYTES     = 0x800000; // the 8 MiB main-RAM window
inline constexpr uint32_t PS1_EXE_MAX_GUARD_BYTES = 4096;    // largest analysis-guard count

/// The 2,048 header bytes, carried unchanged. The fields the parser interprets
/// are read and written through the accessors (little-endian); every other byte
/// (gp, stack, region text, ...) is kept but not interpreted.
struct PS1ExeHeader {
    static constexpr size_t OFF_ENTRY_PC     = 16;
    static constexpr size_t OFF_LOAD_ADDRESS = 24;
    static constexpr size_t OFF_PAYLOAD_SIZE = 28;
    static constexpr size_t OFF_BSS_ADDRESS  = 40;
    static constexpr size_t OFF_BSS_SIZE     = 44;
    static constexpr size_t OFF_GUARD_MAGIC  = 2016;   // "VNDRGRD1", optional
    static constexpr size_t OFF_GUARD_COUNT  = 2024;

    std::array<uint8_t, PS1_EXE_HEADER_BYTES> bytes{};

    /// True when the first eight bytes are "PS-X EXE".
    bool has_magic() const;
    /// True when the analysis-guard trailer magic "VNDRGRD1" is present.
    bool has_guard_trailer() const;

    uint32_t entry_pc() const { return get_u32(OFF_ENTRY_PC); }
    uint32_t load_address() const { return get_u32(OFF_LOAD_ADDRESS); }
    uint32_t payload_size() const { return get_u32(OFF_PAYLOAD_SIZE); }
    uint32_t bss_address() const { return get_u32(OFF_BSS_ADDRESS); }
    uint32_t bss_size() const { return get_u32(OFF_BSS_SIZE); }       // 0 = no BSS
    uint32_t guard_count_field() const { return get_u32(OFF_GUARD_COUNT); }

    void set_entry_pc(uint32_t v) { set_u32(OFF_ENTRY_PC, v); }
    void set_load_address(uint32_t v) { set_u32(OFF_LOAD_ADDRESS, v); }
    void set_payload_size(uint32_t v) { set_u32(OFF_PAYLOAD_SIZE, v); }
    void set_bss_address(uint32_t v) { set_u32(OFF_BSS_ADDRESS, v); }
    void set_bss_size(uint32_t v) { set_u32(OFF_BSS_SIZE, v); }

    /// True when the entry point lies below the load address or at or past the
    /// end of the payload: exactly when a successful validate_header leaves its
    /// "Warning: ..." text in the error string.
    bool entry_outside_loaded_range() const;

    uint32_t get_u32(size_t offset) const;
    void     set_u32(size_t offset, uint32_t value);
};

/// A parsed executable: the header, the payload it owns, and the number of
/// bytes at the payload's end that code analysis leaves alone (0 without a
/// valid trailer).
struct PS1Executable {
    PS1ExeHeader         header;
    std::vector<uint8_t> payload;
    uint32_t             analysis_guard_bytes = 0;

    /// Checks the header, that the payload holds exactly the header's size, and
    /// the BSS range. False on failure with the message in `error`; true on
    /// success, and then `error` is empty or holds the entry-point warning.
    bool validate(std::string& error) const;
};

/// Reads PS-X EXE files and buffers. Every function clears `error` first, so
/// after a success it is empty or holds the entry-point warning; the returned
/// optional or bool is what says whether the file was accepted.
class PS1ExeParser {
public:
    /// Reads the whole file at `path` (a regular file) and parses it.
    static std::optional<PS1Executable> parse_file(const std::string& path, std::string& error);
    /// Parses a whole file image held in memory.
    static std::optional<PS1Executable> parse_buffer(std::span<const uint8_t> bytes, std::string& error);
    /// Checks magic, load address, payload size and entry point; true (with
    /// the warning text) when only the entry point lies outside the payload.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

/// Analysis-guard byte count of the trailer: G when the trailer magic is
/// present, G is 1..4096 and a multiple of 4, and the payload holds at least
/// G + 4 bytes; otherwise 0.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t payload_size);

/// Narrows the executable to the text size the title's configuration gives
/// (`game.text_size`): accepts it unchanged when it is the payload size or the
/// payload size rounded up to 4 KiB, or cuts the payload to a smaller 4 KiB
/// multiple (guard count then 0). False with the message on refusal, and the
/// executable is left unchanged.
bool apply_static_analysis_bound(PS1Executable& executable, uint32_t text_size, std::string& error);

}  // namespace Vandrosel
