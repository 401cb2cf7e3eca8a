// vram_png.cpp - PNG pictures of VRAM and of the scan-out (stb_image_write
// encodes into memory; the file replaces the target whole, through
// plat_replace_file).
//
// The stored form (screenshots) skips compression: the zlib stream holds
// stored deflate blocks of at most 65,535 bytes each, so writing costs one
// copy and two checksums, and the presenting thread never waits on deflate.
#include "gpu/vram_png.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/gpu_render.h"
#include "platform/plat_fs.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// Formats a failure message into the caller's buffer. A null or zero-length buffer makes the call
// do nothing, so callers hand err through without testing it; a message that is too long is cut to
// err_len and still terminated.
static void set_err(char* err, size_t err_len, const char* fmt, ...)
{
    if (!err || err_len == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, err_len, fmt, ap);
    va_end(ap);
}

// Output callback for stb_image_write: ctx is the vector given to the encoder, and each piece is
// added at its end, so the result does not depend on how many pieces the encoder delivers.
static void append_bytes(void* ctx, void* data, int size)
{
    auto* out = static_cast<std::vector<unsigned char>*>(ctx);
    const auto* p = static_cast<const unsigned char*>(data);
    out->insert(out->end(), p, p + size);
}

// Declared ahead because write_rgb calls it before its definition.
static bool publish(PlatFolder* folder, const char* path, const std::vector<unsigned char>& png, char* err,
                    size_t err_len);

// Encodes w x h RGB bytes and publishes them at path (in folder when one is given).
static bool write_rgb(PlatFolder* folder, const char* path, const unsigned char* rgb, int32_t w, int32_t h, char* err,
                      size_t err_len)
{
    if (!path || !*path) {
        set_err(err, err_len, "PNG: no file name given");
        return false;
    }
    std::vector<unsigned char> png;
    // Rows are packed, so the stride is w * 3. An encoder that reports success but delivered no
    // bytes counts as a failure too, which keeps an empty file from replacing the target.
    if (!stbi_write_png_to_func(append_bytes, &png, w, h, 3, rgb, w * 3) || png.empty()) {
        set_err(err, err_len, "PNG \"%s\": encoding failed", path);
        return false;
    }
    return publish(folder, path, png, err, err_len);
}

// Moves the encoded file into place whole: path itself, or the name path in
// folder, created there without following a link (plat_folder_write).
static bool publish(PlatFolder* folder, const char* path, const std::vector<unsigned char>& png, char* err,
                    size_t err_len)
{
    if (folder != nullptr) {
        // Starts as an empty string so that the message below is well formed even if the call
        // leaves no reason.
        char why[512] = "";
        if (plat_folder_write(folder, path, png.data(), png.size(), why, sizeof why)) return true;
        set_err(err, err_len, "PNG: %s", why);
        return false;
    }
    PlatReplaceResult r{PLAT_REPLACE_OK, 0};
    if (!plat_replace_file_bytes(path, png.data(), png.size(), &r)) {
        char why[256];
        plat_replace_describe(&r, why, sizeof why);
        set_err(err, err_len, "PNG \"%s\": %s", path, why);
        return false;
    }
    return true;
}

//---- the stored form -----------------------------------------------------------------------------
// The CRC-32 table of the PNG chunks, built at compile time: encoders on
// any thread read it without a lock.
static constexpr std::array<uint32_t, 256> k_crc_table = [] {
    // 0xEDB88320 is the CRC-32 polynomial with its bits reversed, which is why the low bit is
    // tested and the value shifts right. Entry n is byte n after eight such steps: 128 reaches 1
    // after seven shifts, and the eighth makes entry 128 equal to 0xEDB88320.
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

// Works on the raw register, without the inversions at start and end that PNG requires; put_chunk
// supplies both. A run of bytes can therefore be fed in several calls by passing the result back
// in.
static uint32_t crc32_update(uint32_t crc, const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) crc = k_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// PNG stores its integers high byte first. Shifting gives that order on any host: 13 becomes 00 00
// 00 0D.
static void put_be32(std::vector<unsigned char>* out, uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out->insert(out->end(), b, b + 4);
}

// Appends one chunk: length, type, data, CRC-32 over type and data.
static void put_chunk(std::vector<unsigned char>* out, const char type[4], const unsigned char* data, size_t n)
{
    put_be32(out, static_cast<uint32_t>(n));
    // The length field lies outside the CRC, so the start of the type is noted after it. It is an
    // offset and not a pointer because the inserts below may reallocate the vector.
    const size_t at = out->size();
    out->insert(out->end(), type, type + 4);
    // IEND comes with a null pointer and n = 0; its CRC then covers the four type bytes alone.
    if (n != 0) out->insert(out->end(), data, data + n);
    put_be32(out, crc32_update(0xFFFFFFFFu, out->data() + at, n + 4) ^ 0xFFFFFFFFu);
}

bool vram_png_encode_stored_channels(const unsigned char* pixels, int32_t w, int32_t h, int32_t channels,
                                     std::vector<unsigned char>* png)
{
    // The channel test comes before the division, so the divisor is 3 or 4. Dividing the limit
    // avoids overflowing w * channels, and a row stays within 16,777,217 bytes including its
    // filter byte. A refused picture leaves png untouched.
    if (pixels == nullptr || png == nullptr || (channels != 3 && channels != 4) || w <= 0 || h <= 0 ||
        w > (1 << 24) / channels || h > (1 << 24))
        return false;
    const size_t row_bytes = static_cast<size_t>(w) * static_cast<size_t>(channels) + 1;   // filter byte 0, pixels
    const size_t raw_bytes = row_bytes * static_cast<size_t>(h);
    constexpr size_t k_block = 65535;                               // the largest stored block
    // Rounded up. For 1024 x 512 RGB a row is 3,073 bytes and the raw stream 1,573,376, which
    // takes 25 blocks: 24 full ones and a last one of 536 bytes.
    const size_t blocks = (raw_bytes + k_block - 1) / k_block;
    std::vector<unsigned char> z;
    // The exact size: zlib header, five header bytes for each block, the scanlines and the
    // Adler-32.
    z.reserve(2 + blocks * 5 + raw_bytes + 4);
    z.push_back(0x78);                                               // deflate, 32 KiB window
    z.push_back(0x01);                                               // no dictionary, check bits
    uint32_t a = 1, b = 0;                                           // Adler-32 of the raw scanlines
    // Kept outside the block loop because a block may end in the middle of a scanline and the next
    // one must continue there.
    size_t row = 0, col = 0;                                         // where the raw stream stands
    for (size_t left = raw_bytes; left != 0;) {
        const size_t n = left < k_block ? left : k_block;
        left -= n;
        z.push_back(left == 0 ? 1 : 0);                              // BFINAL on the last, BTYPE 00
        // Length, then its one's complement, both low byte first, as deflate requires: 536
        // (0x0218) is written 18 02 E7 FD.
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        for (size_t i = 0; i < n; ++i) {
            // The source has no filter bytes, so its row is row_bytes - 1 long and its column is
            // col - 1. With w = 2 in RGB, row_bytes is 7, and row 1, col 1 reads pixels[6].
            const unsigned char v = col == 0 ? 0 : pixels[row * (row_bytes - 1) + col - 1];
            if (++col == row_bytes) {
                col = 0;
                ++row;
            }
            z.push_back(v);
            a += v;
            // One subtraction replaces a modulo: a was below 65521 and grew by at most 255, and b
            // grows by an a already reduced, so neither can reach twice 65521.
            if (a >= 65521) a -= 65521;
            b += a;
            if (b >= 65521) b -= 65521;
        }
    }
    const uint32_t adler = (b << 16) | a;
    // The checksum goes high byte first, unlike the block lengths above.
    z.push_back(static_cast<unsigned char>(adler >> 24));
    z.push_back(static_cast<unsigned char>(adler >> 16));
    z.push_back(static_cast<unsigned char>(adler >> 8));
    z.push_back(static_cast<unsigned char>(adler));

    png->clear();
    // Signature 8, IHDR 25 (12 bytes of framing and 13 of data), 12 of framing around IDAT, and
    // IEND 12.
    png->reserve(8 + 25 + 12 + z.size() + 12);
    static const unsigned char k_sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png->insert(png->end(), k_sig, k_sig + 8);
    unsigned char ihdr[13] = {0};
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = static_cast<unsigned char>(static_cast<uint32_t>(w) >> (24 - 8 * i));
        ihdr[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(h) >> (24 - 8 * i));
    }
    ihdr[8] = 8;                              // bit depth; compression, filter and interlace 0
    ihdr[9] = channels == 4 ? 6 : 2;          // colour type: RGBA or RGB
    put_chunk(png, "IHDR", ihdr, sizeof ihdr);
    put_chunk(png, "IDAT", z.data(), z.size());
    put_chunk(png, "IEND", nullptr, 0);
    return true;
}

bool vram_png_encode_stored(const unsigned char* rgb, int32_t w, int32_t h, std::vector<unsigned char>* png)
{
    return vram_png_encode_stored_channels(rgb, w, h, 3, png);
}

// The picture encoded for the file name, or false with the reason in err.
static bool encode_for(const char* name, const unsigned char* rgb, int32_t w, int32_t h,
                       std::vector<unsigned char>* png, char* err, size_t err_len)
{
    if (!name || !*name) {
        set_err(err, err_len, "PNG: no file name given");
        return false;
    }
    if (!vram_png_encode_stored(rgb, w, h, png)) {
        set_err(err, err_len, "PNG \"%s\": invalid picture %dx%d", name, w, h);
        return false;
    }
    return true;
}

bool vram_png_write_rgb_stored_in(PlatFolder* folder, const char* name, const unsigned char* rgb, int32_t w, int32_t h,
                                  char* err, size_t err_len)
{
    std::vector<unsigned char> png;
    // The && stops at the first failure: nothing is published unless encoding succeeded.
    return encode_for(name, rgb, w, h, &png, err, err_len) && publish(folder, name, png, err, err_len);
}

bool vram_png_write_rgb_stored_under_cwd(const char* rel_path, const unsigned char* rgb, int32_t w, int32_t h,
                                         char* err, size_t err_len)
{
    std::vector<unsigned char> png;
    return encode_for(rel_path, rgb, w, h, &png, err, err_len) &&
           plat_write_under_cwd(rel_path, png.data(), png.size(), err, err_len);
}

// Expects c in 0..31. Repeating the top three bits at the bottom spreads the range over all of
// 0..255: 0 stays 0, 16 becomes 132 and 31 becomes 255.
static inline unsigned char widen5(uint32_t c) { return static_cast<unsigned char>((c << 3) | (c >> 2)); }

bool vram_png_write_vram(const char* path, const uint16_t* vram, char* err, size_t err_len)
{
    if (!vram) {
        set_err(err, err_len, "PNG \"%s\": no VRAM", path ? path : "");
        return false;
    }
    std::vector<unsigned char> rgb(1024 * 512 * 3);
    for (size_t i = 0; i < 1024 * 512; ++i) {
        // Red is in the low five bits, then green, then blue: 0x7C1F gives 255, 0, 255.
        const uint16_t p = vram[i];
        rgb[i * 3 + 0] = widen5(p & 31);
        rgb[i * 3 + 1] = widen5((p >> 5) & 31);
        rgb[i * 3 + 2] = widen5((p >> 10) & 31);
    }
    return write_rgb(nullptr, path, rgb.data(), 1024, 512, err, err_len);
}

bool vram_png_write_argb(const char* path, const uint32_t* pixels, int32_t w, int32_t h, int32_t pitch_bytes,
                         char* err, size_t err_len)
{
    return vram_png_write_argb_in(nullptr, path, pixels, w, h, pitch_bytes, err, err_len);
}

bool vram_png_write_argb_in(PlatFolder* folder, const char* path, const uint32_t* pixels, int32_t w, int32_t h,
                            int32_t pitch_bytes, char* err, size_t err_len)
{
    // The pitch may exceed w * 4 for padded rows; a smaller or negative one is refused, since rows
    // would overlap or run backwards.
    if (!pixels || w <= 0 || h <= 0 || pitch_bytes < w * 4) {
        set_err(err, err_len, "PNG \"%s\": invalid picture %dx%d (pitch %d)", path ? path : "", w, h, pitch_bytes);
        return false;
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (int32_t r = 0; r < h; ++r) {
        // The pitch counts bytes, so the row start is computed on a byte pointer; the padding at a
        // row's end is never read.
        const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                            static_cast<size_t>(r) * pitch_bytes);
        unsigned char* dst = rgb.data() + static_cast<size_t>(r) * w * 3;
        for (int32_t c = 0; c < w; ++c) {
            // The casts keep the low eight bits, which drops alpha: 0xFF102030 gives 10 20 30 in
            // hexadecimal.
            dst[c * 3 + 0] = static_cast<unsigned char>(row[c] >> 16);
            dst[c * 3 + 1] = static_cast<unsigned char>(row[c] >> 8);
            dst[c * 3 + 2] = static_cast<unsigned char>(row[c]);
        }
    }
    return write_rgb(folder, path, rgb.data(), w, h, err, err_len);
}

bool vram_png_write_display(const char* path, int32_t x, int32_t y, int32_t w, int32_t h, char* err,
                            size_t err_len)
{
    // Checked before the buffer is sized from w and h; x and y go to the renderer as they are.
    if (w <= 0 || w > 1024 || h <= 0 || h > 512) {
        set_err(err, err_len, "PNG \"%s\": display area %dx%d is outside 1..1024 x 1..512", path ? path : "", w, h);
        return false;
    }
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    // Success means exactly w * h pixels reported; any other count discards the buffer and writes
    // no file.
    if (gr_render_display(px.data(), w * 4, x, y, w, h) != w * h) {
        set_err(err, err_len, "PNG \"%s\": the renderer produced no picture", path ? path : "");
        return false;
    }
    return vram_png_write_argb(path, px.data(), w, h, w * 4, err, err_len);
}
