// vram_png.h - PNG pictures of VRAM and of the displayed area, for the
// headless harness's dumps and for tests that compare whole screens.
//
// Pixels are converted as the display scan-out does: each 5-bit channel c
// becomes the 8-bit (c << 3) | (c >> 2) and bit 15 is dropped, so c is
// recovered from any channel of the picture as value >> 3. Files are 8-bit
// RGB PNGs written to a temporary name beside the target and moved into
// place, so a reader never sees half a picture. Each function returns true
// on success; on failure it writes a message naming the file into err
// (when err_len > 0) and leaves any previous file in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct PlatFolder;   // platform/plat_fs.h

// The whole 1024 x 512 VRAM image (row-major, pixel (x, y) at y * 1024 + x).
bool vram_png_write_vram(const char* path, const uint16_t* vram, char* err, size_t err_len);

// The rectangle (x, y, w, h) of VRAM as the active renderer backend scans it
// out (wrapping at 1024 x 512); w and h 1..1024 and 1..512.
bool vram_png_write_display(const char* path, int32_t x, int32_t y, int32_t w, int32_t h, char* err,
                            size_t err_len);

// A picture of 0xAARRGGBB pixels (alpha ignored), rows pitch_bytes apart.
bool vram_png_write_argb(const char* path, const uint32_t* pixels, int32_t w, int32_t h, int32_t pitch_bytes,
                         char* err, size_t err_len);
// The same as the file name in folder, a folder held open since it was
// checked (plat_folder_write: made there without following a link); a null
// folder writes path as vram_png_write_argb does.
bool vram_png_write_argb_in(PlatFolder* folder, const char* name, const uint32_t* pixels, int32_t w, int32_t h,
                            int32_t pitch_bytes, char* err, size_t err_len);

// The stored form: the same 8-bit RGB PNG, its one IDAT a zlib stream
// (header 0x78 0x01) of stored deflate blocks of at most 65,535 bytes over
// the scanlines (each led by filter byte 0), ended by the Adler-32 of those
// scanlines. No compression work: screenshots use it. rgb holds w x h
// packed 3-byte pixels, written as the file name in folder (see
// vram_png_write_argb_in); a null folder writes name as a path.
bool vram_png_write_rgb_stored_in(PlatFolder* folder, const char* name, const unsigned char* rgb, int32_t w, int32_t h,
                                  char* err, size_t err_len);
// The same into rel_path, "name" or "folder/name" relative to the working
// directory, following neither the folder nor the file when it is a
// symbolic link (plat_write_under_cwd): the debug dumps' pictures.
bool vram_png_write_rgb_stored_under_cwd(const char* rel_path, const unsigned char* rgb, int32_t w, int32_t h,
                                         char* err, size_t err_len);
// Encodes the stored form into png (replacing its contents); false for a
// null picture or a size outside 1..5,592,405 x 1..16,777,216.
bool vram_png_encode_stored(const unsigned char* rgb, int32_t w, int32_t h, std::vector<unsigned char>* png);
// The same for 3 (RGB, colour type 2) or 4 (RGBA, colour type 6) bytes a
// pixel; w at most 16,777,216 / channels. Any thread.
bool vram_png_encode_stored_channels(const unsigned char* pixels, int32_t w, int32_t h, int32_t channels,
                                     std::vector<unsigned char>* png);
