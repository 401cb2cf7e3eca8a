/*
** pst_bytes.h -- bounded little-endian byte cursors for snapshot payloads.
**
** Every device writes and reads its snapshot section through these.  A
** writer is {cursor, end, count}: with no cursor it only counts bytes
** (measuring mode, which never fails), otherwise a write fails -- returns 0
** and leaves the cursor where it was -- when fewer bytes than it needs
** remain.  A reader is {cursor, end}; a read fails the same way and leaves
** its output untouched.  Nothing here allocates or throws, so the helpers
** are safe anywhere in the runtime.
*/
#ifndef RUNTIME_INCLUDE_PST_BYTES_H
#define RUNTIME_INCLUDE_PST_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

struct PstWriter {
  uint8_t* cur;  /* next byte to write, or null to only measure */
  uint8_t* end;  /* one past the last writable byte */
  uint64_t count; /* bytes written (or measured) so far */
};

struct PstReader {
  const uint8_t* cur;
  const uint8_t* end;
};

/* A writer over [buf, buf + cap); buf may be null to measure. */
static inline PstWriter pst_writer(void* buf, size_t cap) {
  PstWriter w;
  w.cur = static_cast<uint8_t*>(buf);
  w.end = buf ? static_cast<uint8_t*>(buf) + cap : nullptr;
  w.count = 0;
  return w;
}

static inline PstReader pst_reader(const void* buf, size_t len) {
  PstReader r;
  r.cur = static_cast<const uint8_t*>(buf);
  r.end = buf ? static_cast<const uint8_t*>(buf) + len : nullptr;
  return r;
}

/* Functions used to write.  Each returns 1 on success, 0 when the
** destination is too small. */
static inline int pst_w_bytes(PstWriter* w, const void* src, size_t n) {
  if (w->cur == nullptr) {
    w->count += n;
    return 1;
  }
  if (static_cast<size_t>(w->end - w->cur) < n) return 0;
  if (n) std::memcpy(w->cur, src, n);
  w->cur += n;
  w->count += n;
  return 1;
}

static inline int pst_w_u8(PstWriter* w, uint8_t v) { return pst_w_bytes(w, &v, 1); }

static inline int pst_w_u16(PstWriter* w, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return pst_w_bytes(w, b, 2);
}

static inline int pst_w_u32(PstWriter* w, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return pst_w_bytes(w, b, 4);
}

static inline int pst_w_u64(PstWriter* w, uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return pst_w_bytes(w, b, 8);
}

/* Functions used to read.  Each returns 1 on success, 0 when fewer bytes
** remain than requested (the output is then left unmodified). */
static inline int pst_r_bytes(PstReader* r, void* dst, size_t n) {
  if (r->cur == nullptr || static_cast<size_t>(r->end - r->cur) < n) return 0;
  if (n) std::memcpy(dst, r->cur, n);
  r->cur += n;
  return 1;
}

static inline int pst_r_u8(PstReader* r, uint8_t* v) { return pst_r_bytes(r, v, 1); }

static inline int pst_r_u16(PstReader* r, uint16_t* v) {
  uint8_t b[2];
  if (!pst_r_bytes(r, b, 2)) return 0;
  *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return 1;
}

static inline int pst_r_u32(PstReader* r, uint32_t* v) {
  uint8_t b[4];
  if (!pst_r_bytes(r, b, 4)) return 0;
  *v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
       (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return 1;
}

static inline int pst_r_u64(PstReader* r, uint64_t* v) {
  uint8_t b[8];
  if (!pst_r_bytes(r, b, 8)) return 0;
  uint64_t x = 0;
  for (int i = 0; i < 8; i++) x |= static_cast<uint64_t>(b[i]) << (8 * i);
  *v = x;
  return 1;
}

/* Bytes left to read. */
static inline size_t pst_r_remaining(const PstReader* r) {
  return r->cur ? static_cast<size_t>(r->end - r->cur) : 0;
}

#endif
