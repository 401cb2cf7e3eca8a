// texture_image_codecs.h - the PNG and JPEG readers behind the replacement
// image decode (the default TextureDecodeHooks): libpng and libjpeg-turbo,
// from memory, any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "textures/texture_image_decode.h"

// The header's width and height; false when it cannot be read.
bool texture_codec_info(uint32_t format, const uint8_t* data, size_t len, int* w, int* h);
// See TextureDecodeHooks::load.
int texture_codec_load(uint32_t format, const uint8_t* data, size_t len, int want_w, int want_h, int* w, int* h,
                       std::vector<uint8_t>* out);
