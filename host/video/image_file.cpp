// image_file.cpp - picture files decoded with stb_image (PNG only).
#include "video/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

static bool fail(std::string* why, const std::string& text)
{
    if (why != nullptr) *why = text;
    return false;
}

bool host_image_load_rgba(const std::string& path, std::vector<uint8_t>* pixels, int* width, int* height,
                          std::string* why)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return fail(why, path + ": " + std::strerror(errno));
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
