// dbg_device_cmds.h - what the device command families (CD-ROM and DMA,
// serial port, memory cards, sound and the rest) share: the failure and
// plain replies, count clamps, and a reply text built in a heap buffer of
// its own that a failed allocation leaves null.
//
// Emulation thread only, like every command handler.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "psx_diag.h"

inline void dbg_dev_fail(int id, const char* error)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error);
}
// The sound commands' allocation failure, which names its key "err".
inline void dbg_dev_fail_err(int id, const char* error)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, error);
}
inline void dbg_dev_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
inline unsigned long long dbg_ull(uint64_t v) { return static_cast<unsigned long long>(v); }
inline int dbg_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A reply text of cap bytes on the heap (buf null when the allocation
// failed); pieces that do not fit whole are left out (diag_put).
struct DbgReply {
    DiagText t;
    explicit DbgReply(size_t cap) : t(diag_text(static_cast<char*>(std::malloc(cap)), cap, 0)) {}
    ~DbgReply() { std::free(t.buf); }
    DbgReply(const DbgReply&) = delete;
    DbgReply& operator=(const DbgReply&) = delete;
    bool ok() const { return t.buf != nullptr; }
    void send() const { debug_server_send_line(t.buf); }
};

// n bytes as hexadecimal pairs ("%02x", or "%02X" with upper) into r.
inline void dbg_put_hex(DiagText* r, const uint8_t* bytes, uint32_t n, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char pair[2];
    for (uint32_t i = 0; i < n; i++) {
        pair[0] = digits[bytes[i] >> 4];
        pair[1] = digits[bytes[i] & 15];
        if (!diag_put_text(r, pair, 2)) return;
    }
}
