/*
 * main.c - word stores to SPU registers. Entered directly (no BIOS). The SPU
 * registers are half-words and a 32-bit store reaches the SPU as one register
 * write of its low half-word: the register above it keeps its value. The
 * program gives the upper register of three pairs a known value with a
 * half-word store, stores a word whose two halves are both meant for the pair
 * (as programs that set left and right volume at once do), and reads both
 * half-words back into RESULTS[0..2] as (upper << 16) | lower: the main
 * volume (0x1F801D80), voice 0's volume (0x1F801C00) and voice 0's ADSR
 * (0x1F801C08). Returns 0x42.
 */
#include "../common/hw.h"

static u32 pair_after_word_store(u32 address, u16 upper, u32 word)
{
    REG16(address + 2) = upper;
    REG32(address) = word;
    return (u32)REG16(address + 2) << 16 | REG16(address);
}

int main(void)
{
    SPU_CTRL = 0x8000;
    RESULTS[0] = pair_after_word_store(0x1F801D80, 0x1111, 0x3FFF3FFF);
    RESULTS[1] = pair_after_word_store(0x1F801C00, 0x2222, 0x10B910B9);
    RESULTS[2] = pair_after_word_store(0x1F801C08, 0x3333, 0x5FC528FF);
    return 0x42;
}
