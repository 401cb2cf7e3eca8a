// image_file.cpp - picture files decoded with stb_image (PNG only).
//
// The bezel artwork comes with mod packages players pass around, so what
// its file says is bounded before anything is allocated for it: the file is
// opened only when it is a regular file (a FIFO would keep the start
// waiting for a writer), read whole up to 64 MiB, and its header's size is
// checked (at most IMAGE_FILE_MAX_SIDE a side) before the pixels are
// decoded, since the decoder sizes its output from the header alone.
#include "video/image_file.h"

#include <cstdio>
#include <cstring>

#include "platform/plat_fs.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

static constexpr long IMAGE_FILE_MAX_BYTES = 64l << 20;
static constexpr int IMAGE_FILE_MAX_SIDE = 8192;   // 256 MiB of RGBA at most

static bool fail(std::string* why, const std::string& text)
{
    if (why != nullptr) *why = text;
    return false;
}

bool host_image_load_rgba(const std::string& path, std::vector<uint8_t>* pixels, int* width, int* height,
                          std::string* why)
{
    char reason[160];
    FILE* f = plat_open_regular_read(path.c_str(), reason, sizeof reason);
    if (f == nullptr) return fail(why, path + ": " + reason);
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::vector<unsigned char> data;
    bool read = false;
    if (size > 0 && size <= IMAGE_FILE_MAX_BYTES && std::fseek(f, 0, SEEK_SET) == 0) {
        data.resize(static_cast<size_t>(size));
        read = std::fread(data.data(), 1, data.size(), f) == data.size();
    }
    std::fclose(f);
    if (size <= 0) return fail(why, path + ": the file is empty or cannot be read");
    if (size > IMAGE_FILE_MAX_BYTES) return fail(why, path + ": the file is larger than 64 MiB");
    if (!read) return fail(why, path + ": the file cannot be read");
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels) != 0 &&
        (w > IMAGE_FILE_MAX_SIDE || h > IMAGE_FILE_MAX_SIDE))
        return fail(why, path + ": the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                             " pixels, more than " + std::to_string(IMAGE_FILE_MAX_SIDE) + " a side");
    unsigned char* px = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4);
    if (px == nullptr) return fail(why, path + ": not a PNG picture (" + stbi_failure_reason() + ")");
    if (w <= 0 || h <= 0) {
        stbi_image_free(px);
        return fail(why, path + ": the picture has no pixels");
    }
    pixels->assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
    stbi_image_free(px);
    *width = w;
    *height = h;
    return true;
}
