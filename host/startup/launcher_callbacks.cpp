// launcher_callbacks.cpp - the launcher's disc and BIOS checks, the raw disc
// conversion, the BIOS module preparation and the memory-card summary.
//
// Design notes
//  (1) The checks never fail once they have a record (and, for discs, a
//      path): an unreadable file is answered with a verdict, not an error, so
//      the launcher always has something to show.
//  (2) The disc check answers from the regional catalogue alone while the
//      game has not started in this process: a disc of another regional
//      build is not read here at all.
//  (3) The SBI warning is shown once per distinct text for the whole
//      process, however often the launcher asks about the same disc; a check
//      that passes forgets the text, so a later failure is shown again.
//  (4) The disc conversion runs only the install's own script
//      (tools/prepare_disc.py in the executable's folder) with python3, as a
//      child process without a shell. Folders above the install are not
//      searched: whoever can write there must not get code run by the
//      player's launcher.
//  (5) A disc is the title's by the serial it boots (disc_serial_is_expected),
//      the rule the setup's generate also applies, so the launcher never
//      shows as verified a disc the generate then refuses. The record's
//      serial and region are the disc's: a file without a disc's file system
//      carries none, so the dashboard shows no serial or region of the
//      title's (nor of a disc picked before) beside its refusal.
//  (6) A picked cue sheet that cannot be used is played as the image it names
//      or the one beside it, without the sheet's other tracks (CD audio):
//      start-up warns of it, and this check agrees, with a caution (verdict 2)
//      naming both files instead of a plain pass.
// Sections: state, text helpers, disc check, BIOS check, BIOS preparation,
// disc conversion, memory cards.
#include "startup/launcher_callbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>
#include <vector>

#include "devices/memcard.h"
#include "disc/crc32.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "platform/plat_process.h"
#include "psx_bios_backend.h"
#include "psx_codegen_host.h"
#include "psx_fntrace.h"
#include "psx_host_startup.h"
#include "psx_netplay.h"
#include "startup/bios_choice.h"
#include "startup/disc_choice.h"
#include "startup/host_paths.h"
#include "startup/host_state.h"
#include "startup/launcher_glue.h"
#include "startup/sbi_check.h"

namespace fs = std::filesystem;

//---- state ------------------------------------------------------------------------------------------------
bool        g_lnch_netplay_available = false;
bool        g_lnch_can_regen = false;
std::string g_lnch_chosen_bios;
std::string g_launcher_disc_path;
std::string g_session_disc_fp;
bool        g_session_netplay_disc_ok = false;
static std::string s_last_companion_warning;   // the SBI text last shown, see (3)

void launcher_callbacks_reset(void)
{
    g_lnch_netplay_available = false;
    g_lnch_can_regen = false;
    g_lnch_chosen_bios.clear();
    g_launcher_disc_path.clear();
    g_session_disc_fp.clear();
    g_session_netplay_disc_ok = false;
    s_last_companion_warning.clear();
}

void launcher_callbacks_set_title(const char* argv0)
{
    g_lnch_expected_serial = g_host_settings.expected_serial;
    g_lnch_expected_crc = g_host_settings.expected_crc;
    g_lnch_has_crc = g_host_settings.has_expected_crc;
    g_lnch_argv0 = argv0 != nullptr ? argv0 : "";
}

//---- text helpers -----------------------------------------------------------------------------------------
// "%s" into a caller's buffer: cut to its size, always terminated; nothing for a null buffer or size 0.
static void put_text(char* buf, size_t size, const std::string& text)
{
    if (buf == nullptr || size == 0) return;
    std::snprintf(buf, size, "%s", text.c_str());
}

template <size_t N>
static void put_field(char (&field)[N], const std::string& text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

//---- disc check -------------------------------------------------------------------------------------------
int ae_disc_verify(const char* path, MorvexLauncherCDiscVerify* out)
{
    if (path == nullptr || *path == '\0' || out == nullptr) return 0;
    g_launcher_disc_path = path;
    std::memset(out, 0, sizeof *out);
    if (fntrace_is_game_started() == 0) {   // see (2)
        const int r = VandroselV4::regional::picked(path);
        if (r != 0) {
            out->verdict = r == 1 ? 1 : 3;
            out->regional_handoff = r == 1 ? 1 : 0;
            return 1;
        }
    }
    const fs::path image(path);
    const std::string expected = expected_serial_for_disc(image, g_lnch_expected_serial);
    const VandroselV4::NetplayDiscExpect expect = netplay_expect_for_disc(image);
    const VandroselV4::DiscIdentity id =
        VandroselV4::identify_disc(image, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc,
                                   g_lnch_netplay_available ? &expect : nullptr);
    // The expected serial stands in for a disc that boots none, see (5).
    put_field(out->serial, !id.boot_serial.empty() ? id.boot_serial : id.iso9660_found ? expected : std::string());
    put_field(out->region, id.iso9660_found ? id.region : std::string());
    out->identified = id.iso9660_found ? 1 : 0;

    if (g_lnch_netplay_available) {
        out->track_count = id.tracks;
        out->netplay_match = id.netplay_ok ? 1 : 0;
        put_field(out->fingerprint, id.toc_fingerprint);
        put_field(out->message, id.netplay_error);
        g_session_disc_fp = id.toc_fingerprint;
        g_session_netplay_disc_ok = !id.toc_fingerprint.empty() && id.netplay_ok;
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
    } else {
        out->netplay_match = 1;
        g_session_netplay_disc_ok = false;
        g_session_disc_fp.clear();
    }

    // A refusal says why in the record's message (the netplay text, when
    // there is one, is about a disc that is accepted), see (5).
    const bool serial_wrong = !disc_serial_is_expected(id, expected);
    std::string refusal;
    if (!id.readable || !id.iso9660_found)
        refusal = !id.error.empty() ? id.error : "This file is not a disc image.";
    else if (serial_wrong)
        refusal = "This is " + disc_serial_refusal(id, expected) + ".";
    if (!refusal.empty()) {
        out->verdict = 3;
        put_field(out->message, refusal);
    } else if (g_lnch_has_crc && id.crc_computed && !id.crc_matches) out->verdict = 2;
    else if (g_lnch_netplay_available) out->verdict = id.netplay_ok ? 1 : 2;
    else out->verdict = 1;

    const VandroselV4::DiscPathResolution res = VandroselV4::resolve_disc_path(image);
    if (res.cue_fallback && out->verdict != 3) {   // see (6)
        out->verdict = 2;
        if (out->message[0] == '\0')
            put_field(out->message, "The cue sheet \"" + res.requested_path.filename().string() +
                                        "\" cannot be used: \"" + res.mount_path.filename().string() +
                                        "\" plays instead, without its CD audio tracks.");
    }
    const SbiSetupCheck sbi =
        VandroselV4::check_sbi_setup(res.data_path, res.mount_path, g_sbi_requirements, g_sbi_requirement_count);
    out->sbi_state = !sbi.required ? 0 : sbi.ok ? 2 : 1;
    if (!sbi.ok) {   // see (3)
        out->verdict = 3;
        if (refusal.empty()) put_field(out->message, sbi.message);
        if (sbi.message != s_last_companion_warning) {
            s_last_companion_warning = sbi.message;
            launcher_warning("SBI file required", sbi.message.c_str());
        }
    } else {
        s_last_companion_warning.clear();
    }
    return 1;
}

//---- BIOS check -------------------------------------------------------------------------------------------
static std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// The BIOS path the player's text names: resolved, or the text unchanged when that gives nothing.
static fs::path bios_lookup(const char* text)
{
    const fs::path p = resolve_bios_path(text, g_lnch_argv0.c_str());
    return p.empty() ? fs::path(text != nullptr ? text : "") : p;
}

static std::string exe_dir_text(void) { return exe_dir_from_argv(g_lnch_argv0.c_str()).string(); }

// The model a backend serves: "OpenBIOS" for the bundled one, the known
// dump's label ("SCPH-5501"), else the image's own name.
static std::string backend_model(const PsxBiosBackend* b)
{
    if (b->image->bundled != 0) return "OpenBIOS";
    const char* known = psx_bios_module_known_id(b->image->crc32, b->image->size);
    if (known != nullptr) return known;
    return b->image->image_id != nullptr ? b->image->image_id : "a BIOS of its own";
}

// What this build carries, for the messages: "SCPH-5501 and OpenBIOS".
static std::string carried_bioses(void)
{
    std::vector<std::string> names;
    psx_bios_bundled();   // seeds the registry
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b == nullptr || b->image == nullptr) continue;
        const std::string n = backend_model(b);
        bool seen = false;
        for (const std::string& m : names) seen = seen || m == n;
        if (!seen) names.push_back(n);
    }
    std::string out;
    for (size_t i = 0; i < names.size(); i++)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out.empty() ? std::string("no BIOS") : out;
}

// Whether path is the player's chosen BIOS of this start, whose file is not
// there, and the bundled OpenBIOS plays in its place: the choice is kept, so
// the dump plays again once its file is back.
static bool openbios_stands_in_for(const fs::path& path)
{
    if (g_lnch_chosen_bios.empty() || !g_host_settings.openbios_allowed || psx_bios_bundled() == nullptr) return false;
    std::error_code ec;
    const fs::path a = fs::absolute(path, ec).lexically_normal();
    return !ec && a == fs::absolute(fs::path(g_lnch_chosen_bios), ec).lexically_normal() && !ec;
}

// The checks of a given path; throws only what the file system throws. The
// texts name the BIOS the file is and the ones this build carries, never a
// dump the build does not expect.
static void bios_verify_file(const char* text, bool modules, MorvexLauncherCBiosVerify* out, std::string* message)
{
    const fs::path path = bios_lookup(text);
    std::error_code ec;
    std::ifstream in;
    if (fs::is_regular_file(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open() && openbios_stands_in_for(path)) {
        out->usable = 1;
        *message = fmt("%.64s is not found, so OpenBIOS is used for now. Put the file back to play on it again.",
                       path.filename().string().c_str());
        return;
    }
    if (!in.is_open()) {
        *message = "BIOS file not found.";
        return;
    }
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size != LAUNCHER_BIOS_BYTES) {
        *message = fmt("BIOS must be exactly %lld bytes (got %lld). Use %s.", static_cast<long long>(LAUNCHER_BIOS_BYTES),
                       ec ? -1LL : static_cast<long long>(size), LAUNCHER_BIOS_LABEL);
        return;
    }
    std::vector<char> bytes(LAUNCHER_BIOS_BYTES);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        *message = "Failed to read BIOS file.";
        return;
    }
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    psx_bios_bundled();   // seeds the registry
    const PsxBiosBackend* served = psx_bios_registry_count != 0 ? bios_backend_for_file(path, nullptr, nullptr) : nullptr;
    if (crc == LAUNCHER_BIOS_CRC32) {
        *message = fmt("%s (CRC OK).", LAUNCHER_BIOS_LABEL);
    } else {
        out->crc_mismatch = 1;
        if (served != nullptr && served->image->bundled != 0)
            *message = fmt("OpenBIOS, the BIOS bundled with this build (CRC32 %08X).", crc);
        else if (served != nullptr)
            *message = fmt("%s (CRC32 %08X), compiled into this build.", backend_model(served).c_str(), crc);
        else
            *message = fmt("CRC32 %08X (this build carries %s).", crc, carried_bioses().c_str());
    }
    if (psx_bios_registry_count == 0 || served != nullptr) {
        out->usable = 1;
        return;
    }
    // A known dump: a cached module makes it ready; the setup host compiles
    // it into the program with Generate & rebuild (it offers no module
    // preparation); elsewhere a module is prepared for it once.
    const char* model = psx_bios_module_known_id(crc, static_cast<uint32_t>(size));
    if (model != nullptr) out->crc_mismatch = 0;
    if (modules && model != nullptr && psx_bios_module_is_cached(path.string().c_str(), exe_dir_text().c_str()) != 0) {
        out->usable = 1;
        *message = fmt("%s (CRC OK, ready).", model);
    } else if (g_lnch_can_regen && model != nullptr) {
        out->needs_prepare = 1;
        *message = fmt("%s is not compiled into the current build (it carries %s). Generate & rebuild to switch (or "
                       "use OpenBIOS).",
                       model, carried_bioses().c_str());
    } else if (modules && model != nullptr) {
        out->needs_prepare = 1;
        *message = fmt("%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.",
                       model);
    } else if (model != nullptr) {   // no module for it here: the interpreter runs it
        out->usable = 1;
        *message = fmt("%s (CRC OK). No BIOS module can be built here, so it runs interpreted.", model);
    } else {   // any 512 KiB image runs on the interpreter
        out->usable = 1;
        *message += " It runs interpreted.";
    }
}

int ae_bios_verify(const char* path, MorvexLauncherCBiosVerify* out)
{
    if (out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    std::string message;
    try {
        const PsxBiosBackend* openbios = psx_bios_bundled();
        if (path == nullptr || *path == '\0') {
            if (!g_host_settings.openbios_allowed) {
                message = fmt("PlayStation BIOS required (%s).", LAUNCHER_BIOS_LABEL);
            } else if (openbios != nullptr) {
                out->usable = 1;
                message = "Using bundled OpenBIOS.";
            } else if (psx_bios_registry_count != 0) {
                message = fmt("PlayStation BIOS required (%s).", LAUNCHER_BIOS_LABEL);
            } else {
                out->usable = 1;
                message = fmt("OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). After the "
                              "rebuild the new program starts in place of this one.",
                              LAUNCHER_BIOS_LABEL);
            }
        } else {
            bios_verify_file(path, psx_bios_module_supported(exe_dir_text().c_str()) != 0, out, &message);
        }
    } catch (const std::exception& e) {
        message = fmt("BIOS check failed: %s", e.what());
    } catch (...) {
        message = "BIOS check failed.";
    }
    put_field(out->message, message);
    return 1;
}

//---- BIOS preparation -------------------------------------------------------------------------------------
struct BiosPrepareProgress {
    LauncherJobProgressFn fn;
    void*                 user;
};

// Forwards one report of the module build to the launcher's callback.
static void ae_bios_prepare_progress(void* ctx, float fraction, const char* text)
{
    const BiosPrepareProgress* p = static_cast<const BiosPrepareProgress*>(ctx);
    if (p == nullptr || p->fn == nullptr) return;
    p->fn(p->user, fraction, text);
}

int ae_bios_prepare(const char* path, char* err, size_t err_size, LauncherJobProgressFn progress, void* user)
{
    put_text(err, err_size, "");
    if (path == nullptr || *path == '\0') {
        put_text(err, err_size, "No BIOS selected.");
        return 0;
    }
    std::string bios, folder;
    try {
        bios = bios_lookup(path).string();
        folder = exe_dir_text();
    } catch (const std::exception& e) {
        put_text(err, err_size, std::string("BIOS check failed: ") + e.what());
        return 0;
    }
    BiosPrepareProgress ctx{progress, user};
    char acquire_err[512] = "";
    psx_bios_module_set_progress(ae_bios_prepare_progress, &ctx);
    const PsxBiosBackend* b = psx_bios_module_acquire(bios.c_str(), folder.c_str(), 1, acquire_err, sizeof acquire_err);
    psx_bios_module_set_progress(nullptr, nullptr);
    if (b == nullptr) {
        put_text(err, err_size, acquire_err);
        return 0;
    }
    if (progress != nullptr) progress(user, 1.0f, "BIOS ready.");
    return 1;
}

//---- disc conversion, see (4) -----------------------------------------------------------------------------
fs::path launcher_prepare_disc_script(const fs::path& exe_dir)
{
    const fs::path script = exe_dir / "tools" / "prepare_disc.py";
    std::error_code ec;
    return fs::is_regular_file(script, ec) ? script : fs::path();
}

int launcher_prepare_disc_in(const fs::path& exe_dir, const char* source, char* out_path, size_t out_size, char* err,
                             size_t err_size)
{
    if (source == nullptr || *source == '\0' || out_path == nullptr || out_size == 0) return 0;
    put_text(out_path, out_size, "");
    put_text(err, err_size, "");
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(source), ec)) {
        put_text(err, err_size, "Source dump not found.");
        return 0;
    }
    const fs::path script = launcher_prepare_disc_script(exe_dir);
    if (script.empty()) {
        put_text(err, err_size, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    const fs::path out_dir = exe_dir / "glar";
    fs::create_directories(out_dir, ec);   // a failure shows as the script's own
    const std::string script_s = script.string(), out_s = out_dir.string();
    const char* argv[] = {"python3", script_s.c_str(), source, "--out-dir", out_s.c_str(), nullptr};
    PlatSpawnOptions opt{};
    opt.argv = argv;
    opt.output = PLAT_OUTPUT_INHERIT;
    char spawn_err[256] = "";
    PlatProcess* child = plat_process_spawn(&opt, spawn_err, sizeof spawn_err);
    int status = 127;   // a shell's "command not found" when python3 cannot start
    if (child != nullptr) {
        if (plat_process_wait(child, -1, &status) != 1) status = 1;
        plat_process_close(child);
    } else {
        std::fprintf(stderr, "vandrosel: %s\n", spawn_err);
    }
    if (status != 0) {
        put_text(err, err_size, fmt("prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.", status));
        return 0;
    }
    fs::path pick = out_dir / "Glimmerfall Arena (USA).cue";
    if (!fs::exists(pick, ec)) pick = out_dir / "Glimmerfall Arena (USA).bin";
    if (!fs::exists(pick, ec)) {
        put_text(err, err_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    put_text(out_path, out_size, normalize_disc_path_for_launch(pick).string());
    return 1;
}

int ae_prepare_disc(const char* source, char* out_path, size_t out_size, char* err, size_t err_size)
{
    try {
        return launcher_prepare_disc_in(exe_dir_from_argv(g_lnch_argv0.c_str()), source, out_path, out_size, err,
                                        err_size);
    } catch (const std::exception& e) {   // the setup worker must not see an exception
        put_text(err, err_size, e.what());
        return 0;
    }
}

//---- memory cards ------------------------------------------------------------------------------------------
int ae_memcard_inspect(const char* path, MorvexLauncherCMemcard* out)
{
    if (path == nullptr || *path == '\0' || out == nullptr) return 0;
    // A card file that does not exist yet is a card with nothing on it: the
    // summary answers and the record says "not a valid image".
    PsxMemcardSummary s;
    if (memcard_summary_path(path, &s) != 0) return 0;
    out->valid = s.image_valid;
    out->blocks_used = s.blocks_used;
    std::memcpy(out->block_in_use, s.in_use, sizeof out->block_in_use);
    return 1;
}
