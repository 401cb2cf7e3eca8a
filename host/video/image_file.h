// image_file.h - a picture file read whole and decoded to 8-bit RGBA, rows
// top first: the window icon and the bezel artwork.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Decodes the PNG at path into *pixels (width x height x 4 bytes). False,
// with a sentence naming the file in *why (when given), when the file is no
// regular file or cannot be read, is empty, larger than 64 MiB, a picture of
// more than 8192 pixels a side or no PNG the decoder accepts.
bool host_image_load_rgba(const std::string& path, std::vector<uint8_t>* pixels, int* width, int* height,
                          std::string* why);
