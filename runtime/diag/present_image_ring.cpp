// present_image_ring.cpp - small thumbnails (120 rows, at most 720 pixels
// wide, RGB565) of the last 600 presented frames, each with the caller's key
// and a running sequence number, so a developer can see what the screen
// showed around a problem.
//
// Design notes
//  (1) The store (600 x 720 x 120 x 2 = 103,680,000 bytes) comes with the
//      first push the ring takes, not with a presenter asking whether it
//      would: asking must not cost 99 MiB. Should the allocation fail, the
//      ring is off for the rest of the run.
//  (2) No lock: a slot's fields are single stores and valid is set before
//      the pixels are converted, so a reader on another thread may see a
//      thumbnail still being written. The debug server reads on the
//      emulation thread, where the presenters push.
//  (3) A push converts in place into its slot and allocates nothing.
#include <cstdlib>
#include <cstring>

#include "diag/diag_internal.h"
#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr size_t IMAGE_SLOT_BYTES = size_t{PSX_IMAGE_RING_MAX_W} * PSX_IMAGE_RING_ROWS * 2;

struct ImageSlot {
    int32_t  key;
    uint32_t sequence;
    uint16_t width;      // 1..720
    uint8_t  valid;
    uint16_t* pixels;    // this slot's block of s_pixels
};
static ImageSlot s_ring[PSX_IMAGE_RING_SLOTS];
static void* s_pixels;             // the store (1)
static bool s_pixels_failed;
static uint32_t s_head;            // next slot to write
static uint32_t s_sequence;        // last sequence number given
static int s_frozen;
static int s_enabled = -1;         // -1 until PSX_PRESENT_IMAGE_RING is read

static bool ring_switched_on(void)
{
    if (s_enabled < 0) {
        const char* v = std::getenv("PSX_PRESENT_IMAGE_RING");
        s_enabled = (v != nullptr && v[0] == '0') ? 0 : 1;
    }
    return s_enabled == 1 && !s_pixels_failed;
}

// The slot the next push fills, with the store there; null when the ring
// does not take the push.
static ImageSlot* claim_slot(int width)
{
    if (s_frozen || !ring_switched_on()) return nullptr;
    if (!diag_ring_ready(&s_pixels, IMAGE_SLOT_BYTES * PSX_IMAGE_RING_SLOTS, &s_pixels_failed, "present image ring"))
        return nullptr;
    ImageSlot* s = &s_ring[s_head];
    s->pixels = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s_pixels) + IMAGE_SLOT_BYTES * s_head);
    s_head = (s_head + 1) % PSX_IMAGE_RING_SLOTS;
    s->key = 0;
    s->sequence = ++s_sequence;
    s->width = static_cast<uint16_t>(width);
    s->valid = 1;
    return s;
}

//---- pushes --------------------------------------------------------------------------------------
int present_image_ring_thumb_w(int width, int height)
{
    if (width <= 0 || height <= 0) return 0;
    const int64_t w = (int64_t{width} * PSX_IMAGE_RING_ROWS + height / 2) / height;
    return w < 1 ? 1 : w > PSX_IMAGE_RING_MAX_W ? static_cast<int>(PSX_IMAGE_RING_MAX_W) : static_cast<int>(w);
}

int present_image_ring_accepting(void) { return !s_frozen && ring_switched_on() ? 1 : 0; }

int present_image_ring_push(int32_t key, const uint8_t* rgba, int width, int stride_bytes, int bottom_up)
{
    if (rgba == nullptr || width < 1 || width > static_cast<int>(PSX_IMAGE_RING_MAX_W)) return 0;
    ImageSlot* s = claim_slot(width);
    if (s == nullptr) return 0;
    s->key = key;
    for (uint32_t i = 0; i < PSX_IMAGE_RING_ROWS; i++) {
        const uint32_t src_row = bottom_up ? PSX_IMAGE_RING_ROWS - 1 - i : i;
        const uint8_t* src = rgba + static_cast<ptrdiff_t>(src_row) * stride_bytes;
        uint16_t* dst = s->pixels + static_cast<size_t>(i) * width;
        for (int j = 0; j < width; j++) {   // a plain loop the compiler vectorises
            const uint8_t* p = src + 4 * j;
            dst[j] = static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
        }
    }
    return 1;
}

int present_image_ring_push_argb(int32_t key, const uint32_t* argb, int width, int height, int step_pixels)
{
    if (argb == nullptr || width <= 0 || height <= 0) return 0;
    int w = present_image_ring_thumb_w(width, height);
    if (w == 0) w = 1;
    ImageSlot* s = claim_slot(w);
    if (s == nullptr) return 0;
    s->key = key;
    // Column boxes, once per push.
    uint16_t x0[PSX_IMAGE_RING_MAX_W], x1[PSX_IMAGE_RING_MAX_W];
    for (int x = 0; x < w; x++) {
        const int a = static_cast<int>(int64_t{x} * width / w);
        int b = static_cast<int>(int64_t{x + 1} * width / w);
        if (b < a + 1) b = a + 1;
        if (b > width) b = width;
        x0[x] = static_cast<uint16_t>(a);
        x1[x] = static_cast<uint16_t>(b);
    }
    for (uint32_t y = 0; y < PSX_IMAGE_RING_ROWS; y++) {
        const int y0 = static_cast<int>(int64_t{y} * height / PSX_IMAGE_RING_ROWS);
        int y1 = static_cast<int>(int64_t{y + 1} * height / PSX_IMAGE_RING_ROWS);
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > height) y1 = height;
        uint16_t* dst = s->pixels + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++) {
            uint32_t r = 0, g = 0, b = 0;
            for (int sy = y0; sy < y1; sy++) {
                const uint32_t* row = argb + static_cast<ptrdiff_t>(sy) * step_pixels;
                for (int sx = x0[x]; sx < x1[x]; sx++) {
                    const uint32_t p = row[sx];
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                }
            }
            const uint32_t count = static_cast<uint32_t>((y1 - y0) * (x1[x] - x0[x]));
            r /= count;
            g /= count;
            b /= count;
            dst[x] = static_cast<uint16_t>(((r / 8) << 11) | ((g / 4) << 5) | (b >> 3));
        }
    }
    return 1;
}

int present_image_ring_set_frozen(int frozen)
{
    s_frozen = frozen ? 1 : 0;
    return s_frozen;
}

int present_image_ring_frozen(void) { return s_frozen; }

//---- reading -------------------------------------------------------------------------------------
void present_image_ring_span(int32_t* lowest_key, int32_t* highest_key, uint32_t* count)
{
    int32_t lo = 0, hi = 0;
    uint32_t n = 0;
    for (const ImageSlot& s : s_ring) {
        if (!s.valid) continue;
        if (n == 0 || s.key < lo) lo = s.key;
        if (n == 0 || s.key > hi) hi = s.key;
        n++;
    }
    if (n == 0) lo = 0;
    if (lowest_key) *lowest_key = lo;
    if (highest_key) *highest_key = hi;
    if (count) *count = n;
}

void present_image_ring_sequence_span(uint32_t* lowest, uint32_t* highest)
{
    uint32_t lo = 0, hi = 0;
    for (const ImageSlot& s : s_ring) {
        if (!s.valid) continue;
        if (lo == 0 || s.sequence < lo) lo = s.sequence;
        if (s.sequence > hi) hi = s.sequence;
    }
    if (hi == 0) lo = 0;
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
}

static int copy_out(const ImageSlot& s, uint8_t** pixels, int* width, int* height)
{
    const size_t n = size_t{s.width} * PSX_IMAGE_RING_ROWS;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(n * 3));
    if (out == nullptr) return 0;
    for (size_t i = 0; i < n; i++) {
        const uint32_t p = s.pixels[i];
        out[3 * i + 0] = static_cast<uint8_t>((p >> 11) << 3);
        out[3 * i + 1] = static_cast<uint8_t>((p >> 5) * 4);
        out[3 * i + 2] = static_cast<uint8_t>(p << 3);
    }
    if (pixels) *pixels = out;
    else std::free(out);
    if (width) *width = s.width;
    if (height) *height = static_cast<int>(PSX_IMAGE_RING_ROWS);
    return 1;
}

int present_image_ring_get_rgb(int32_t key, uint8_t** pixels, int* width, int* height)
{
    if (s_pixels == nullptr) return 0;
    for (const ImageSlot& s : s_ring)
        if (s.valid && s.key == key) return copy_out(s, pixels, width, height);
    return 0;
}

int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** pixels, int* width, int* height,
                                        int32_t* key)
{
    if (s_pixels == nullptr) return 0;
    for (const ImageSlot& s : s_ring) {
        if (!s.valid || s.sequence != sequence) continue;
        if (key) *key = s.key;
        return copy_out(s, pixels, width, height);
    }
    return 0;
}
