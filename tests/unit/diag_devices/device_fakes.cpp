// device_fakes.cpp - see device_fakes.h.
#include "device_fakes.h"

#include <cstring>

#include "devices/memcard.h"
#include "diag/debug_server.h"
#include "psx_diag.h"

// Answers the device query functions from one heap object, g_dev, which tests fill directly or
// through the fill helpers. device_fakes_reset has to run first: the pointer is null until then,
// and the getters use it without a check. dev_run hands a request line to the debug server and
// returns the reply as one string, and json_parses checks that string's form. Totals count records
// ever written and may exceed a ring's size, so a slot is found by taking the record's number
// modulo that size.
DeviceFakes* g_dev;

//---- CD-ROM and DMA --------------------------------------------------------------------------
uint64_t cdrom_debug_get_trace(const PsxCdromTraceEntry** out)
{
    // An unfilled ring is reported as a null pointer, while the total is returned even when the
    // caller passes no pointer.
    if (out) *out = g_dev->cd_trace.empty() ? nullptr : g_dev->cd_trace.data();
    return g_dev->cd_trace_total;
}
void cdrom_debug_clear_trace(void)
{
    // The slots are blanked rather than removed, so the getter still returns a ring after a clear.
    std::fill(g_dev->cd_trace.begin(), g_dev->cd_trace.end(), PsxCdromTraceEntry{});
    g_dev->cd_trace_total = 0;
}
uint64_t cdrom_debug_get_command_history(const PsxCdromCommandEntry** out)
{
    if (out) *out = g_dev->cd_commands.empty() ? nullptr : g_dev->cd_commands.data();
    return g_dev->cd_command_total;
}
uint64_t cdrom_debug_get_sector_history(const PsxCdromSectorEntry** out)
{
    if (out) *out = g_dev->cd_sectors.empty() ? nullptr : g_dev->cd_sectors.data();
    return g_dev->cd_sector_total;
}
uint64_t dma_debug_get_cdrom_history(const PsxCdromDmaHistoryEntry** ring)
{
    if (ring) *ring = g_dev->dma_cd.empty() ? nullptr : g_dev->dma_cd.data();
    return g_dev->dma_cd_total;
}

//---- serial port -----------------------------------------------------------------------------
uint32_t sio_get_trace(const SioByteTraceRecord** ring, uint32_t* next_index)
{
    if (ring) *ring = g_dev->sio_trace.empty() ? nullptr : g_dev->sio_trace.data();
    // The slot the next record would take. Records count from 1 and record s is in slot s - 1, so
    // after 3 records this is 3.
    if (next_index) *next_index = g_dev->sio_trace_total % SIO_TRACE_RING;
    return g_dev->sio_trace_total;
}
uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* next_index)
{
    if (ring) *ring = g_dev->sio_irq.empty() ? nullptr : g_dev->sio_irq.data();
    if (next_index) *next_index = g_dev->sio_irq_total % SIO_IRQ_RING;
    return g_dev->sio_irq_total;
}
uint32_t sio_get_card_txns(const SioCardTxnRecord** ring, uint32_t* next_index, int* open)
{
    if (ring) *ring = g_dev->txns.empty() ? nullptr : g_dev->txns.data();
    // Counts closed transactions; the open one is kept apart in txn_live until a test moves it.
    if (next_index) *next_index = g_dev->txn_closed % SIO_CARD_TXN_RING;
    if (open) *open = g_dev->txn_open ? 1 : 0;
    return g_dev->txn_closed;
}
const SioCardTxnRecord* sio_get_card_txn_live(void) { return g_dev->txn_open ? &g_dev->txn_live : nullptr; }
const SioCardHandoffEvent* sio_get_card_handoff(uint32_t* next_index, uint32_t* count)
{
    // 256 is the size of the handoff array. The count handed out beside it is the running total
    // and can be larger.
    if (next_index) *next_index = g_dev->handoff_total % 256;
    if (count) *count = g_dev->handoff_total;
    return g_dev->handoff;
}

//---- memory cards and guest memory -----------------------------------------------------------
int memcard_debug_info(int slot, char* path_out, size_t path_cap, uint8_t first2[2], int* present, int* dirty)
{
    // There are two slots; for another number the outputs are left unwritten.
    if (slot < 0 || slot > 1) return -1;
    std::snprintf(path_out, path_cap, "%s", g_dev->card_path[slot].c_str());
    first2[0] = g_dev->card[slot][0];
    first2[1] = g_dev->card[slot][1];
    *present = g_dev->card_present[slot] ? 1 : 0;
    *dirty = 0;
    return 0;
}
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* dst)
{
    // The offset is checked before the subtraction below, which is unsigned and would wrap for an
    // offset past the image.
    if (slot < 0 || slot > 1 || !g_dev->card_present[slot] || length == 0 || offset >= MEMCARD_IMAGE_BYTES) return 0;
    // Cut at the end of the image: 16 bytes asked for two bytes before the end give n = 2.
    const uint32_t n = length < MEMCARD_IMAGE_BYTES - offset ? length : MEMCARD_IMAGE_BYTES - offset;
    std::memcpy(dst, g_dev->card[slot] + offset, n);
    return n;
}
// The mask folds the address segments onto the 2 MiB image, so 0x80010000 reads ram[0x10000].
uint32_t psx_read_byte(uint32_t address) { return g_dev->ram[address & 0x1FFFFF]; }
const PsxImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* total)
{
    if (next_index) *next_index = g_dev->imask_total % PSX_IMASK_TRACE_ENTRIES;
    if (total) *total = g_dev->imask_total;
    return g_dev->imask.empty() ? nullptr : g_dev->imask.data();
}

//---- host ------------------------------------------------------------------------------------
static int scan_get(float* strength)
{
    *strength = g_dev->scan_strength;
    return g_dev->scan_on;
}
static void scan_set(int on, float strength)
{
    // Counts calls, including those whose strength is out of range. Such a strength, -1 for
    // example, switches the filter on or off and keeps the old value.
    g_dev->scan_sets++;
    g_dev->scan_on = on;
    if (strength >= 0.0f && strength <= 1.0f) g_dev->scan_strength = strength;
}

void device_fakes_reset(void)
{
    delete g_dev;
    // The parentheses matter: they zero the totals, flags, cards and RAM, which have no
    // initializers of their own.
    g_dev = new DeviceFakes();
    // Static, because the server is given its address and this function returns.
    static PsxDebugHostServices services{};
    services.scanlines_get = scan_get;
    services.scanlines_set = scan_set;
    debug_server_set_host_services(&services);
    // The old image was freed with the old object, so the globals must be pointed at the new one.
    // The mask works because the size is a power of two.
    g_psx_ram = g_dev->ram;
    g_psx_ram_size = sizeof g_dev->ram;
    g_psx_ram_mask = sizeof g_dev->ram - 1;
}

//---- filling ---------------------------------------------------------------------------------
void fake_cd_trace(uint64_t total, uint32_t frame_divisor)
{
    g_dev->cd_trace.assign(CDROM_TRACE_ENTRIES, PsxCdromTraceEntry{});
    // Starts at the oldest record that still fits, so a large total writes no slot twice. The
    // divisor must not be 0.
    for (uint64_t s = total > CDROM_TRACE_ENTRIES ? total - CDROM_TRACE_ENTRIES : 0; s < total; s++) {
        PsxCdromTraceEntry& e = g_dev->cd_trace[s % CDROM_TRACE_ENTRIES];
        e.seq = s;
        e.frame = static_cast<int32_t>(s / frame_divisor);
        e.code = 'W';
    }
    g_dev->cd_trace_total = total;
}

void fake_sio_trace(uint32_t total)
{
    g_dev->sio_trace.assign(SIO_TRACE_RING, SioByteTraceRecord{});
    for (uint32_t s = 1; s <= total; s++) {   // numbered from 1, as the port does
        // Record 1 goes in slot 0. When the total passes the ring's size, later records overwrite
        // the oldest.
        SioByteTraceRecord& r = g_dev->sio_trace[(s - 1) % SIO_TRACE_RING];
        r.seq = s;
        r.sent = static_cast<uint8_t>(s);
    }
    g_dev->sio_trace_total = total;
}

void fake_sio_irq(uint32_t total, uint8_t src_odd, uint8_t src_even, uint32_t byte_seq_step)
{
    g_dev->sio_irq.assign(SIO_IRQ_RING, SioIrqRecord{});
    for (uint32_t s = 1; s <= total; s++) {
        SioIrqRecord& r = g_dev->sio_irq[(s - 1) % SIO_IRQ_RING];
        r.seq = s;
        // The step spaces the byte numbers: step 3 gives 3, 6, 9, and step 0 ties them all to byte
        // 0.
        r.byte_seq = s * byte_seq_step;
        r.source = (s & 1) ? src_odd : src_even;
    }
    g_dev->sio_irq_total = total;
}

// Stored in the host's byte order. The address may be unaligned but must leave four bytes before
// the end of the image.
void fake_put_word(uint32_t address, uint32_t value) { std::memcpy(g_dev->ram + (address & 0x1FFFFF), &value, 4); }

std::string dev_run(const std::string& line)
{
    size_t len = 0;
    const char* text = debug_server_run_line(line.c_str(), &len);
    std::string out;
    // Copies by length and drops line feeds, so a reply of several lines comes back as one. A test
    // of the line framing has to call debug_server_run_line itself.
    for (size_t i = 0; i < len; i++)
        if (text[i] != '\n') out += text[i];
    return out;
}

//---- JSON check ------------------------------------------------------------------------------
namespace {
// A recursive descent over the text from p to end. A method that accepts something moves p past
// it; after a failure the check as a whole is over, so p is not put back.
struct JsonCheck {
    const char* p;
    const char* end;
    void ws() { while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++; }
    // Leaves p where it was on a mismatch, which lets value try three literals in turn.
    bool lit(const char* w)
    {
        const size_t n = std::strlen(w);
        if (static_cast<size_t>(end - p) < n || std::memcmp(p, w, n) != 0) return false;
        p += n;
        return true;
    }
    bool string()
    {
        if (p >= end || *p != '"') return false;
        for (p++; p < end && *p != '"'; p++) {
            // Without the cast, bytes of 0x80 and up would be negative where char is signed and
            // would be refused as control characters.
            if (static_cast<unsigned char>(*p) < 0x20) return false;
            // Skips the character after a backslash, so an escaped quote does not end the string.
            if (*p == '\\' && ++p >= end) return false;
        }
        return p < end && *p++ == '"';
    }
    bool number()
    {
        const char* s = p;
        if (p < end && *p == '-') p++;
        while (p < end && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-'))
            p++;
        // An empty run fails, which is also how value refuses a character that starts no JSON
        // value, such as the bracket in "[1,]".
        return p > s && !(p == s + 1 && *s == '-');
    }
    bool value(int depth)
    {
        // Bounds the recursion on deeply nested text.
        if (depth > 64) return false;
        ws();
        if (p >= end) return false;
        if (*p == '{' || *p == '[') {
            const char close = *p == '{' ? '}' : ']';
            const bool obj = *p == '{';
            p++;
            ws();
            // The empty container is handled before the loop, because the loop demands a member on
            // each round.
            if (p < end && *p == close) return ++p, true;
            for (;;) {
                ws();
                if (obj) {
                    if (!string()) return false;
                    ws();
                    if (p >= end || *p++ != ':') return false;
                }
                if (!value(depth + 1)) return false;
                ws();
                if (p < end && *p == ',') { p++; continue; }
                return p < end && *p++ == close;
            }
        }
        if (*p == '"') return string();
        if (lit("true") || lit("false") || lit("null")) return true;
        return number();
    }
};
}  // namespace

bool json_parses(const std::string& text)
{
    JsonCheck c{text.data(), text.data() + text.size()};
    if (!c.value(0)) return false;
    c.ws();
    // Text left after the first value fails, so two replies joined into one string do not pass.
    return c.p == c.end;
}
