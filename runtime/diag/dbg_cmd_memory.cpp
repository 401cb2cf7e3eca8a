// dbg_cmd_memory.cpp - the debug commands that read and write guest memory
// through the memory map and arm byte watchpoints: read_ram (also
// dump_ram), write_ram, mem_words, watch and unwatch.
//
// Reads go through psx_read_byte and psx_read_word, so I/O registers are
// read with their side effects, as the guest would see them; write_ram
// stores through psx_host_write_byte, so code-change tracking sees the
// store. Addresses are used as given (virtual or physical). Emulation
// thread only (inside debug_server_poll).
#include <cstdio>
#include <vector>

#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "psx_diag.h"
#include "psx_memory.h"

static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }

// The address key, or false after the "missing addr" reply.
static bool address_of(int id, const char* line, uint32_t* out)
{
    char text[32];
    if (json_get_str(line, "addr", text, sizeof text) == nullptr) {
        fail(id, "missing addr");
        return false;
    }
    *out = json_get_hex(line, "addr", 0);
    return true;
}

static void cmd_read_ram(int id, const char* line)
{
    uint32_t addr;
    if (!address_of(id, line, &addr)) return;
    int len = json_get_int(line, "len", 1);
    if (len < 1) len = 1;
    if (static_cast<uint32_t>(len) > g_psx_ram_size) len = static_cast<int>(g_psx_ram_size);
    std::vector<char> buf(2 * static_cast<size_t>(len) + 256);
    int n = std::snprintf(buf.data(), buf.size(), "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id,
                          addr, len);
    static const char digits[] = "0123456789abcdef";
    char* p = buf.data() + n;
    for (int i = 0; i < len; i++) {
        const uint32_t b = psx_read_byte(addr + static_cast<uint32_t>(i)) & 0xFF;   // 32-bit wrap
        *p++ = digits[b >> 4];
        *p++ = digits[b & 15];
    }
    *p++ = '"';
    *p++ = '}';
    *p = '\0';
    debug_server_send_line(buf.data());
}

static void cmd_write_ram(int id, const char* line)
{
    uint32_t addr;
    if (!address_of(id, line, &addr)) return;
    char text[32];
    if (json_get_str(line, "val", text, sizeof text) == nullptr) return fail(id, "missing val");
    psx_host_write_byte(addr, json_get_hex(line, "val", 0) & 0xFF);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

static void cmd_mem_words(int id, const char* line)
{
    uint32_t addr;
    if (!address_of(id, line, &addr)) return;
    int count = json_get_int(line, "count", 16);
    count = count < 1 ? 1 : count > 256 ? 256 : count;
    std::vector<char> buf((static_cast<size_t>(count) + 8) * 32);
    size_t n = static_cast<size_t>(
        std::snprintf(buf.data(), buf.size(), "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr));
    for (int i = 0; i < count; i++)
        n += static_cast<size_t>(std::snprintf(buf.data() + n, buf.size() - n, "%s\"0x%08X\"", i ? "," : "",
                                               psx_read_word(addr + 4u * static_cast<uint32_t>(i))));
    std::snprintf(buf.data() + n, buf.size() - n, "]}");
    debug_server_send_line(buf.data());
}

static void cmd_watch(int id, const char* line)
{
    uint32_t addr;
    if (!address_of(id, line, &addr)) return;
    for (uint32_t slot = 0; slot < DBG_WATCHPOINTS; slot++) {
        DbgWatchpoint& w = s_watchpoints[slot];
        if (w.active) continue;
        w.address = addr;
        w.last = psx_read_byte(addr) & 0xFF;
        w.active = 1;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%u,\"addr\":\"0x%08X\"}", id, slot, addr);
    }
    fail(id, "all watchpoint slots full (max 8)");
}

static void cmd_unwatch(int id, const char* line)
{
    uint32_t addr;
    if (!address_of(id, line, &addr)) return;
    for (DbgWatchpoint& w : s_watchpoints) {
        if (!w.active || w.address != addr) continue;
        w.active = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    }
    fail(id, "watchpoint not found");
}

const DebugServerCommand g_dbg_rows_memory[] = {
    {"read_ram", cmd_read_ram}, {"dump_ram", cmd_read_ram}, {"write_ram", cmd_write_ram},
    {"mem_words", cmd_mem_words}, {"watch", cmd_watch},     {"unwatch", cmd_unwatch},
    {nullptr, nullptr},
};
