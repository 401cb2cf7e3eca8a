/*
** crc32.h -- CRC-32 (IEEE 802.3 / zlib: reflected, polynomial 0xEDB88320).
**
** crc32_update carries the raw register: it neither inverts on entry nor on
** exit, so callers chain buffers by passing each result to the next call,
** start the chain at 0xFFFFFFFF and invert the final register themselves.
** crc32_compute does both for one buffer.  Safe on any thread.
*/
#ifndef RUNTIME_DISC_CRC32_H
#define RUNTIME_DISC_CRC32_H

#include <cstdint>

uint32_t crc32_update(uint32_t reg, const void* data, uint64_t len);
uint32_t crc32_compute(const void* data, uint64_t len);

#endif
