// savestate_fakes.h - what the save-state tests put in place of the
// neighbours the module calls: the front-end notices (recorded in order),
// the plug-in hook flag, the HD-texture
// residency block, and the poll's view of the machine and the clock. Plus
// a fixture that builds the test machine with a configured slot folder.
#pragma once
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "../core_support/core_machine.h"
#include "../state/state_test_machine.h"
#include "psx_savestate.h"
#include "psx_threads.h"
#include "state/savestate_internal.h"

struct SavestateFakes {
    std::vector<std::string> notices;   // "refused K S text", "notify K S ok", "loaded"
    Bytes    residency;                 // the block the HD textures hand out; empty: none
    Bytes    residency_loaded;          // the last block handed back
    int      residency_load_result = 1;
};
extern SavestateFakes g_fakes;

// The machine and the clock as the poll sees them.
struct PollFake {
    double   now_ms = 1000.0;
    uint32_t site = 0, site_pc = 0;     // captured resume context
    bool     safe = true;               // a snapshot is safe at any usable pc
    uint32_t compiled = 0, last = 0, sticky = 0;
    int32_t  netplay = 0, netplay_host = 1;
    bool     backup_fails = false;
    uint32_t resumed_pc = 0;
    int      resumes = 0;
};
extern PollFake g_poll;

void install_poll_fake(void);
// One poll; true when it resumed the guest (a successful load), whose pc is
// then in g_poll.resumed_pc.
bool poll_once(CPUState* ctx, uint32_t hint_pc);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

// A whole machine, a fresh slot folder configured under a temporary root
// (family "scph1001", the test entry PC, the machine's BIOS checksum), the
// fakes reset and the HLE scheduler on.
class SavestateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void configure(const char* token = "scph1001", uint32_t wordsum = 0);
    std::string root() const { return tmp_.path + "/states"; }
    std::string slot_file(int slot, const char* ext) const;
    CPUState ctx_{};
    CoreTempDir tmp_;
};
