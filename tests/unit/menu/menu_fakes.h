// What the menu tests fake of the drive, rewind, save states, netplay and
// the live video settings (defined in disc_tray_test.cpp, linked first).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "psx_host_frame.h"

struct FakeDrive {
    int32_t count = 1, selected = 1;
    bool open_fails = false;
    int reinserts = 0, discards = 0, slot_notes = 0;
    std::vector<std::string> hooks;
};
extern FakeDrive g_drive;
extern int32_t g_netplay;
extern PsxHostVideoSettings g_video_now, g_video_at_boot;
