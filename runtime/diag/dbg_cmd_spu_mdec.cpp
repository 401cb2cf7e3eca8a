// dbg_cmd_spu_mdec.cpp - the debug commands for the remaining devices: the
// SPU (registers, voices, sound RAM, its event log), the audio path to the
// host (the trace taps and event log, the output bridge), the MDEC and the
// movie-skip settings, the root counters, the interrupt registers and the
// cycles to the next device event, the vertical-blank pacing counters, the
// I_MASK write trace, the scanline filter and the dispatch tail ring.
//
// Design notes
//  (1) The data belong to the devices, the core and the host; these
//      commands read and format them. Three change state on request:
//      scanline, spu_events_reset and mdec_trace_clear.
//  (2) The host's parts (the audio output's statistics, the scanline
//      filter, the movie-skip settings) are reached through the host services table; without one
//      the output reads as inactive and the filter as off, unchanged.
//  (3) audio_wav resolves its path through the server's output rule before
//      the dump routine sees it, so a request can only name a file the rule
//      accepts.
// Sections: SPU, audio path, MDEC, timers and interrupts, display, rows.
#include <cstdio>
#include <cstring>

#include "devices/audio_trace.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/psx_video_timing.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "diag/dbg_device_cmds.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "psx_cpu.h"
#include "psx_devices.h"
#include "psx_fntrace.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

// Gives the comma that goes in front of a list entry, or nothing for entry 0, so callers can write
// entries in one pass without knowing which is last: 0, 1, 2 come out as a,b,c.
const char* sep(uint64_t n) { return n ? "," : ""; }

//---- SPU -------------------------------------------------------------------------------------
void cmd_spu_status(int id, const char*)
{
    // The reply joins two snapshots, the debug counters here and the global register state below.
    // Both structs start zeroed, so a field the device does not fill prints as 0 rather than as
    // leftover stack data.
    PsxSpuDebugInfo d{};
    spu_debug_info(&d);
    PsxSpuGlobalState g{};
    spu_get_global_state(&g);
    // Voice masks are cut to 24 bits, one bit per voice, and sound RAM addresses to 20 bits. A
    // width such as %06X is only a minimum, so a stray high bit would otherwise lengthen the field
    // and show a voice that does not exist.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,"
        "\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,"
        "\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,"
        "\"cd_underflow_frames\":%llu,\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\","
        "\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\","
        "\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, d.ctrl, d.active_mask & 0xFFFFFF, d.main_l, d.main_r, d.cd_l, d.cd_r, d.key_on_count,
        dbg_ull(d.render_frames), dbg_ull(d.nonzero_frames), static_cast<int>(d.last_peak), d.peak, d.cd_frames,
        dbg_ull(d.cd_push_frames), dbg_ull(d.cd_overflow_frames), dbg_ull(d.cd_underflow_frames), g.pmon & 0xFFFFFF,
        g.non & 0xFFFFFF, g.eon & 0xFFFFFF, g.endx & 0xFFFFFF, g.irq_flag, g.irq_addr & 0xFFFFF, g.reverb_on,
        g.reverb_mbase & 0xFFFFF, g.reverb_cur & 0xFFFFF, g.capture_pos & 0xFFF, g.noise_lfsr,
        g.sweep_l_mask & 0xFFFFFF, g.sweep_r_mask & 0xFFFFFF, g.sweep_main);
}

// Writes the global registers first and then one object per voice into a single buffer, which goes
// out in one send at the end. Key-on, key-off and the other masks come from the same global
// snapshot, taken before the voices are read one by one.
void cmd_spu_voices(int id, const char*)
{
    // After the header, 16 KB leaves more than 600 bytes for each of the 24 voices.
    DbgReply r(16 * 1024);
    if (!r.ok()) return dbg_dev_fail_err(id, "alloc");
    PsxSpuGlobalState g{};
    spu_get_global_state(&g);
    diag_put(&r.t,
             "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
             "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
             "\"active_mask\":\"0x%06X\",\"voices\":[",
             id, g.ctrl, g.main_vol_l, g.main_vol_r, g.kon & 0xFFFFFF, g.koff & 0xFFFFFF, g.pmon & 0xFFFFFF,
             g.non & 0xFFFFFF, g.eon & 0xFFFFFF, g.endx & 0xFFFFFF, g.active_mask & 0xFFFFFF);
    // Room for the close is kept, so a voice that does not fit adds nothing.
    r.t.reserve = 3;
    for (uint32_t v = 0; v < 24; v++) {
        // Declared inside the loop so that each voice starts from zeros and cannot show values
        // left over from the one before.
        PsxSpuVoiceState s{};
        spu_get_voice_state(v, &s);
        diag_put(&r.t,
                 "%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
                 "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                 "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
                 "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                 sep(v), static_cast<int>(v), static_cast<int>(s.active), s.vol_l, s.vol_r, s.pitch,
                 s.start, s.loop, s.adsr_lo, s.adsr_hi,
                 s.cur_addr & 0xFFFFF, s.repeat_addr & 0xFFFFF, s.flags, s.sample_idx, s.phase, s.env, s.env_phase,
                 s.vol_cur_l, s.vol_cur_r);
    }
    // The three bytes held back during the loop are released here; with the reserve still set, the
    // closing text would be measured against the smaller limit and could be left out.
    r.t.reserve = 0;
    diag_put(&r.t, "]}");
    r.send();
}

// Reads a stretch of sound RAM as hex. The reply's len is the number of bytes actually read, which
// can differ from the len asked for, so a client should go by the reply.
void cmd_spu_ram(int id, const char* line)
{
    const int addr = json_get_int(line, "addr", 0);
    // The lower bound keeps the allocation from being empty or negative once cast to size_t; the
    // upper bound limits the reply to 8192 hex digits.
    const int len = dbg_clamp(json_get_int(line, "len", 16), 1, 4096);
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len)));
    // Each byte becomes two hex digits, and the extra 128 bytes hold the JSON around them: a len
    // of 16 gives 160 bytes.
    DbgReply r(2 * static_cast<size_t>(len) + 128);
    // Both allocations are tried before either is tested, so one exit covers both failures. free
    // accepts a null pointer, so it does not matter which one failed.
    if (bytes == nullptr || !r.ok()) {
        std::free(bytes);
        return dbg_dev_fail_err(id, "alloc");
    }
    // A negative address would turn into a huge unsigned one, so it skips the read. The request
    // still succeeds: addr -1 answers ok with len 0, an empty hex string and the address shown as
    // 0xFFFFFFFF.
    const uint32_t n = addr < 0 ? 0 : spu_ram_peek(static_cast<uint32_t>(addr), bytes, static_cast<uint32_t>(len));
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id, static_cast<uint32_t>(addr),
             n);
    dbg_put_hex(&r.t, bytes, n, true);
    diag_put(&r.t, "\"}");
    std::free(bytes);
    r.send();
}

// Maps the event's kind number to its name by position, so the table order has to match the
// numbers the SPU log stores. A new kind needs both a table entry and a higher bound in the test;
// until then it prints as "?".
const char* spu_event_kind(uint8_t kind)
{
    static const char* const k_names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind < 6 ? k_names[kind] : "?";
}

// Copies the log into a temporary array first and formats from that copy, because the size of the
// reply buffer depends on how many events came back.
void cmd_spu_events(int id, const char* line)
{
    // The clamp bounds the temporary array and, through it, the reply: at 4096 events the text
    // buffer is a little over 1 MB.
    const int count = dbg_clamp(json_get_int(line, "count", 256), 1, 4096);
    PsxSpuEvent* ev = static_cast<PsxSpuEvent*>(std::malloc(sizeof(PsxSpuEvent) * static_cast<size_t>(count)));
    if (ev == nullptr) return dbg_dev_fail_err(id, "alloc");
    const uint32_t n = spu_event_get(ev, static_cast<uint32_t>(count));
    // Allows 256 bytes for each event, which is more than an entry needs, plus one more share for
    // the header and the close. With no events this still leaves 256 bytes for a valid empty list.
    DbgReply r((static_cast<size_t>(n) + 1) * 256);
    if (!r.ok()) {
        // The event array is owned by this function, so each way out after the allocation has to
        // free it, this one included.
        std::free(ev);
        return dbg_dev_fail_err(id, "alloc");
    }
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, dbg_ull(spu_event_total()), n);
    for (uint32_t i = 0; i < n; i++) {
        const PsxSpuEvent& e = ev[i];
        // The event's value field is printed under the key addr, cut to 20 bits like the other
        // sound RAM addresses.
        diag_put(&r.t,
                 "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                 "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                 sep(i), dbg_ull(e.seq), e.frame, spu_event_kind(e.kind), e.voice, e.pitch,
                 e.value & 0xFFFFF, e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
    }
    diag_put(&r.t, "]}");
    std::free(ev);
    r.send();
}

void cmd_spu_events_reset(int id, const char*)
{
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

//---- audio path ------------------------------------------------------------------------------
void cmd_audio_stats(int id, const char*)
{
    // The reply draws on three sources: the trace's own statistics, the host's output figures and
    // the SPU output queue. They are read one after another, so the numbers need not belong to the
    // same instant.
    PsxAudioTraceStats s{};
    audio_trace_get_stats(&s);
    // These values are what the reply shows when no host answers: active 0, mode "legacy-push", a
    // host rate of 44100 and zero for the fill, target, correction and drop figures.
    double fill_ms = 0, target_ms = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 1, host_rate = 44100, active = 0;
    const PsxDebugHostServices* host = debug_server_host_services();
    // The table and the entry are tested separately, since a host may supply the table without
    // this service. The defaults above then stand.
    if (host != nullptr && host->audio_out_stats != nullptr)
        active = host->audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy, &host_rate);
    // The index picks the name, the statistics and the rate alike, so this order has to stay in
    // step with the tap numbers of the audio trace. The tap key of audio_wav uses the same
    // numbers.
    static const char* const k_taps[3] = {"spu_out", "cd_in", "host"};
    char text[2048];
    DiagText t = diag_text(text, sizeof text, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"taps\":[", id);
    for (uint32_t i = 0; i < 3; i++)
        diag_put(&t, "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
                 sep(i), k_taps[i], dbg_ull(s.frames[i]), dbg_ull(s.nonzero[i]), dbg_ull(s.audible[i]), s.peak[i],
                 static_cast<uint32_t>(audio_trace_tap_rate(i)));
    // Two underrun counts appear in this reply: the outer one comes from the audio trace, the one
    // inside "out" from the host. The name spu_out also occurs twice, as a tap in the list and as
    // the object with the queue figures at the end.
    diag_put(&t,
             "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,\"queue_lowater\":%u,"
             "\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\","
             "\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,"
             "\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
             dbg_ull(s.pump_calls), dbg_ull(s.pump_skips), dbg_ull(s.underruns), s.queue_hiwater, s.queue_lowater,
             dbg_ull(s.mutes), dbg_ull(s.unmutes), dbg_ull(s.events_total), active,
             legacy ? "legacy-push" : "bridge-pull", host_rate, fill_ms, target_ms, dbg_ull(underruns),
             dbg_ull(overflows), correction, spu_output_available(), dbg_ull(spu_output_overflow_drops()));
    debug_server_send_line(text);
}

// A "start" or "count" key: text with a base prefix first, else a number.
int64_t text_or_int(const char* line, const char* key, int64_t def)
{
    // Lets a client send a value as text, which can carry a 0x prefix that a JSON number cannot.
    char text[64];
    // A null result or an empty text means the caller's default, without trying the key as a
    // number.
    if (json_get_str(line, key, text, sizeof text) == nullptr || text[0] == '\0') return def;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0x20" gives 32, "32" gives 32 and "010" gives 8,
    // since a leading zero means octal. Parsing stops at the first character that does not fit, so
    // "12ab" gives 12.
    const long long v = std::strtoll(text, &end, 0);
    // When end has not moved, no digits were found and the key is read again as an integer. The
    // default is narrowed to int on that route, so it should be a value that fits; the callers
    // here pass -1 and 0.
    return end != text ? static_cast<int64_t>(v) : static_cast<int64_t>(json_get_int(line, key, static_cast<int>(def)));
}

// Writes the newest frames of one tap to a WAV file. The steps are ordered so that a missing or
// refused path ends the request before the dump routine runs, and the tap's rate and total are
// asked for only once the dump has accepted the tap.
void cmd_audio_wav(int id, const char* line)
{
    char path[512];
    if (json_get_str(line, "path", path, sizeof path) == nullptr) return dbg_dev_fail_err(id, "missing path");
    const int tap = json_get_int(line, "tap", 0);
    text_or_int(line, "start", -1);   // the dump takes the newest frames; a start is not used
    const int64_t count = text_or_int(line, "count", 0);
    char resolved[1024];
    const char* refused = dbg_open_output(path, "audio.wav", resolved, sizeof resolved);   // see (3)
    if (refused != nullptr) return dbg_dev_fail_err(id, refused);
    // Zero and negative counts become 0, and counts above 32 bits are held at the largest value. A
    // plain cast would keep only the low bits, so 0x100000000 would turn into 0 instead of a very
    // large request.
    const uint32_t frames = count <= 0 ? 0 : count > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
    // A negative tap is turned into the failure value here, because the cast would make it a large
    // positive number. The upper limit is not tested here; a tap the dump routine rejects comes
    // back as a negative result.
    const int got = tap < 0 ? -1 : audio_trace_dump_wav(static_cast<uint32_t>(tap), resolved, frames);
    if (got < 0) return dbg_dev_fail_err(id, "dump failed (bad tap/path or empty ring)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                          static_cast<long long>(got), static_cast<uint32_t>(audio_trace_tap_rate(static_cast<uint32_t>(tap))),
                          dbg_ull(audio_trace_tap_total(static_cast<uint32_t>(tap))));
}

// Works like spu_event_kind: the position in the table is the kind number, and the bound 11 has to
// grow with the table.
const char* audio_event_kind(uint32_t kind)
{
    static const char* const k_names[] = {"?",       "REG",    "RENDER",  "SKIP", "UNDERRUN", "MUTE",
                                          "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
    return kind < 11 ? k_names[kind] : "?";
}

// Follows the same steps as cmd_spu_events: copy the events, size the reply from the number
// copied, format, free the copy, send.
void cmd_audio_events(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 256), 1, 8192);
    PsxAudioTraceEvent* ev =
        static_cast<PsxAudioTraceEvent*>(std::malloc(sizeof(PsxAudioTraceEvent) * static_cast<size_t>(count)));
    if (ev == nullptr) return dbg_dev_fail_err(id, "alloc");
    const uint32_t n = audio_trace_events_get(ev, static_cast<uint32_t>(count));
    // An entry at its widest, with full 20-digit counters, stays under 192 characters; the 256 on
    // top hold the header and the close, also when there are no events.
    DbgReply r(static_cast<size_t>(n) * 192 + 256);
    if (!r.ok()) {
        std::free(ev);
        return dbg_dev_fail_err(id, "alloc");
    }
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
             dbg_ull(audio_trace_events_total()), n);
    for (uint32_t i = 0; i < n; i++) {
        const PsxAudioTraceEvent& e = ev[i];
        // The two event arguments are printed raw in hex under a and b, as their meaning depends
        // on the kind.
        diag_put(&r.t, "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", sep(i),
                 dbg_ull(e.seq), dbg_ull(e.smp), e.frame, audio_event_kind(e.kind), e.a, e.b);
    }
    diag_put(&r.t, "]}");
    std::free(ev);
    r.send();
}

//---- MDEC ------------------------------------------------------------------------------------
void cmd_mdec_state(int id, const char*)
{
    // Takes a zeroed snapshot of the decoder. The event total at the end of the reply is a
    // separate call and matches the total that mdec_trace reports.
    PsxMdecDebugState m{};
    mdec_debug_get_state(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,"
        "\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,"
        "\"busy\":%u,\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
        "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
        "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,"
        "\"trace_total\":%llu}",
        id, m.command, m.expected_halfwords, m.input_count, m.output_size, m.output_pos, m.output_depth,
        m.output_signed, m.output_bit15, m.busy, m.input_full, m.enable_dma_in, m.enable_dma_out, m.last_status,
        m.decode_macroblocks, m.decode_blocks, m.decode_stop_reason, m.decode_input_pos, m.decode_input_end,
        m.dma_in_words, m.dma_out_words, m.dma_read_underflows, dbg_ull(mdec_debug_get_event_total()));
}

// Maps a kind number to its name by table position. Number 0 and anything from 12 up both print as
// "unknown", so the text alone does not tell them apart.
const char* mdec_event_kind(uint32_t kind)
{
    static const char* const k_names[] = {"unknown",      "reset",       "ctrl_write",    "cmd_begin",
                                          "cmd_done",     "decode_done", "dma_in_start",  "dma_in_end",
                                          "dma_out_start", "dma_out_end", "output_drained", "read_underflow"};
    return kind < 12 ? k_names[kind] : "unknown";
}

// Returns a window of the MDEC event ring chosen by sequence number. The seq_lo and seq_hi in the
// reply are the limits after clamping, so a client can tell when part of what it asked for had
// already been overwritten.
void cmd_mdec_trace(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 256), 1, 4096);
    // Read once, so that the oldest number, both limits and the reported total agree with each
    // other.
    const uint64_t total = mdec_debug_get_event_total();
    // The ring keeps the last MDEC_TRACE_EVENTS events. As an illustration, with 1000 slots and a
    // total of 1500 the oldest number still held is 500. The comparison prevents the unsigned
    // subtraction from wrapping while the ring is not yet full.
    const uint64_t oldest = total > MDEC_TRACE_EVENTS ? total - MDEC_TRACE_EVENTS : 0;
    // Without seq_lo the window starts 256 events back: a total of 1000 gives 744, and a total of
    // 100 gives 0.
    uint64_t lo = json_get_u64(line, "seq_lo", total > 256 ? total - 256 : 0);
    if (lo < oldest) lo = oldest;
    uint64_t hi = json_get_u64(line, "seq_hi", total);
    if (hi > total) hi = total;
    PsxMdecTraceEvent* ev =
        static_cast<PsxMdecTraceEvent*>(std::malloc(sizeof(PsxMdecTraceEvent) * static_cast<size_t>(count)));
    if (ev == nullptr) return dbg_dev_fail(id, "oom");
    // Limits that meet or cross give an empty list and not an error, for example when seq_lo is at
    // or past the total. The copy is never asked for more than count events, the size of the
    // array.
    const uint32_t c = lo < hi ? mdec_debug_copy_events(lo, hi, ev, static_cast<uint32_t>(count)) : 0;
    DbgReply r(static_cast<size_t>(c) * 384 + 256);
    if (!r.ok()) {
        std::free(ev);
        return dbg_dev_fail(id, "oom");
    }
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
             id, dbg_ull(total), dbg_ull(oldest), dbg_ull(lo), dbg_ull(hi));
    uint32_t emitted = 0;
    // The loop stops once 384 bytes or fewer would remain, which keeps room for the entry being
    // written and the close. With c at 0 the subtraction wraps to a huge number, but i < c is
    // tested first and already ends the loop.
    for (uint32_t i = 0; i < c && r.t.len < static_cast<size_t>(c) * 384 - 128; i++) {
        const PsxMdecTraceEvent& e = ev[i];
        // An entry that does not fit ends the list at that point. As nothing after it is tried, i
        // equals the number of entries written and the comma from sep(i) stays right.
        if (!diag_put(&r.t,
                      "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
                      "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,"
                      "\"macroblocks\":%u,\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
                      sep(i), dbg_ull(e.seq), e.frame, mdec_event_kind(e.kind), e.value, e.command, e.input_count,
                      e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks, e.stop_reason,
                      e.underruns))
            break;
        emitted++;
    }
    // Comes after the list because the number is known only then; a client compares it with the
    // window to see whether the list was cut short.
    diag_put(&r.t, "],\"emitted\":%u}", emitted);
    std::free(ev);
    r.send();
}

void cmd_mdec_trace_clear(int id, const char*)
{
    mdec_debug_clear();
    dbg_dev_ok(id);
}

void cmd_fmv_state(int id, const char*)
{
    // An auto_skip of -1 in the reply means that no host supplied its settings, as this starting
    // value is then printed unchanged.
    int32_t auto_skip = -1, no_xa_hold = 0;
    uint32_t total_table = 0, movie_id = 0;
    const char* path = "(null)";
    const PsxDebugHostServices* host = debug_server_host_services();
    if (host != nullptr && host->fmv_config != nullptr)
        host->fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &path);
    char escaped[1024];
    // A path can hold backslashes or quotes, which would break the JSON if printed as they are.
    // The host may also set the pointer to null, so it is tested again after the call.
    json_escape_string(escaped, sizeof escaped, path != nullptr ? path : "(null)");
    PsxMdecDebugState m{};
    mdec_debug_get_state(&m);
    // Puts the skip settings next to the decoder, CD and pad figures, so one request shows both
    // what is configured and whether a movie is being decoded.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
        "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, escaped, auto_skip, no_xa_hold, total_table, movie_id, mdec_get_decode_count(), m.decode_macroblocks,
        m.dma_out_words, cdrom_xa_stream_active(), dbg_ull(cdrom_get_dataready_fires()),
        dbg_ull(g_cdrom_deliver_count), sio_get_pad_buttons());
}

//---- timers and interrupts -------------------------------------------------------------------
void cmd_irq_state(int id, const char*)
{
    // Before a CPU is attached the status register reads as 0, so IEc, IM2 and BEV all print as 0.
    const uint32_t sr = debug_cpu_ptr != nullptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
    // The pending field is i_stat & i_mask: raised and also enabled. A status of 0x5 with a mask
    // of 0x4 gives 0x4. IEc, IM2 and BEV are bits 0, 10 and 22 of the status register, picked out
    // to save decoding by hand.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\","
                          "\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, static_cast<int>(sr & 1),
                          static_cast<int>((sr >> 10) & 1), static_cast<int>((sr >> 22) & 1), dma_get_dpcr(),
                          dma_get_dicr());
}

// Prints the pacing counters and the current video timing as they stand. Despite the name, no rate
// is worked out here.
void cmd_vblank_rate(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                          "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\","
                          "\"vblank_cycles\":%u,\"hblank_cycles\":%u,\"lines_per_frame\":%u,"
                          "\"video_standard_changes\":%u}",
                          id, dbg_ull(g_vblank_raise_count), dbg_ull(g_vblank_deliver_count),
                          dbg_ull(g_pollhack_vblank_count), g_doff_min_last, g_doff_max_last, g_doff_cnt_last,
                          psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles,
                          g_psx_lines_per_frame, psx_video_timing_generation());
}

// Shows the combined figure beside each device's own, which tells which device sets the next
// deadline.
void cmd_cycles_to_next_event(int id, const char*)
{
    const PsxDeviceOps* d = g_psx_devices;
    // One copy of the mask goes to all four device queries and into the reply, so the figures are
    // worked out for the mask that is shown. The device table has to be set up before this runs,
    // since its entries are called directly.
    const uint32_t m = i_mask;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                          "\"cycles_to_next_event\":%u,\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat, m, cycles_to_next_event(), d->timers_cycles_to_irq(m), d->cdrom_cycles_to_irq(m),
                          dma_cycles_to_irq(m), d->sio_cycles_to_irq(m));
}

void cmd_timers_state(int id, const char*)
{
    // The snapshot call fills all five arrays, one element per root counter, so the three counters
    // are read in one go and not by separate calls.
    uint16_t counts[3], targets[3];
    uint32_t modes[3], toggles[3], remainders[3];
    timers_get_snapshot(counts, modes, targets, toggles, remainders);
    char text[1024];
    DiagText t = diag_text(text, sizeof text, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"timers\":[", id);
    // The mode is cut to 16 bits for display, and the value from the toggles array appears under
    // the key irq_line.
    for (int ch = 0; ch < 3; ch++)
        diag_put(&t, "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
                 sep(static_cast<uint64_t>(ch)), ch, counts[ch], modes[ch] & 0xFFFF, targets[ch],
                 static_cast<int>(toggles[ch]), remainders[ch]);
    diag_put(&t, "]}");
    debug_server_send_line(text);
}

// Prints the latest I_MASK writes, oldest first. The reply goes out in pieces, a header, one send
// per entry and a close, which the client has to join before parsing.
void cmd_imask_trace(int id, const char* line)
{
    const int count = json_get_int(line, "count", 64);
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    uint32_t next = 0, total = 0;
    const PsxImaskTraceEntry* ring = memory_get_imask_trace(&next, &total);
    // The number of entries is held to what was asked, to what was ever written and to the ring
    // size. A count of 0 or less becomes 1 if anything was recorded; with an empty trace or no
    // ring it ends at 0.
    int64_t n = count;
    if (n > static_cast<int64_t>(total)) n = total;
    if (n > static_cast<int64_t>(PSX_IMASK_TRACE_ENTRIES)) n = PSX_IMASK_TRACE_ENTRIES;
    if (n < 1 && total > 0) n = 1;
    if (ring == nullptr || n < 0) n = 0;
    // The count is sent before the filter runs, so with only_b7c set the list can hold fewer
    // entries than the header states.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,"
                          "\"entries\":[",
                          id, static_cast<int>(memory_get_imask_bit7_set_count()),
                          static_cast<int>(memory_get_imask_bit7_clear_count()), static_cast<int>(total),
                          static_cast<int>(n));
    // Counts printed entries apart from k: if the filter drops the first one, sep(k) would put a
    // comma right after the opening bracket.
    uint64_t emitted = 0;
    for (int64_t k = 0; k < n; k++) {
        // The next index is the slot to be written next, so the newest entry lies just before it.
        // With 8 slots, next 3 and n 5, the slots read are 6, 7, 0, 1, 2. Adding the ring size
        // before subtracting n keeps the unsigned sum from going below zero.
        const PsxImaskTraceEntry& e =
            ring[(next + PSX_IMASK_TRACE_ENTRIES - static_cast<uint32_t>(n) + static_cast<uint32_t>(k)) %
                 PSX_IMASK_TRACE_ENTRIES];
        if (only_b7c && !e.bit7_cleared) continue;
        debug_server_send_fmt("%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,"
                              "\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
                              sep(emitted++), e.before & 0x7FF, e.after & 0x7FF, e.func_addr, e.store_pc, e.width_bits,
                              e.bit7_set, e.bit7_cleared, e.in_exception);
    }
    debug_server_send_fmt("]}\n");
}

//---- display ---------------------------------------------------------------------------------
void cmd_scanline(int id, const char* line)
{
    // The default of -1 means the key was not given, so strength can be changed without touching
    // the switch and the other way round.
    const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
    const PsxDebugHostServices* host = debug_server_host_services();
    // Both entries are needed, because a change starts from the current values and is read back
    // afterwards. Without either one nothing is called and the reply shows 0 for both.
    const bool have = host != nullptr && host->scanlines_get != nullptr && host->scanlines_set != nullptr;
    float strength = 0.0f;
    int enabled = have ? host->scanlines_get(&strength) : 0;
    if (have) {
        const int next_on = on >= 0 ? (on != 0 ? 1 : 0) : enabled;
        // A percentage outside 0 to 100 is ignored rather than clamped: 150 keeps the current
        // strength, while 40 sets 0.4.
        const float next_strength = (pct >= 0 && pct <= 100) ? static_cast<float>(pct) / 100.0f : strength;
        host->scanlines_set(next_on, next_strength);
        // Read back so that the reply shows what the host holds now, not merely what was
        // requested.
        enabled = host->scanlines_get(&strength);
    }
    // Adding 0.5 rounds to the nearest whole percent; a product of 28.99 would otherwise be cut to
    // 28.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, enabled,
                          static_cast<int>(100.0f * strength + 0.5f));
}

// Prints the newest dispatch records, oldest first. Sequence numbers count up without wrapping at
// the ring size, and the slot is the remainder of the number by that size.
void cmd_disp_ring(int id, const char* line)
{
    // The upper limit is the ring size; a longer request would reach numbers whose slots already
    // hold newer records.
    const int count = dbg_clamp(json_get_int(line, "count", 64), 1, static_cast<int>(FNTRACE_DISP_TAIL));
    // Read once, so the loop range and the total in the reply agree.
    const uint64_t total = g_disp_tail_seq;
    const uint64_t n = total < static_cast<uint64_t>(count) ? total : static_cast<uint64_t>(count);
    DbgReply r(static_cast<size_t>(n) * 130 + 256);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, dbg_ull(total));
    // With a total of 100 and a count of 64 this runs from number 36 to 99. The separate k starts
    // at 0 to place the commas, as s seldom does. An entry stays under the 130 bytes allowed for
    // it, and the length test ends the list with 200 bytes to spare for the last entry and the
    // close.
    for (uint64_t s = total - n, k = 0; s < total && r.t.len < static_cast<size_t>(n) * 130 + 56; s++, k++) {
        const FntraceDispTail& e = g_disp_tail[s % FNTRACE_DISP_TAIL];
        diag_put(&r.t, "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                 sep(k), dbg_ull(s), dbg_ull(e.cycle), e.pc, e.ra, e.sp);
    }
    diag_put(&r.t, "]}");
    r.send();
}

}  // namespace

//---- rows ------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_spu_mdec[] = {
    {"spu_status", cmd_spu_status},
    {"spu_voices", cmd_spu_voices},
    {"spu_ram", cmd_spu_ram},
    {"spu_events", cmd_spu_events},
    {"spu_events_reset", cmd_spu_events_reset},
    {"audio_stats", cmd_audio_stats},
    {"audio_wav", cmd_audio_wav},
    {"audio_events", cmd_audio_events},
    {"mdec_state", cmd_mdec_state},
    {"mdec_trace", cmd_mdec_trace},
    {"mdec_trace_clear", cmd_mdec_trace_clear},
    {"fmv_state", cmd_fmv_state},
    {"irq_state", cmd_irq_state},
    {"vblank_rate", cmd_vblank_rate},
    {"cycles_to_next_event", cmd_cycles_to_next_event},
    {"timers_state", cmd_timers_state},
    {"imask_trace", cmd_imask_trace},
    {"scanline", cmd_scanline},
    {"disp_ring", cmd_disp_ring},
    {nullptr, nullptr},
};
