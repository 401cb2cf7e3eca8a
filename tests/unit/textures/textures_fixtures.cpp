// textures_fixtures.cpp - the HD texture tests' fixtures (see the header).
#include "textures_fixtures.h"

#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

// mkdtemp replaces the six X characters in tmpl and creates the folder under that name, so two
// fixtures alive at once never share one. On failure path stays empty, and the destructor then has
// nothing to remove.
TexTempDir::TexTempDir()
{
    char tmpl[] = "/tmp/vandrosel_tex_XXXXXX";
    const char* p = mkdtemp(tmpl);
    path = p != nullptr ? fs::path(p) : fs::path();
}

TexTempDir::~TexTempDir()
{
    // The calls below report errors through ec, because an exception leaving a destructor would
    // end the test program. The walk adds the owner's permissions while the iterator stands on a
    // folder, before the increment tries to enter it.
    std::error_code ec;
    if (!path.empty()) {
        // Folders a test made unreadable must be opened again to be removed.
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
}

void tex_write_file(const fs::path& path, const Bytes& bytes)
{
    std::error_code ec;
    // A parent folder that already exists is not an error here.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void tex_write_text(const fs::path& path, const std::string& text) { tex_write_file(path, Bytes(text.begin(), text.end())); }

Bytes tex_read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator takes the bytes raw, where istream_iterator would skip whitespace. A
    // file that cannot be opened gives an empty result.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Write callback for stb_image_write, with the output vector as ctx. The library may deliver an
// image in several pieces, so each call adds to the end and never replaces what is there.
static void append(void* ctx, void* data, int size)
{
    auto* out = static_cast<Bytes*>(ctx);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes tex_png(int w, int h, const Bytes& rgba)
{
    Bytes out;
    // The stride w * 4 means rows without padding, so rgba must hold at least w * h * 4 bytes.
    stbi_write_png_to_func(append, &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

Bytes tex_png_solid(int w, int h, uint32_t abgr)
{
    Bytes px(static_cast<size_t>(w) * h * 4);
    // The lowest byte of abgr goes first: 0xFF102030 becomes 30 20 10 FF, which is R 0x30, G 0x20,
    // B 0x10 and A 0xFF.
    for (size_t i = 0; i < px.size(); i += 4)
        for (int c = 0; c < 4; ++c) px[i + c] = static_cast<uint8_t>(abgr >> (8 * c));
    return tex_png(w, h, px);
}

Bytes tex_webp(int w, int h, const Bytes& rgba)
{
    uint8_t* data = nullptr;
    // The library allocates the output, so WebPFree must release it once it has been copied. A
    // failed encode returns size 0 and ends as an empty vector.
    const size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data);
    Bytes out(data, data + n);
    WebPFree(data);
    return out;
}

static void put_be32(Bytes* b, uint32_t v)
{
    // PNG stores its integers with the highest byte first: 0x00000140 is written as 00 00 01 40.
    for (int i = 3; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends one chunk: length, four-character type, data, CRC. The length counts the data alone,
// while the CRC covers type and data.
static void put_chunk(Bytes* png, const char* type, const Bytes& data)
{
    put_be32(png, static_cast<uint32_t>(data.size()));
    // Marks where the type begins, so that the CRC leaves out the length. It is an index and not a
    // pointer because the inserts below may reallocate the vector.
    const size_t from = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    put_be32(png, static_cast<uint32_t>(::crc32(0, png->data() + from, static_cast<uInt>(png->size() - from))));
}

// The signature and an IHDR for w x h, not interlaced.
static Bytes png_start(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t type = 6)
{
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(&ihdr, w);
    put_be32(&ihdr, h);
    // The three zeros are the compression method, the filter method and no interlacing; with the
    // two sizes they make up the 13 bytes of an IHDR.
    for (const uint8_t v : {depth, type, uint8_t(0), uint8_t(0), uint8_t(0)}) ihdr.push_back(v);
    put_chunk(&png, "IHDR", ihdr);
    return png;
}

Bytes tex_png_raw(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, const Bytes& rows,
                  const std::vector<std::pair<std::string, Bytes>>& chunks)
{
    Bytes png = png_start(w, h, depth, type);
    for (const auto& c : chunks) put_chunk(&png, c.first.c_str(), c.second);
    // The row length comes from the buffer and not from depth and type, so packed formats need no
    // special case: 6 bytes over 2 rows are 3 bytes each. h must not be 0.
    const size_t row = rows.size() / h;
    Bytes raw;
    for (size_t y = 0; y < h; ++y) {
        raw.push_back(0);   // filter: none
        raw.insert(raw.end(), rows.begin() + static_cast<long>(y * row), rows.begin() + static_cast<long>((y + 1) * row));
    }
    // zn goes in as the capacity, here zlib's worst case for this input, and comes back as the
    // compressed size; hence the resize after the call.
    uLongf zn = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(zn);
    if (compress2(z.data(), &zn, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
    z.resize(zn);
    put_chunk(&png, "IDAT", z);
    put_chunk(&png, "IEND", {});
    return png;
}

Bytes tex_jpeg(int w, int h, const Bytes& rgba)
{
    Bytes out;
    stbi_write_jpg_to_func(append, &out, w, h, 4, rgba.data(), 100);
    return out;
}

Bytes tex_png_header(uint32_t w, uint32_t h)
{
    Bytes png = png_start(w, h);
    put_chunk(&png, "IDAT", {});
    put_chunk(&png, "IEND", {});
    return png;
}

Bytes tex_png_grey(uint32_t w, uint32_t h, uint8_t value)
{
    // Four bytes per pixel and one filter byte in front. The cast makes the product size_t, so
    // large widths do not wrap at 32 bits.
    const size_t row = static_cast<size_t>(w) * 4 + 1;
    // The fill covers all four channels, so alpha equals value too. The loop then resets the
    // filter bytes: for w = 2 a row is 9 bytes and they lie at 0, 9, 18 and so on.
    Bytes raw(row * h, value);
    for (size_t y = 0; y < h; ++y) raw[y * row] = 0;   // filter: none
    uLongf zn = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(zn);
    if (compress2(z.data(), &zn, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) return {};
    z.resize(zn);
    Bytes png = png_start(w, h);
    put_chunk(&png, "IDAT", z);
    put_chunk(&png, "IEND", {});
    return png;
}

Bytes tex_pattern(int w, int h, uint32_t seed)
{
    Bytes px(static_cast<size_t>(w) * h * 4);
    // The + 1 makes seed 0 start from state 1; the xorshift steps below would turn a state of 0
    // into 0 for ever.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < px.size(); ++i) {
        // One xorshift step for each byte, of which the low 8 bits are kept. Changing the shifts
        // or their order changes the pattern for every seed.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Alpha never 0: lossless WebP may change the colour of invisible pixels.
        px[i] = static_cast<uint8_t>((i & 3) == 3 ? (x | 0x80) : x);
    }
    return px;
}
