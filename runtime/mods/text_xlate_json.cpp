// text_xlate_json.cpp - the translator's JSON diagnostics for the debug
// server's "xlate" command: counters, a reload, the VRAM patches, the labels
// and the capture inventory.
//
// Design notes
//  (1) Every reply goes through the bounded appender: an element (a patch, a
//      label, a capture record) is formatted whole first and left out when it
//      does not fit, so the reply always stays inside the buffer and ends
//      with its closing brackets whenever the room thresholds leave space for
//      them. The length returned is what was written.
//  (2) Texts (labels, the language) are escaped as JSON strings ('"' and '\'
//      with a backslash, bytes below 0x20 as \u00xx, every other byte copied),
//      so a translator's text cannot break the reply.
//  (3) "vpatch" writes VRAM, which only the emulation thread may do; the
//      debug server must post the command to that thread.
#include <atomic>
#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>

#include "core/bounded_text.h"
#include "mods/text_xlate.h"

namespace xlate {

extern std::atomic<std::thread::id> g_emu_thread;

//---- the JSON reply, see (1) ---------------------------------------------------------------------
static void json_string(std::string& out, const std::string& value)   // see (2)
{
    out += '"';
    for (unsigned char c : value) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else out += static_cast<char>(c);
    }
    out += '"';
}

// Appends piece whole when it fits, else nothing.
static bool put_whole(PsxBoundedText* t, const std::string& piece)
{
    if (psx_text_room(t) <= piece.size()) return false;
    psx_text_put(t, "%s", piece.c_str());
    return true;
}

// Whether the reply so far is shorter than the size minus margin.
static bool below(const PsxBoundedText* t, size_t margin) { return t->size > margin && t->len < t->size - margin; }

static void put_counters(PsxBoundedText* t)
{
    size_t glyph_patched = 0, msg_patched = 0;
    uint64_t vram_applied = 0;
    for (const GlyphLabel& l : g_glyph_labels) glyph_patched += l.applied;
    for (const MsgInplace& m : g_msg_inplace) msg_patched += m.applied;
    for (const VramPatch& p : g_vram_patches) vram_applied += p.applied;
    std::string lang;
    json_string(lang, g_lang);
    char buf[768];
    std::snprintf(buf, sizeof buf,
                  "{\"lang\":%s,\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
                  "\"calls\":%" PRIu64 ",\"hits\":%" PRIu64 ",\"glyph_labels\":%zu,\"glyph_patched\":%zu,"
                  "\"glyph_pending\":%d,\"vram_patches\":%zu,\"vram_applied\":%" PRIu64 ",\"msg_inplace\":%zu,"
                  "\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
                  lang.size() < 200 ? lang.c_str() : "\"\"", g_apply_armed.load(std::memory_order_relaxed) ? "true" : "false",
                  g_capture_on.load(std::memory_order_relaxed) ? "true" : "false", g_table.size(), g_inv.size(),
                  g_calls.load(std::memory_order_relaxed), g_hits.load(std::memory_order_relaxed), g_glyph_labels.size(),
                  glyph_patched, g_glyph_pending.load(std::memory_order_relaxed), g_vram_patches.size(), vram_applied,
                  g_msg_inplace.size(), msg_patched, g_msg_inplace_pending.load(std::memory_order_relaxed));
    put_whole(t, buf);
}

static void put_capture_list(PsxBoundedText* t, bool todo_only)
{
    put_whole(t, "[");
    bool first = true;
    for (const auto& [h, r] : g_inv) {
        if (todo_only && r.in_table) continue;
        if (!below(t, 511)) break;
        char head[320];
        std::snprintf(head, sizeof head,
                      "%s{\"hash\":\"%016" PRIx64 "\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,"
                      "\"count\":%" PRIu64 ",\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                      first ? "" : ",", h, r.addr, r.pc, r.ra, static_cast<unsigned>(r.length), r.count,
                      r.term == TERM_FFFF ? "ffff" : "nul", r.in_table ? "true" : "false");
        std::string piece = head;
        // Hex digits only while the reply would stay shorter than size - 4.
        for (uint32_t i = 0; i < r.stored; i++) {
            if (t->len + piece.size() + 2 >= t->size - 4) break;
            char d[3];
            std::snprintf(d, sizeof d, "%02x", r.bytes[i]);
            piece += d;
        }
        piece += "\"}";
        if (!put_whole(t, piece)) break;
        first = false;
    }
    put_whole(t, "]");
}

}  // namespace xlate

using namespace xlate;

int32_t text_xlate_debug_json(const char* command, char* buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0) return 0;
    const std::string cmd = command != nullptr ? command : "stats";
    PsxBoundedText t = psx_text_open(buffer, static_cast<size_t>(size));
    std::lock_guard<std::mutex> lock(g_mtx);
    if (cmd == "reload") {
        load_tables_locked();
        char b[96];
        std::snprintf(b, sizeof b, "{\"reloaded\":true,\"entries\":%zu}", g_table.size());
        put_whole(&t, b);
    } else if (cmd == "stats") {
        put_counters(&t);
    } else if (cmd == "vpatch") {
        int32_t now = 0;
        if (g_apply_armed.load(std::memory_order_relaxed)) {
            const std::thread::id emu = g_emu_thread.load(std::memory_order_relaxed);
            assert(emu == std::thread::id() || emu == std::this_thread::get_id());   // see (3)
            (void)emu;
            now = vram_patches_apply_locked(0, 0, 0, 0, true);
        }
        char b[160];
        std::snprintf(b, sizeof b, "{\"applied_now\":%d,\"patches\":[", now);
        if (put_whole(&t, b)) {
            bool first = true;
            for (const VramPatch& p : g_vram_patches) {
                if (!below(&t, 159)) break;
                std::snprintf(b, sizeof b, "%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}",
                              first ? "" : ",", p.x, p.y, p.w, p.h, p.applied);
                if (!put_whole(&t, b)) break;
                first = false;
            }
            put_whole(&t, "]}");
        }
    } else if (cmd == "glyph") {
        put_whole(&t, "[");
        bool first = true;
        for (const GlyphLabel& l : g_glyph_labels) {
            if (!below(&t, 255)) break;
            char head[96];
            std::snprintf(head, sizeof head, "%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":", first ? "" : ",",
                          l.addr, l.width, l.applied ? "true" : "false");
            std::string piece = head;
            json_string(piece, l.text);
            piece += '}';
            if (!put_whole(&t, piece)) break;
            first = false;
        }
        put_whole(&t, "]");
    } else {
        put_capture_list(&t, cmd == "todo");
    }
    return static_cast<int32_t>(t.len);
}
