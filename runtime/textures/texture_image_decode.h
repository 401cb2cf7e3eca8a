// texture_image_decode.h - inspection and decoding of one replacement
// texture image held in memory: PNG, JPEG or still WebP, at most 64 MiB of
// encoded bytes, at most 8192 pixels a side and at most 64 MiB of decoded
// RGBA8 pixels (or less, as the caller asks).
//
// The probe reads only the header; the decode produces RGBA8. Both run the
// same checks in the same order with the same messages. No state: any
// number of threads may call them at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum TextureImageFormat : uint32_t { TEXTURE_IMAGE_PNG = 0, TEXTURE_IMAGE_JPEG = 1, TEXTURE_IMAGE_WEBP = 2 };

struct TextureImageProbe {
    int32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;   // TextureImageFormat
};

struct DecodedTextureImage {
    int32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;   // width * height * 4: rows from the top, R G B A each (A 255 without alpha)
};

enum : uint64_t { TEXTURE_IMAGE_MAX_BYTES = 64ull << 20 };   // encoded, and decoded RGBA
enum : int32_t { TEXTURE_IMAGE_MAX_SIDE = 8192 };

// True when the image passes every check: *probe holds its size and format
// and error is empty. False with *probe zeroed and error holding the reason.
bool texture_image_probe(const void* data, uint64_t size, uint64_t max_decoded_bytes, TextureImageProbe& probe,
                         std::string& error);
// The same checks, then the pixels: true with *image filled; false with it
// empty (pixels it held before are released first) and error set.
bool texture_image_decode(const void* data, uint64_t size, uint64_t max_decoded_bytes, DecodedTextureImage& image,
                          std::string& error);

// Reads a whole replacement image file (raw bytes) into *bytes: false when
// it cannot be opened or read, or is empty or larger than 64 MiB. Any thread.
bool texture_image_read_file(const std::string& path, std::vector<uint8_t>* bytes);

// The libraries behind the decode, replaceable by tests that must reach a
// failure no file produces (a size that changes between header and pixels,
// an allocation that fails). Defaults call stb_image and allocate normally.
// Change them only while no decode runs.
struct TextureDecodeHooks {
    // stb_image's header query and its 4-channel decode, and the matching free.
    int (*info)(const uint8_t* data, int len, int* w, int* h, int* comp);
    uint8_t* (*load)(const uint8_t* data, int len, int* w, int* h, int* comp, int channels);
    void (*release)(void* pixels);
    // Sizes the output vector to bytes zeroed bytes; false when that cannot be done.
    bool (*reserve)(std::vector<uint8_t>* pixels, size_t bytes);
};
TextureDecodeHooks* texture_decode_hooks(void);
void texture_decode_hooks_reset(void);
