// cdrom.h - the console's CD-ROM controller: four byte ports at
// 0x1F801800-0x1F801803, the parameter and response FIFOs, the command
// processor with its first and second responses, interrupt line 2, read
// streams into an eight-slot sector ring, the data FIFO drained by the port
// or by DMA channel 3, and the speed settings that shorten loads.
//
// All timing is in guest cycles (33,868,800 Hz; one sector at single speed
// is 451,584 cycles) read from psx_cycle_count. The guest clock steps the
// controller with cdrom_advance and asks cdrom_cycles_to_irq for the next
// deadline (both, with the port functions, are declared in psx_devices.h).
// A response reaches the interrupt controller 5,000 cycles after it is
// posted, once. The disc is reached only through iso_reader_c.h.
// Emulation thread only; no locks.
#pragma once
#include <cstdint>

#include "psx_devices.h"

//---- reset and disc ------------------------------------------------------------------------------
// Resets the controller. With a path, the open disc is closed and the image
// at path mounted (no disc when it cannot be); with null the open disc stays.
void cdrom_init(const char* path);
int  cdrom_has_disc(void);     // 1 when a disc is mounted and the lid is closed
void cdrom_tick(void);         // one millisecond (33,868 cycles) through cdrom_advance

//---- DMA channel 3 (the drive side) --------------------------------------------------------------
// The DMA controller moves the data FIFO into RAM with these. A word is the
// next four FIFO bytes, little-endian; the FIFO only hands out words while
// the guest has set request bit 7 (port 0x1F801803, index 0).
//
// cdrom_dma_ready: true when a whole word can be handed out now. While a
// channel-3 transfer runs (dma_cdrom_transfer_active) an exhausted FIFO is
// first refilled from the sector ring; otherwise the FIFO is never refilled
// here. cdrom_dma_read: the next word, 0 when fewer than 4 bytes remain or
// the request bit is clear. cdrom_dma_sector_word_count: words of one sector
// for a transfer without a block size: the FIFO's bytes rounded up to words
// while it holds a sector (512 for 2,048 bytes, 585 for 2,340, 515 for the
// 2,060-byte whole-sector block of a cooked image), else 585 in whole-sector
// mode and 512 otherwise.
bool     cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
int32_t  cdrom_dma_sector_word_count(void);
int32_t  cdrom_get_setloc_lba(void);      // LBA of the last valid Setloc, -1 when none
int32_t  cdrom_get_delivered_lba(void);   // LBA of the last sector read, -1 when none

//---- speed ---------------------------------------------------------------------------------------
// The divisor in force divides sector, motor and seek delays (never below
// 500 cycles); 0 is "instant": g_instant_max_per_frame sectors per 60 Hz
// frame. Audio and movie streams (XA, mode 0x40 or 0x08) always run at real
// timing. cdrom_init restores native speed (1) so the BIOS boots at it; the
// game's divisor applies from cdrom_notify_game_started. A divisor other
// than 0, 1, 2 or 4 counts as 1.
extern int32_t g_disc_speed_divisor;    // in force
extern int32_t g_game_divisor;          // applied when the game starts
extern int32_t g_instant_max_per_frame; // 1..4096, 32 at start

void    cdrom_set_game_speed(int32_t divisor);
void    cdrom_notify_game_started(void);
void    cdrom_set_speed(int32_t divisor);       // the divisor in force; nothing in this build calls it
void    cdrom_set_instant_rate(int32_t sectors_per_frame);   // clamped to 1..4096
int32_t cdrom_get_instant_rate(void);
