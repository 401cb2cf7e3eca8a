// memcard_format.cpp - a freshly formatted, empty PlayStation memory card.
//
// Design notes
//  (1) The image is built whole in memory: blocks 1..15 all 0xFF, block 0
//      with the header, fifteen free directory frames, twenty empty
//      broken-sector entries and the test frame (a copy of the header), each
//      checksummed frame ending in the XOR of its first 127 bytes.
//  (2) The file is created exclusively (owner read and write), so an
//      existing card is never opened; any failure after the create removes
//      the new file, so no half-written card is left under the chosen name.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/launcher_model_saves.h"
#include "platform/plat_fs.h"

static constexpr size_t CARD_BYTES = 131072;
static constexpr size_t FRAME_BYTES = 128;

static void checksum(uint8_t* frame)
{
    uint8_t x = 0;
    for (size_t i = 0; i < FRAME_BYTES - 1; i++) x ^= frame[i];
    frame[FRAME_BYTES - 1] = x;
}

int morvexui_memcard_format_file(const char* path)
{
    if (path == nullptr || path[0] == '\0') return -1;
    uint8_t* card = static_cast<uint8_t*>(std::malloc(CARD_BYTES));
    if (card == nullptr) return -1;
    std::memset(card, 0xFF, CARD_BYTES);
    std::memset(card, 0, 8192);   // see (1)
    card[0] = 'M';
    card[1] = 'C';
    checksum(card);
    for (int f = 1; f <= 15; f++) {
        uint8_t* d = card + FRAME_BYTES * f;
        d[0] = 0xA0;
        d[8] = d[9] = 0xFF;
        checksum(d);
    }
    for (int f = 16; f <= 35; f++) {
        uint8_t* b = card + FRAME_BYTES * f;
        b[0] = b[1] = b[2] = b[3] = 0xFF;
        b[8] = b[9] = 0xFF;
        checksum(b);
    }
    std::memcpy(card + FRAME_BYTES * 63, card, FRAME_BYTES);

    std::FILE* f = plat_create_exclusive(path, 0600, false);   // see (2)
    if (f == nullptr) {
        std::free(card);
        return -1;
    }
    bool ok = std::fwrite(card, 1, CARD_BYTES, f) == CARD_BYTES;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::free(card);
    if (!ok) {
        std::remove(path);
        return -1;
    }
    return 0;
}
