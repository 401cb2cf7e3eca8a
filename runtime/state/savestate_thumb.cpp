// savestate_thumb.cpp - the 128 x 96 picture stored beside every saved
// slot: sampled from the displayed frame right after a save, read back for
// the slot menu.
//
// File ("thumb"): u32 magic "PSTH", u32 width 128, u32 height 96, then the
// pixels row 0 first as u32 0xAARRGGBB with alpha 0xFF, all little-endian.
// Emulation thread only.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "platform/plat_fs.h"
#include "pst_bytes.h"
#include "psx_savestate.h"
#include "state/savestate_internal.h"
#include "state/state_file.h"

static constexpr uint32_t THUMB_MAGIC = 0x48545350;   // "PSTH" in file order
static constexpr uint32_t THUMB_HEADER_BYTES = 12;
static constexpr uint32_t THUMB_PIXELS = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
static constexpr uint32_t THUMB_FILE_BYTES = THUMB_HEADER_BYTES + 4 * THUMB_PIXELS;

void savestate_thumb_sample(const GpuDisplayInfo* info, uint32_t* pixels)
{
    const uint32_t w = info->width != 0 ? info->width : 320;
    const uint32_t h = info->height != 0 ? info->height : 240;
    // Nothing to sample before the GPU has VRAM: a black picture.
    const bool black = info->display_disabled != 0 || gpu_get_vram() == nullptr;
    for (uint32_t y = 0; y < SAVESTATE_THUMB_H; y++) {
        const uint32_t sy = y * h / SAVESTATE_THUMB_H;
        for (uint32_t x = 0; x < SAVESTATE_THUMB_W; x++)
            pixels[y * SAVESTATE_THUMB_W + x] =
                black ? 0xFF000000u : gpu_display_pixel_argb(info, x * w / SAVESTATE_THUMB_W, sy) | 0xFF000000u;
    }
}

uint8_t* savestate_thumb_file(size_t* n)
{
    *n = 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    uint8_t* file = static_cast<uint8_t*>(std::malloc(THUMB_FILE_BYTES + 4 * THUMB_PIXELS));
    if (file == nullptr) return nullptr;
    uint32_t* pixels = reinterpret_cast<uint32_t*>(file + THUMB_FILE_BYTES);
    savestate_thumb_sample(&info, pixels);
    PstWriter wr = pst_writer(file, THUMB_FILE_BYTES);
    pst_w_u32(&wr, THUMB_MAGIC);
    pst_w_u32(&wr, SAVESTATE_THUMB_W);
    pst_w_u32(&wr, SAVESTATE_THUMB_H);
    for (uint32_t i = 0; i < THUMB_PIXELS; i++) pst_w_u32(&wr, pixels[i]);
    *n = THUMB_FILE_BYTES;
    return file;
}

int savestate_capture_thumb(int slot)
{
    char path[SAVESTATE_PATH_BYTES];
    if (!savestate_slot_file(slot, "thumb", path, sizeof path)) return 0;
    size_t n = 0;
    uint8_t* file = savestate_thumb_file(&n);
    if (file == nullptr) return 0;
    savestate_make_dir(nullptr, 0, nullptr);
    const int ok = state_file_write(path, file, n, nullptr);
    std::free(file);
    return ok;
}

int savestate_read_thumb(int slot, uint32_t* pixels, int w, int h)
{
    if (pixels == nullptr || w != static_cast<int>(SAVESTATE_THUMB_W) || h != static_cast<int>(SAVESTATE_THUMB_H))
        return 0;
    char path[SAVESTATE_PATH_BYTES];
    PlatFileInfo info;
    if (!savestate_slot_file(slot, "thumb", path, sizeof path) || !plat_file_info(path, &info) ||
        info.kind != PLAT_FILE_REGULAR || info.size < THUMB_FILE_BYTES)
        return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    uint8_t* file = static_cast<uint8_t*>(std::malloc(THUMB_FILE_BYTES));
    const bool read = file != nullptr && std::fread(file, 1, THUMB_FILE_BYTES, f) == THUMB_FILE_BYTES;
    std::fclose(f);
    int ok = 0;
    if (read) {
        PstReader r = pst_reader(file, THUMB_FILE_BYTES);
        uint32_t magic = 0, fw = 0, fh = 0;
        pst_r_u32(&r, &magic);
        pst_r_u32(&r, &fw);
        pst_r_u32(&r, &fh);
        if (magic == THUMB_MAGIC && fw == SAVESTATE_THUMB_W && fh == SAVESTATE_THUMB_H) {
            // The caller's pixels change only once the whole file checked out.
            for (uint32_t i = 0; i < THUMB_PIXELS; i++) pst_r_u32(&r, &pixels[i]);
            ok = 1;
        }
    }
    std::free(file);
    return ok;
}
