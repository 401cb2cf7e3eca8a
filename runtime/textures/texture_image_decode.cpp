// texture_image_decode.cpp - replacement image probe and decode (see the
// header).
//
// Design notes
//  (1) PNG is read with libpng, JPEG with libjpeg-turbo (both in
//      texture_image_codecs.cpp), WebP with libwebp, from memory only, each
//      decode on its own library state, so concurrent decodes share nothing.
//  (2) The signature decides the format; the library's own header read
//      then decides whether the header is readable. The size checks use the
//      header's numbers, so the probe never decodes a pixel, and the pixels'
//      vector is sized only after the checks passed.
//  (3) The encoded size is checked against 64 MiB before anything else.
//  (4) Every format decodes straight into the output vector at a stride of
//      width * 4.
#include "textures/texture_image_decode.h"

#include <webp/decode.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "textures/texture_image_codecs.h"

//---- the library seam -----------------------------------------------------------------------------
static bool lib_reserve(std::vector<uint8_t>* pixels, size_t bytes)
{
    try {
        pixels->assign(bytes, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

static TextureDecodeHooks s_hooks = {texture_codec_info, texture_codec_load, lib_reserve};

TextureDecodeHooks* texture_decode_hooks(void) { return &s_hooks; }
void texture_decode_hooks_reset(void) { s_hooks = TextureDecodeHooks{texture_codec_info, texture_codec_load, lib_reserve}; }

//---- the checks -----------------------------------------------------------------------------------
namespace {

struct Header {
    uint32_t format = 0;
    int width = 0, height = 0;
};

const uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Steps shared by probe and decode, see (2) and (3). Returns the message of
// the first failing check, or null with *hd filled.
const char* check_header(const uint8_t* p, uint64_t size, uint64_t max_decoded_bytes, Header* hd)
{
    if (p == nullptr || size == 0) return "texture image is empty";
    if (size > TEXTURE_IMAGE_MAX_BYTES) return "texture image exceeds 64 MiB encoded limit";
    const auto len = static_cast<size_t>(size);
    if (size >= 8 && std::memcmp(p, PNG_SIGNATURE, 8) == 0) {
        hd->format = TEXTURE_IMAGE_PNG;
        if (!s_hooks.info(TEXTURE_IMAGE_PNG, p, len, &hd->width, &hd->height)) return "malformed PNG texture image header";
    } else if (size >= 2 && p[0] == 0xFF && p[1] == 0xD8) {
        hd->format = TEXTURE_IMAGE_JPEG;
        if (!s_hooks.info(TEXTURE_IMAGE_JPEG, p, len, &hd->width, &hd->height)) return "malformed JPEG texture image header";
    } else if (size >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0) {
        hd->format = TEXTURE_IMAGE_WEBP;
        WebPBitstreamFeatures f;
        if (WebPGetFeatures(p, static_cast<size_t>(size), &f) != VP8_STATUS_OK)
            return "malformed WebP texture image header";
        if (f.has_animation) return "animated WebP texture images are unsupported";
        hd->width = f.width;
        hd->height = f.height;
    } else {
        return "texture image must be PNG, JPEG, or WebP";
    }
    if (hd->width < 1 || hd->width > TEXTURE_IMAGE_MAX_SIDE || hd->height < 1 || hd->height > TEXTURE_IMAGE_MAX_SIDE)
        return "texture image dimensions exceed 8192 pixels per side";
    const uint64_t need = static_cast<uint64_t>(hd->width) * static_cast<uint64_t>(hd->height) * 4u;
    const uint64_t cap = max_decoded_bytes < TEXTURE_IMAGE_MAX_BYTES ? max_decoded_bytes : TEXTURE_IMAGE_MAX_BYTES;
    if (need > cap) return "texture image exceeds decoded RGBA budget (maximum 64 MiB)";
    return nullptr;
}

// The pixels, see (4). Returns the message of a failure, or null.
const char* decode_pixels(const uint8_t* p, uint64_t size, const Header& hd, std::vector<uint8_t>* out)
{
    const size_t bytes = static_cast<size_t>(hd.width) * static_cast<size_t>(hd.height) * 4u;
    if (hd.format == TEXTURE_IMAGE_WEBP) {
        if (!s_hooks.reserve(out, bytes)) return "texture image allocation failed";
        if (WebPDecodeRGBAInto(p, static_cast<size_t>(size), out->data(), bytes, hd.width * 4) == nullptr)
            return "malformed WebP texture image payload";
        return nullptr;
    }
    int w = 0, h = 0;
    const int r = s_hooks.load(hd.format, p, static_cast<size_t>(size), hd.width, hd.height, &w, &h, out);
    if (r == TEXTURE_LIB_NO_MEMORY) return "texture image allocation failed";
    if (r != TEXTURE_LIB_OK) return "malformed PNG/JPEG texture image payload";
    if (w != hd.width || h != hd.height) return "texture dimensions changed during decode";
    return nullptr;
}

}  // namespace

void texture_image_report_failure(const std::string& path, const std::string& why)
{
    std::fprintf(stderr, "vandrosel: texture pack: %s was not decoded: %s\n", path.c_str(), why.c_str());
}

bool texture_image_read_file(const std::string& path, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0 && static_cast<uint64_t>(size) <= TEXTURE_IMAGE_MAX_BYTES && std::fseek(f, 0, SEEK_SET) == 0) {
            try {
                bytes->resize(static_cast<size_t>(size));
                ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
    }
    std::fclose(f);
    if (!ok) bytes->clear();
    return ok;
}

bool texture_image_probe(const void* data, uint64_t size, uint64_t max_decoded_bytes, TextureImageProbe& probe,
                         std::string& error)
{
    probe = TextureImageProbe{};
    error.clear();
    Header hd;
    if (const char* msg = check_header(static_cast<const uint8_t*>(data), size, max_decoded_bytes, &hd)) {
        error = msg;
        return false;
    }
    probe.width = hd.width;
    probe.height = static_cast<uint32_t>(hd.height);
    probe.format = hd.format;
    return true;
}

bool texture_image_decode(const void* data, uint64_t size, uint64_t max_decoded_bytes, DecodedTextureImage& image,
                          std::string& error)
{
    image.width = 0;
    image.height = 0;
    std::vector<uint8_t>().swap(image.rgba);
    error.clear();
    const auto* p = static_cast<const uint8_t*>(data);
    Header hd;
    const char* msg = check_header(p, size, max_decoded_bytes, &hd);
    std::vector<uint8_t> pixels;
    if (msg == nullptr) msg = decode_pixels(p, size, hd, &pixels);
    if (msg != nullptr) {
        error = msg;
        return false;
    }
    image.width = hd.width;
    image.height = static_cast<uint32_t>(hd.height);
    image.rgba = std::move(pixels);
    return true;
}
