// savestate_fakes.cpp - the fakes and the fixture of the save-state tests
// (see savestate_fakes.h). The notices and the residency block replace weak
// stand-ins; the netplay verdict comes from the real
// title-profile registry.
#include "savestate_fakes.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "psx_frontend.h"
#include "psx_hd_textures.h"
#include "psx_mods.h"

// Replaces the front end, the HD-texture residency block and the poll's view of machine and clock
// with functions driven by two globals. A test sets fields of g_fakes and g_poll, runs poll_once
// and reads what was recorded in the same globals. The fixture resets both before each test. A
// load that resumes the guest does not return through savestate_poll: the fake resume notes the pc
// and jumps back into poll_once.
SavestateFakes g_fakes;
PollFake g_poll;

//---- the neighbours ------------------------------------------------------------------------------
void psx_frontend_on_savestate_refused(int kind, int slot, const char* message)
{
    // Tests compare whole strings, so the format matters: a refused load of slot 3 gives "refused
    // 1 3 " and then the message.
    g_fakes.notices.push_back("refused " + std::to_string(kind) + " " + std::to_string(slot) + " " + message);
}
void psx_frontend_on_savestate_notify(int kind, int slot, int ok)
{
    g_fakes.notices.push_back("notify " + std::to_string(kind) + " " + std::to_string(slot) + " " +
                              std::to_string(ok));
}
void psx_frontend_on_savestate_loaded(void) { g_fakes.notices.push_back("loaded"); }

int gpu_hd_textures_residency_save(uint8_t** block, size_t* size)
{
    *block = nullptr;
    *size = 0;
    if (g_fakes.residency.empty()) return 0;
    *block = static_cast<uint8_t*>(std::malloc(g_fakes.residency.size()));
    // The caller gets a malloc copy, never the vector's own storage, and nothing here frees it.
    std::memcpy(*block, g_fakes.residency.data(), g_fakes.residency.size());
    *size = g_fakes.residency.size();
    return 1;
}
int gpu_hd_textures_residency_load(const uint8_t* data, size_t size)
{
    g_fakes.residency_loaded.assign(data, data + size);
    return g_fakes.residency_load_result;
}

//---- the poll's view -----------------------------------------------------------------------------
static jmp_buf s_resume;

void install_poll_fake(void)
{
    // Starting from the current hooks keeps those not replaced below. The lambdas read g_poll when
    // called, so a test can change a field between polls without installing again.
    SavestatePollHooks h = *savestate_machine_poll_hooks();
    h.now_ms = [] { return g_poll.now_ms; };
    h.resume_site = [] { return g_poll.site; };
    h.resume_pc = [] { return g_poll.site_pc; };
    h.snapshot_safe_at = [](uint32_t) { return g_poll.safe; };
    h.compiled_resume_pc = [] { return g_poll.compiled; };
    h.last_check_pc = [] { return g_poll.last; };
    h.sticky_pc = [] { return g_poll.sticky; };
    h.netplay_active = [] { return g_poll.netplay; };
    h.netplay_is_host = [] { return g_poll.netplay_host; };
    h.backup = [](const CPUState* c, uint32_t sum, uint32_t entry, uint8_t** out, size_t* len) {
        // Unless told to fail, this takes a real backup, so failed loads are tested against real
        // restore data.
        if (!g_poll.backup_fails) return boot_state_save_buffer_raw(c, sum, entry, out, len);
        *out = nullptr;
        *len = 0;
        return 0;
    };
    h.resume_at = [](uint32_t pc) {
        // The pc and the count have to be recorded before the jump, as nothing after it runs.
        // s_resume is valid only while poll_once is active.
        g_poll.resumed_pc = pc;
        g_poll.resumes++;
        longjmp(s_resume, 1);
    };
    savestate_set_poll_hooks(&h);
}

// Nothing with a destructor lives in this frame: the fake resume jumps back into it.
bool poll_once(CPUState* ctx, uint32_t hint_pc)
{
    // setjmp gives 0 when first called and 1 after the fake resume's jump, so false means that
    // savestate_poll returned by itself.
    if (setjmp(s_resume) != 0) return true;
    savestate_poll(ctx, hint_pc);
    return false;
}

//---- files ---------------------------------------------------------------------------------------
std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

bool file_exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing, and so does a folder.
    return lstat(path.c_str(), &st) == 0;
}

//---- the fixture ---------------------------------------------------------------------------------
void SavestateTest::SetUp()
{
    g_fakes = SavestateFakes{};
    g_poll = PollFake{};
    state_machine_build(&ctx_);
    savestate_reset();
    // Static, so that the address handed over stays valid after SetUp returns.
    static const PsxSavestateFrontend k_fake_frontend{psx_frontend_on_savestate_refused,
                                                      psx_frontend_on_savestate_notify,
                                                      psx_frontend_on_savestate_loaded};
    savestate_set_frontend(&k_fake_frontend);
    install_poll_fake();
    psx_hle_scheduler_set_default(true);
}

void SavestateTest::TearDown()
{
    savestate_reset();
    savestate_set_frontend(nullptr);
}

// SetUp does not call this, which lets a test make requests before any folder is configured.
void SavestateTest::configure(const char* token, uint32_t wordsum)
{
    savestate_configure(root().c_str(), memory_get_bios_checksum(), STATE_TEST_ENTRY, token, wordsum);
}

std::string SavestateTest::slot_file(int slot, const char* ext) const
{
    char name[64];
    // The family folder is fixed here, so the path fits only configure()'s default token. Slots
    // count from 0 and take two digits: slot 5 ends in _slot05.
    std::snprintf(name, sizeof name, "/scph1001/state_%08X_slot%02d.%s", STATE_TEST_ENTRY, slot, ext);
    return root() + name;
}
