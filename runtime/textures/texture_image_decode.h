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
// What a failed texture_image_read_file means, for the messages below.
inline constexpr const char* TEXTURE_IMAGE_UNREADABLE = "it cannot be read, or is empty or larger than 64 MiB";

// Names a replacement image that was not decoded, and why, in one line on
// standard error ("vandrosel: texture pack: <path> was not decoded: <why>").
// The decode workers of both pack layouts and the preloads call it; any thread.
void texture_image_report_failure(const std::string& path, const std::string& why);

// The libraries behind the PNG and JPEG decode, replaceable by tests that
// must reach a failure no file produces (a size that changes between header
// and pixels, an allocation that fails). Defaults call libpng and
// libjpeg-turbo and allocate normally. Change them only while no decode runs.
enum TextureLibResult : int { TEXTURE_LIB_OK = 0, TEXTURE_LIB_MALFORMED = 1, TEXTURE_LIB_NO_MEMORY = 2 };
struct TextureDecodeHooks {
    // The header of a PNG or JPEG image (format TEXTURE_IMAGE_PNG or
    // TEXTURE_IMAGE_JPEG): its width and height; false when it cannot be read.
    bool (*info)(uint32_t format, const uint8_t* data, size_t len, int* w, int* h);
    // The pixels: reads the header again into *w and *h and, only when they
    // are want_w x want_h, sizes *out to want_w * want_h * 4 bytes through
    // reserve and decodes the image into it as RGBA8. A TextureLibResult.
    int (*load)(uint32_t format, const uint8_t* data, size_t len, int want_w, int want_h, int* w, int* h,
                std::vector<uint8_t>* out);
    // Sizes the output vector to bytes zeroed bytes; false when that cannot be done.
    bool (*reserve)(std::vector<uint8_t>* pixels, size_t bytes);
};
TextureDecodeHooks* texture_decode_hooks(void);
void texture_decode_hooks_reset(void);
