// bios_choice.cpp - the BIOS image for a run.
//
// Design notes
//  (1) An image is identified by streaming it through the CRC-32 in 1 MiB
//      pieces, never by reading it whole: a player may pick any file, and a
//      multi-gigabyte one must cost time, not memory. A file that is not a
//      regular one (a FIFO would block) counts as one that cannot be opened.
//  (2) Every result of resolve_bios_for_runtime that is not empty has its
//      backend active already: validation activates, and the built-in
//      backend is activated before its path is returned.
//  (3) The choice for a run, in steps:
//        registry empty (the setup host) -> warning, none
//        candidate = the explicit text, else bios.cfg
//          candidate valid -> it;  invalid -> OpenBIOS, or none without it
//          no candidate, or one whose file is gone -> OpenBIOS (saying so for
//            the one that is gone), or the prompt without it
//        OpenBIOS -> the bundled image when it matches its backend, else a warning and none
//      A valid candidate is one a backend serves, or any 512 KiB image: a
//      known dump is served by its BIOS module (cached, or built when a
//      toolchain is beside the executable); without one, or for an unknown
//      image, the interpreter backend runs it and one line says so and why.
//  (4) OpenBIOS may be used unless the title forbids it (g_host_settings.openbios_allowed).
#include "startup/bios_choice.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "disc/crc32.h"
#include "psx_bios_backend.h"
#include "psx_codegen_host.h"
#include "psx_host_startup.h"
#include "psx_interp.h"
#include "startup/disc_choice.h"   // the cache file bios.cfg
#include "startup/host_paths.h"
#include "startup/host_state.h"
#include "startup/launcher_glue.h"

namespace fs = std::filesystem;

//---- state ------------------------------------------------------------------------------------------------
static const char k_bundled_bios_rel[] = "bios/openbios.bin";   // where the built-in image is expected
static const char k_expected_bios_label[] = "SCPH1001.BIN";       // the usual name of a retail dump
static std::string s_bios_exe_dir;   // the folder modules are prepared for; set by resolve_bios_for_runtime

//---- identity ----------------------------------------------------------------------------------------------
static constexpr size_t k_crc_piece_bytes = 1u << 20;

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc32, uint64_t* size)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;   // see (1)
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return nullptr;
    const uintmax_t bytes = fs::file_size(path, ec);
    if (ec) return nullptr;
    if (size != nullptr) *size = bytes;
    if (bytes < 1) return nullptr;
    std::unique_ptr<char[]> piece(new char[k_crc_piece_bytes]);
    uint32_t reg = 0xFFFFFFFFu;
    uint64_t total = 0;
    while (in) {
        in.read(piece.get(), static_cast<std::streamsize>(k_crc_piece_bytes));
        const std::streamsize got = in.gcount();
        if (got > 0) reg = crc32_update(reg, piece.get(), static_cast<uint64_t>(got));
        total += static_cast<uint64_t>(got);
    }
    if (in.bad() || total != bytes) return nullptr;   // a short read
    const uint32_t crc = ~reg;
    if (crc32 != nullptr) *crc32 = crc;
    psx_bios_bundled();   // seeds the registry
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b != nullptr && b->image != nullptr && b->image->size == bytes && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

static bool modules_possible(void)
{
    return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()) != 0;
}

std::string bios_accepted_images(void)
{
    std::string out;
    psx_bios_bundled();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b == nullptr || b->image == nullptr || b->image->bundled != 0) continue;
        if (!out.empty()) out += ", ";
        out += std::string(b->image->image_id != nullptr ? b->image->image_id : "") + " (" +
               std::to_string(b->image->size / 1024) + " KB)";
    }
    if (modules_possible()) {
        for (const PsxKnownBiosImage& k : psx_known_bios_images) {
            if (out.find(k.label) != std::string::npos) continue;
            if (!out.empty()) out += ", ";
            out += std::string(k.label) + " (512 KB, built on first use)";
        }
    }
    return out.empty() ? std::string("(this build ships its own BIOS)") : out;
}

// 524288 -> "524,288".
static std::string grouped(uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string bios_accepted_lines(void)
{
    const std::string size = grouped(0x80000u) + " bytes";
    std::string out;
    psx_bios_bundled();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b == nullptr || b->image == nullptr || b->image->bundled != 0) continue;
        out += std::string("- ") + (b->image->image_id != nullptr ? b->image->image_id : "") + " (" +
               grouped(b->image->size) + " bytes)\n";
    }
    const bool modules = modules_possible();
    for (const PsxKnownBiosImage& k : psx_known_bios_images) {
        if (out.find(k.id) != std::string::npos) continue;   // served by its registered module already
        out += std::string("- ") + k.label + " (" + size + ", CRC32 " + [&] {
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08X", k.crc32);
            return std::string(crc);
        }() + (modules ? "), translated once on first use\n" : "), run interpreted\n");
    }
    out += "- any other image of " + size + ", run interpreted\n";
    const PsxBiosBackend* own = psx_bios_bundled();
    if (own != nullptr && g_host_settings.openbios_allowed)
        out += std::string("- the bundled ") + (own->image->image_id != nullptr ? own->image->image_id : "BIOS") + " (" +
               k_bundled_bios_rel + " beside the program)\n";
    return out;
}

// An image no backend serves runs on the interpreter backend, which runs any
// 512 KiB image; its description names the image (size and CRC-32) and one
// line says it runs interpreted and why.
static bool run_interpreted(const fs::path& path, uint32_t crc, const char* why)
{
    if (psx_bios_activate(&psx_interp_bios_backend) == 0) return false;
    psx_bios_image.size = 0x80000u;
    psx_bios_image.crc32 = crc;
    // Start-up validates the chosen image twice (the choice, then the
    // machine's bring-up): the line is written once per image.
    static std::string s_noted;
    char line[1400];
    std::snprintf(line, sizeof line, "vandrosel: BIOS %s (CRC32 %08X) runs interpreted: %s\n", path.string().c_str(),
                  crc, why);
    if (s_noted != line) std::fputs(line, stderr);
    s_noted = line;
    return true;
}

bool validate_bios_for_launch(const fs::path& path)
{
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* b = bios_backend_for_file(path, &crc, &size)) return psx_bios_activate(b) != 0;
    if (size == 0x80000u) {
        // A known dump is served by its module when one is cached or can be
        // built here; anything else, or a module that fails, runs interpreted.
        const std::string file = path.string();
        const char* model = psx_bios_module_known_id(crc, 0x80000u);
        if (model != nullptr && modules_possible() && psx_bios_module_is_cached(file.c_str(), s_bios_exe_dir.c_str()) == 0)
            launcher_notice("Preparing your BIOS",
                            (std::string(model) +
                             " is not part of this build, so it will be compiled from your own image now. This "
                             "happens once and can take a minute; the game starts when it finishes.")
                                .c_str());
        char err[512] = "";
        if (const PsxBiosBackend* m = psx_bios_module_acquire(file.c_str(), s_bios_exe_dir.c_str(), 1, err, sizeof err))
            return psx_bios_activate(m) != 0;
        return run_interpreted(path, crc, err[0] != '\0' ? err : "no BIOS module for it");
    }
    char head[200];
    std::snprintf(head, sizeof head, "That BIOS (%s bytes, CRC32 %08X) is not an image this build can run: a "
                  "PlayStation BIOS image is exactly %s bytes (512 KiB).\n\nThis build accepts:\n",
                  grouped(size).c_str(), crc, grouped(0x80000u).c_str());
    const std::string text = head + bios_accepted_lines() + "\nFile: " + path.string();
    launcher_warning("BIOS Mismatch", text.c_str());
    return false;
}

//---- paths -------------------------------------------------------------------------------------------------
static bool exists_quiet(const fs::path& p)
{
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

static fs::path absolute_or_same(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = VandroselV4::host_absolute(p, ec);
    return ec ? p : abs;
}

fs::path resolve_bios_path(const char* text, const char* argv0)
{
    if (text == nullptr || *text == '\0') return {};
    const fs::path p(text);
    if (exists_quiet(p)) return absolute_or_same(p);
    if (const fs::path hit = VandroselV4::resolve_bios_rom(p); hit != p) return absolute_or_same(hit);
    if (VandroselV4::host_path_is_absolute(p)) return p;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (const fs::path up = find_upward(exe_dir, p); !up.empty()) return up / p;
    for (fs::path dir = absolute_or_same(exe_dir);;) {
        const fs::path want = dir / p;
        if (const fs::path hit = VandroselV4::resolve_bios_rom(want); hit != want && exists_quiet(hit)) return hit;
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    const fs::path nested = fs::path("vandrosel-v4") / p;
    if (const fs::path up = find_upward(exe_dir, nested); !up.empty()) return up / nested;
    return p;
}

// A candidate of the retail search is usable when a retail backend has its
// identity, or it is a known dump (served by its module, or interpreted);
// without any backend only the reference dump counts.
static bool retail_candidate_usable(const fs::path& p)
{
    uint32_t crc = 0;
    uint64_t size = 0;
    const PsxBiosBackend* b = bios_backend_for_file(p, &crc, &size);
    if (psx_bios_registry_count == 0) return size == 0x80000 && crc == 0x37157331u;
    if (b != nullptr) return b->image->bundled == 0;
    return size == 0x80000 && psx_bios_module_known_id(crc, 0x80000) != nullptr;
}

fs::path discover_retail_bios_near_from(const fs::path& start)
{
    static const char* const k_subdirs[] = {"bios", "", "system", "firmware", "vandrosel/bios", "vandrosel-v4/bios"};
    static const char* const k_names[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
    psx_bios_bundled();
    for (fs::path dir = absolute_or_same(start);;) {
        for (const char* sub : k_subdirs) {
            for (const char* name : k_names) {
                const fs::path cand = *sub != '\0' ? dir / sub / name : dir / name;
                std::error_code ec;
                if (!fs::is_regular_file(cand, ec) || !retail_candidate_usable(cand)) continue;
                fs::path found = fs::canonical(cand, ec);
                return ec ? absolute_or_same(cand) : found;
            }
        }
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}

fs::path discover_retail_bios_near(const char* argv0) { return discover_retail_bios_near_from(exe_dir_from_argv(argv0)); }

//---- the choice for a run, see (3) ----------------------------------------------------------------------------
static const char k_bios_filters[] = "PlayStation BIOS (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";

static fs::path prompt_for_bios(const char* argv0)
{
    const std::string& name = s_picker_game_name;
    const std::string accepted = bios_accepted_images();
    launcher_notice((name + " \xE2\x80\x94 PlayStation BIOS needed").c_str(),
                    (name + " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next "
                            "window, select your PlayStation BIOS dump. This build requires the exact image it was "
                            "compiled from: " +
                     accepted + ". Usually named " + k_expected_bios_label +
                     " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is "
                     "NOT the game disc \xE2\x80\x94 that is asked for next.)")
                        .c_str());
    const std::string title = name + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    for (;;) {
        fs::path chosen;
        if (!pick_runtime_file(title.c_str(), k_bios_filters, &chosen, "--bios")) return {};
        if (validate_bios_for_launch(chosen)) {
            write_cached_path(argv0, "bios.cfg", chosen);
            return chosen;
        }
    }
}

static fs::path bundled_bios(const PsxBiosBackend* openbios, const char* argv0)
{
    const fs::path p = resolve_bios_path(k_bundled_bios_rel, argv0);
    if (openbios != nullptr && exists_quiet(p) && bios_backend_for_file(p, nullptr, nullptr) == openbios &&
        psx_bios_activate(openbios) != 0)
        return p;
    const char* image = openbios != nullptr && openbios->image->image_id != nullptr ? openbios->image->image_id : "";
    launcher_warning("Bundled BIOS Missing",
                     (std::string("This build ships its own BIOS (") + image +
                      "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                      k_bundled_bios_rel + "\n\nReinstall or rebuild.")
                         .c_str());
    return {};
}

fs::path resolve_bios_for_runtime(const char* text, const char* argv0, bool explicit_choice)
{
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    const PsxBiosBackend* openbios = psx_bios_bundled();
    const bool openbios_ok = openbios != nullptr && g_host_settings.openbios_allowed;   // see (4)
    if (psx_bios_registry_count == 0) {
        launcher_warning("Setup host \xE2\x80\x94 finish Generate & rebuild",
                         "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                         "rebuild in the launcher. After that succeeds the rebuilt program, build/release/bin/vandrosel "
                         "in the checkout (where bios/, mods/ and the settings live), starts in place of this one.");
        return {};
    }
    // Any 512 KiB image can run (interpreted when nothing translates it).
    const fs::path candidate = explicit_choice && text != nullptr && *text != '\0' ? resolve_bios_path(text, argv0)
                                                                                 : read_cached_path(argv0, "bios.cfg");
    if (exists_quiet(candidate)) {
        if (validate_bios_for_launch(candidate)) return candidate;
        if (!openbios_ok) return {};   // the warning was shown
    } else if (!openbios_ok) {
        return prompt_for_bios(argv0);
    } else if (!candidate.empty()) {
        // The choice stays where it is written (settings.toml, bios.cfg): the
        // dump plays again once its file is back.
        std::fprintf(stderr, "vandrosel: the chosen BIOS %s is not found; OpenBIOS is used for now (the choice is "
                     "kept: it plays again once the file is back)\n", candidate.string().c_str());
    }
    return bundled_bios(openbios, argv0);
}
