// harness_calls.cpp - psx-harness --record-calls (see the header).
//
// Design notes
//  (1) k_kept is the one list of kept slots with their argument counts: the
//      writer's wrappers, the reader's checks and the replay all follow it.
//  (2) A record is appended before the call is forwarded, so the file holds
//      the calls in the order the inner renderer saw them.
//  (3) The recording is bounded by HARNESS_CALLS_CAP_BYTES: past it nothing
//      more is kept and writing the file fails, rather than leaving a file
//      that replays only part of the run.
#include "harness_calls.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/plat_fs.h"

namespace {

//---- the kept slots ---------------------------------------------------------------------------------
constexpr char k_magic[8] = {'G', 'R', 'C', 'A', 'L', 'L', 'S', '1'};
// Number of 32-bit integer arguments per slot; the floats of slots 11 and 41 and the pixels of
// slot 28 are not counted here. 0 and -1 differ: slot 0 is kept with no arguments, while -1 makes
// kept() refuse the slot. Changing an entry changes which files harness_calls_parse accepts, so
// the matching rec() call and replay case must change with it.
constexpr int32_t k_argc[45] = {
    // 0   1   2   3   4   5   6   7   8   9
    0, -1, -1, -1, 1, -1, 2, 2, 1, 4,
    // 10  11  12  13  14  15  16  17  18  19
    7, 1, 1, 5, 6, 7, 9, 15, 19, 5,
    // 20  21  22  23  24  25  26  27  28  29
    9, 11, 5, 6, -1, -1, 3, -1, 4, -1,
    // 30  31  32  33 .. 40, 41, 42 .. 44
    4, -1, 2, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, -1, -1,
};   // -1: not kept (queries, read-backs, wide surfaces, HD notes)

// The range test comes first because the parser passes a raw byte from the file, up to 255, and
// the table ends at index 44.
bool kept(int32_t slot) { return slot >= 0 && slot <= 44 && k_argc[slot] >= 0; }
// These slots carry three floats after their integers. The writer does not ask this function:
// w_persp and w_depth pass the floats to rec() themselves, so the two must stay in agreement or
// every later record would be read from the wrong offset.
bool has_floats(int32_t slot) { return slot == 11 || slot == 41; }

//---- state ------------------------------------------------------------------------------------------
const GpuRenderBackend* s_inner;
// A copy of the inner table with the kept slots replaced. Its address is handed out by
// harness_calls_begin, so there is one recording at a time and a second begin rewrites the table
// that earlier callers still hold.
GpuRenderBackend s_table;
std::vector<uint8_t> s_bytes;   // the file being built, magic first
// Records in s_bytes, frame marks included; a record refused by the size limit is not counted.
uint64_t s_count;
// Once set it stays set until the next harness_calls_begin.
bool s_overflow;

//---- writing ----------------------------------------------------------------------------------------
void put_u32(uint32_t v)
{
    // Low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12, which
    // the parser's u32 puts together again.
    for (int i = 0; i < 4; i++) s_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends one record (2); pixels only for slot 28.
void rec(int32_t slot, std::initializer_list<int32_t> args, const float* f = nullptr, const uint16_t* px = nullptr,
         size_t px_n = 0)
{
    // Without this, a small record could still fit after a large one was refused, leaving a gap in
    // the middle of the sequence.
    if (s_overflow) return;
    // Slot byte and count byte, then four bytes per integer, 12 for the floats and two per pixel.
    // w_persp needs 2 + 4 + 12 = 18 bytes; a 16 x 16 upload needs 2 + 16 + 512 = 530.
    const uint64_t need = 2 + 4 * args.size() + (f != nullptr ? 12 : 0) + 2 * px_n;
    // Tested before the first byte is appended, so the buffer never ends in half a record. The
    // magic counts towards the limit, and a record that reaches it exactly is still kept.
    if (s_bytes.size() + need > HARNESS_CALLS_CAP_BYTES) {   // (3)
        s_overflow = true;
        return;
    }
    s_bytes.push_back(static_cast<uint8_t>(slot));
    // The count is redundant with k_argc, which lets the parser notice a damaged or misaligned
    // record.
    s_bytes.push_back(static_cast<uint8_t>(args.size()));
    for (int32_t v : args) put_u32(static_cast<uint32_t>(v));
    if (f != nullptr)
        for (int i = 0; i < 3; i++) {
            // The bit pattern is copied rather than the value converted, so a replay passes
            // exactly the same float, negative zero and NaN included.
            uint32_t bits;
            std::memcpy(&bits, &f[i], 4);
            put_u32(bits);
        }
    for (size_t i = 0; i < px_n; i++) {
        s_bytes.push_back(static_cast<uint8_t>(px[i]));
        s_bytes.push_back(static_cast<uint8_t>(px[i] >> 8));
    }
    s_count++;
}

// Unsigned words need an explicit cast, since a braced int32_t list does not accept a narrowing
// conversion. The bits survive: 0xFFFFFFFF is stored as -1 and the replay's U32 turns it back. The
// uint16_t colours fit without a cast.
int32_t I(uint32_t v) { return static_cast<int32_t>(v); }

// The wrappers: record, then forward.
int32_t w_set_texture_filter(int32_t m) { rec(4, {m}); return s_inner->set_texture_filter(m); }
void w_semi(int32_t e, int32_t m) { rec(6, {e, m}); s_inner->set_semi_transparency(e, m); }
void w_mask(int32_t s, int32_t c) { rec(7, {s, c}); s_inner->set_mask_bits(s, c); }
void w_texwin(uint32_t v) { rec(8, {I(v)}); s_inner->set_texture_window(v); }
void w_mod(int32_t r, int32_t g, int32_t b, int32_t raw) { rec(9, {r, g, b, raw}); s_inner->set_color_modulation(r, g, b, raw); }
void w_precise(int32_t e, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    rec(10, {e, x0, y0, x1, y1, x2, y2});
    s_inner->set_precise_triangle(e, x0, y0, x1, y1, x2, y2);
}
void w_persp(int32_t e, float q0, float q1, float q2)
{
    // The floats travel beside the argument list, so the integer count of this record stays 1.
    const float f[3] = {q0, q1, q2};
    rec(11, {e}, f);
    s_inner->set_perspective_triangle(e, q0, q1, q2);
}
void w_dither(int32_t e) { rec(12, {e}); s_inner->set_dither(e); }
void w_fill(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c) { rec(13, {x, y, w, h, c}); s_inner->fill_rect(x, y, w, h, c); }
void w_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    rec(14, {sx, sy, dx, dy, w, h});
    s_inner->copy_rect(sx, sy, dx, dy, w, h);
}
void w_flat_tri(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t c)
{
    rec(15, {x0, y0, x1, y1, x2, y2, c});
    s_inner->draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
}
void w_gouraud(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2, int32_t y2,
               uint16_t c2)
{
    rec(16, {x0, y0, c0, x1, y1, c1, x2, y2, c2});
    s_inner->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void w_tex_tri(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1, int32_t v1,
               int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t cx, int32_t cy, uint32_t tp)
{
    rec(17, {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, I(tp)});
    s_inner->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
void w_shaded_tex_tri(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1, int32_t y1,
                      int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                      uint32_t c2, int32_t cx, int32_t cy, uint32_t tp, int32_t raw)
{
    // The three colours sit between the vertices, at indices 4, 9 and 14, with tp at 17 and raw at
    // 18. The replay picks its unsigned casts by these positions, so the order here is part of the
    // file format.
    rec(18, {x0, y0, u0, v0, I(c0), x1, y1, u1, v1, I(c1), x2, y2, u2, v2, I(c2), cx, cy, I(tp), raw});
    s_inner->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp,
                                           raw);
}
void w_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c)
{
    rec(19, {x, y, w, h, c});
    s_inner->draw_flat_rect(x, y, w, h, c);
}
void w_tex_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t cx, int32_t cy, uint32_t tp)
{
    rec(20, {x, y, w, h, u, v, cx, cy, I(tp)});
    s_inner->draw_textured_rect(x, y, w, h, u, v, cx, cy, tp);
}
void w_tex_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                       int32_t cx, int32_t cy, uint32_t tp)
{
    rec(21, {x, y, w, h, u0, v0, u1, v1, cx, cy, I(tp)});
    s_inner->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
void w_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c)
{
    rec(22, {x0, y0, x1, y1, c});
    s_inner->draw_line(x0, y0, x1, y1, c);
}
void w_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1)
{
    rec(23, {x0, y0, c0, x1, y1, c1});
    s_inner->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
void w_vram_write(int32_t x, int32_t y, uint16_t p) { rec(26, {x, y, p}); s_inner->vram_write(x, y, p); }
void w_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* px)
{
    // The signs are tested before the casts, because a negative size turned into size_t would
    // become a huge pixel count. The caller's buffer must hold w x h pixels, tightly packed, as
    // rec() reads them all.
    const size_t n = w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
    // The pixels are copied into the recording here, so the caller may reuse its buffer after the
    // call.
    rec(28, {x, y, w, h}, nullptr, px, n);
    s_inner->vram_transfer_in(x, y, w, h, px);
}
void w_draw_area(int32_t l, int32_t t, int32_t r, int32_t b) { rec(30, {l, t, r, b}); s_inner->set_draw_area(l, t, r, b); }
void w_draw_offset(int32_t x, int32_t y) { rec(32, {x, y}); s_inner->set_draw_offset(x, y); }
int32_t w_depth(int32_t e, float z0, float z1, float z2)
{
    const float f[3] = {z0, z1, z2};
    // The inner renderer's answer is returned unchanged, so the caller acts as it would without
    // recording. The answer itself is not stored.
    rec(41, {e}, f);
    return s_inner->set_depth_triangle(e, z0, z1, z2);
}

// Passes three numbers whatever the format uses; surplus arguments are ignored by snprintf. The
// format may therefore hold only %llu conversions, at most three. Does nothing without a buffer,
// and a long message is cut to fit.
void errf(char* err, size_t cap, const char* fmt, uint64_t a, uint64_t b = 0, uint64_t c = 0)
{
    if (err != nullptr && cap != 0)
        std::snprintf(err, cap, fmt, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
                      static_cast<unsigned long long>(c));
}

}  // namespace

const GpuRenderBackend* harness_calls_begin(const GpuRenderBackend* inner)
{
    // Only the pointer is kept, so inner must be non-null and stay valid for as long as the
    // returned table is in use.
    s_inner = inner;
    // Copying the whole table first makes each slot that is not replaced below go straight to the
    // inner renderer, unrecorded.
    s_table = *inner;
    s_table.name = "recording calls";
    s_table.set_texture_filter = w_set_texture_filter;
    s_table.set_semi_transparency = w_semi;
    s_table.set_mask_bits = w_mask;
    s_table.set_texture_window = w_texwin;
    s_table.set_color_modulation = w_mod;
    // An optional slot is wrapped only when the inner renderer has it. A null entry stays null, so
    // callers that test for it choose the same path, and the wrapper never forwards through a null
    // pointer.
    if (inner->set_precise_triangle) s_table.set_precise_triangle = w_precise;
    if (inner->set_perspective_triangle) s_table.set_perspective_triangle = w_persp;
    if (inner->set_dither) s_table.set_dither = w_dither;
    s_table.fill_rect = w_fill;
    s_table.copy_rect = w_copy;
    s_table.draw_flat_triangle = w_flat_tri;
    s_table.draw_gouraud_triangle = w_gouraud;
    s_table.draw_textured_triangle = w_tex_tri;
    s_table.draw_shaded_textured_triangle = w_shaded_tex_tri;
    s_table.draw_flat_rect = w_flat_rect;
    s_table.draw_textured_rect = w_tex_rect;
    s_table.draw_textured_rect_scaled = w_tex_rect_scaled;
    s_table.draw_line = w_line;
    s_table.draw_shaded_line = w_shaded_line;
    s_table.vram_write = w_vram_write;
    s_table.vram_transfer_in = w_transfer_in;
    s_table.set_draw_area = w_draw_area;
    s_table.set_draw_offset = w_draw_offset;
    if (inner->set_depth_triangle) s_table.set_depth_triangle = w_depth;
    // Discards any previous recording and starts the file with its eight magic bytes.
    s_bytes.assign(k_magic, k_magic + sizeof k_magic);
    s_count = 0;
    s_overflow = false;
    return &s_table;
}

// Adds a two-byte record, slot 0 with no arguments. Nothing is forwarded, since it marks a frame
// boundary and is not a renderer call.
void harness_calls_note_frame(void) { rec(0, {}); }
uint64_t harness_calls_count(void) { return s_count; }
bool harness_calls_overflowed(void) { return s_overflow; }

// Writes the buffer without clearing it, so recording can go on and a later call writes the longer
// file. After an overflow it fails before touching path.
bool harness_calls_write(const char* path, char* err, size_t err_cap)
{
    if (s_overflow) {
        // The shift by 20 turns the byte limit into MiB for the message.
        errf(err, err_cap, "the recording passed its limit of %llu MiB after %llu calls and was stopped, so it "
                           "would not replay the whole run", HARNESS_CALLS_CAP_BYTES >> 20, s_count);
        return false;
    }
    PlatReplaceResult r{};
    if (plat_replace_file_bytes(path, s_bytes.data(), s_bytes.size(), &r)) return true;
    // Formatted here rather than through errf, which takes only numbers and not the path or the
    // system's error text.
    if (err != nullptr && err_cap != 0)
        std::snprintf(err, err_cap, "cannot write \"%s\" (step %d, %s)", path, static_cast<int>(r.step),
                      std::strerror(r.err_no));
    return false;
}

//---- reading ----------------------------------------------------------------------------------------
bool harness_calls_parse(const uint8_t* bytes, size_t n, std::vector<HarnessCall>* calls,
                         std::vector<uint16_t>* pixels, char* err, size_t err_cap)
{
    // The length is tested first so that memcmp does not read past a short buffer. A file of just
    // the eight magic bytes is valid and gives no calls.
    if (n < sizeof k_magic || std::memcmp(bytes, k_magic, sizeof k_magic) != 0) {
        errf(err, err_cap, "not a call recording: the file (%llu bytes) does not start with \"GRCALLS1\"", n);
        return false;
    }
    // Results are gathered locally and moved out only at the end, so a failed parse leaves the
    // caller's vectors as they were.
    std::vector<HarnessCall> out;
    std::vector<uint16_t> px;
    // Does no bounds check of its own; the body test below must pass before it is used.
    auto u32 = [bytes](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    size_t at = sizeof k_magic;
    while (at < n) {
        const uint64_t index = out.size();
        // Every length test subtracts from n instead of adding to at. As at never exceeds n, the
        // difference cannot wrap round.
        if (n - at < 2) {
            errf(err, err_cap, "record %llu is cut off after its slot byte", index);
            return false;
        }
        HarnessCall c{};
        c.slot = bytes[at];
        c.argc = bytes[at + 1];
        // kept() must come first, as it guards the table index. Requiring the exact count also
        // limits the loop that fills c.a to the table's largest entry, 19.
        if (!kept(c.slot) || c.argc != k_argc[c.slot]) {
            errf(err, err_cap, "record %llu has slot %llu with %llu arguments, which no recording holds", index,
                 static_cast<uint64_t>(c.slot), static_cast<uint64_t>(c.argc));
            return false;
        }
        // Slot 41 has one integer and three floats, 16 bytes. Pixels are left out because their
        // number is known only once the width and height have been read.
        const size_t body = 4u * static_cast<size_t>(c.argc) + (has_floats(c.slot) ? 12u : 0u);
        if (n - at - 2 < body) {
            errf(err, err_cap, "record %llu (slot %llu) is cut off", index, static_cast<uint64_t>(c.slot));
            return false;
        }
        at += 2;
        for (int32_t i = 0; i < c.argc; i++, at += 4) c.a[i] = static_cast<int32_t>(u32(at));
        if (has_floats(c.slot))
            for (int i = 0; i < 3; i++, at += 4) {
                const uint32_t bits = u32(at);
                std::memcpy(&c.f[i], &bits, 4);
            }
        if (c.slot == 28) {
            const int32_t w = c.a[2], h = c.a[3];
            // Checked while still signed and before the multiplication, which limits one upload to
            // 1024 x 512 = 524288 pixels.
            if (w < 1 || w > 1024 || h < 1 || h > 512) {
                errf(err, err_cap, "record %llu uploads %llu x %llu pixels (1..1024 x 1..512 expected)", index,
                     static_cast<uint64_t>(static_cast<uint32_t>(w)), static_cast<uint64_t>(static_cast<uint32_t>(h)));
                return false;
            }
            const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
            // Dividing the remaining bytes rounds down, so 7 bytes left hold 3 whole pixels and a
            // 2 x 2 upload is refused.
            if ((n - at) / 2 < count) {
                errf(err, err_cap, "record %llu's %llu pixels are cut off", index, count);
                return false;
            }
            // An index rather than a pointer, because px may reallocate as later uploads are
            // appended. After a first upload of 2 x 2 pixels the next one starts at 4.
            c.px_first = static_cast<uint32_t>(px.size());
            for (size_t i = 0; i < count; i++, at += 2)
                px.push_back(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8));
        }
        out.push_back(c);
    }
    *calls = std::move(out);
    *pixels = std::move(px);
    return true;
}

// Expects calls and pixels from the same successful parse, as it checks neither argument counts
// nor pixel ranges again. Calls go out in recorded order, which matters because state set by one
// call affects later draws.
void harness_calls_replay(const std::vector<HarnessCall>& calls, const std::vector<uint16_t>& pixels,
                          const GpuRenderBackend& b, void (*on_frame)(void* user), void* user)
{
    // Undoes the widening done when recording: colour 0x8000 was stored as 32768 and becomes
    // 0x8000 again.
    auto U16 = [](int32_t v) { return static_cast<uint16_t>(v); };
    auto U32 = [](int32_t v) { return static_cast<uint32_t>(v); };
    for (const HarnessCall& c : calls) {
        const int32_t* a = c.a;
        switch (c.slot) {
        case 0: if (on_frame != nullptr) on_frame(user); break;
        // The return value is dropped here and for slot 41, since the recording holds no answer to
        // compare it with.
        case 4: b.set_texture_filter(a[0]); break;
        case 6: b.set_semi_transparency(a[0], a[1]); break;
        case 7: b.set_mask_bits(a[0], a[1]); break;
        case 8: b.set_texture_window(U32(a[0])); break;
        case 9: b.set_color_modulation(a[0], a[1], a[2], a[3]); break;
        // The renderer replayed on may lack an optional slot that the recorded one had; the call
        // is then skipped and the rest goes on.
        case 10: if (b.set_precise_triangle) b.set_precise_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        case 11: if (b.set_perspective_triangle) b.set_perspective_triangle(a[0], c.f[0], c.f[1], c.f[2]); break;
        case 12: if (b.set_dither) b.set_dither(a[0]); break;
        case 13: b.fill_rect(a[0], a[1], a[2], a[3], U16(a[4])); break;
        case 14: b.copy_rect(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case 15: b.draw_flat_triangle(a[0], a[1], a[2], a[3], a[4], a[5], U16(a[6])); break;
        case 16: b.draw_gouraud_triangle(a[0], a[1], U16(a[2]), a[3], a[4], U16(a[5]), a[6], a[7], U16(a[8])); break;
        case 17:
            b.draw_textured_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                                     a[13], U32(a[14]));
            break;
        case 18:
            b.draw_shaded_textured_triangle(a[0], a[1], a[2], a[3], U32(a[4]), a[5], a[6], a[7], a[8], U32(a[9]),
                                            a[10], a[11], a[12], a[13], U32(a[14]), a[15], a[16], U32(a[17]), a[18]);
            break;
        case 19: b.draw_flat_rect(a[0], a[1], a[2], a[3], U16(a[4])); break;
        case 20: b.draw_textured_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], U32(a[8])); break;
        case 21:
            b.draw_textured_rect_scaled(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], U32(a[10]));
            break;
        case 22: b.draw_line(a[0], a[1], a[2], a[3], U16(a[4])); break;
        case 23: b.draw_shaded_line(a[0], a[1], U16(a[2]), a[3], a[4], U16(a[5])); break;
        case 26: b.vram_write(a[0], a[1], U16(a[2])); break;
        // The pointer is formed only now, when the pixel list has its final size.
        case 28: b.vram_transfer_in(a[0], a[1], a[2], a[3], pixels.data() + c.px_first); break;
        case 30: b.set_draw_area(a[0], a[1], a[2], a[3]); break;
        case 32: b.set_draw_offset(a[0], a[1]); break;
        case 41: if (b.set_depth_triangle) b.set_depth_triangle(a[0], c.f[0], c.f[1], c.f[2]); break;
        default: break;   // the parser keeps no other slot
        }
    }
}
