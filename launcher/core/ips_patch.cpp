// ips_patch.cpp - the ROM patch engine.
//
// Design notes
//  (1) IPS records are big-endian: an offset (3 bytes, 4 for IPS32), a
//      16-bit size and the data, or size 0 with a 16-bit count and a fill
//      byte. Writing past the end grows the output (its room doubling),
//      zeroes the gap and moves the end to the end of the write; a patch
//      that stops before its end marker is still whole.
//  (2) BPS is checked before it is read: the patch's own checksum and the
//      source's, both in the 12-byte footer; the target's checksum closes
//      it. Its numbers are 7 bits a byte, the top bit ending one; at most
//      10 bytes and never past 64 bits.
//  (3) A patch names its output size itself (an IPS32 record far out, a BPS
//      target size): anything above ROM_PATCH_MAX_OUTPUT fails before it is
//      allocated.
// Sections: IPS, BPS, dispatch.
#include "core/ips_patch.h"

#include <cstdlib>
#include <cstring>

#include "core/launcher_hashes.h"

int ips_detect_format(const uint8_t* patch, size_t patch_len)
{
    if (patch == nullptr || patch_len < 4) return 0;
    if (std::memcmp(patch, "BPS1", 4) == 0) return 3;
    if (patch_len < 5) return 0;
    if (std::memcmp(patch, "PATCH", 5) == 0) return 1;
    if (std::memcmp(patch, "IPS32", 5) == 0) return 2;
    return 0;
}

//---- IPS, see (1) ---------------------------------------------------------------------------------------------
namespace {

struct Output {
    uint8_t* data = nullptr;
    size_t   len = 0, cap = 0;
    ~Output() { std::free(data); }
    uint8_t* release()
    {
        uint8_t* d = data;
        data = nullptr;
        return d;
    }
};

// Room for a write of n bytes at offset; the gap after the old end zeroed. See (3).
bool reserve(Output* o, uint64_t offset, uint64_t n)
{
    const uint64_t end = offset + n;
    if (end > ROM_PATCH_MAX_OUTPUT) return false;
    if (end > o->cap) {
        uint64_t cap = o->cap > 0 ? o->cap : 1;
        while (cap < end) cap *= 2;
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(o->data, static_cast<size_t>(cap)));
        if (grown == nullptr) return false;
        o->data = grown;
        o->cap = static_cast<size_t>(cap);
    }
    if (offset > o->len) std::memset(o->data + o->len, 0, static_cast<size_t>(offset - o->len));
    if (end > o->len) o->len = static_cast<size_t>(end);
    return true;
}

uint64_t big_endian(const uint8_t* p, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; i++) v = v << 8 | p[i];
    return v;
}

}  // namespace

int ips_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out, size_t* out_len)
{
    if (out == nullptr || out_len == nullptr || patch == nullptr || (src == nullptr && src_len > 0)) return 0;
    const int kind = ips_detect_format(patch, patch_len);
    if (kind != 1 && kind != 2) return 0;
    const int         width = kind == 1 ? 3 : 4;
    const char* const marker = kind == 1 ? "EOF" : "EEOF";
    if (patch_len < static_cast<size_t>(5 + width)) return 0;

    Output o;
    if (src_len > ROM_PATCH_MAX_OUTPUT) return 0;
    o.cap = src_len > 0 ? src_len : 4096;
    o.data = static_cast<uint8_t*>(std::malloc(o.cap));
    if (o.data == nullptr) return 0;
    if (src_len > 0) std::memcpy(o.data, src, src_len);
    o.len = src_len;

    size_t pos = 5;
    while (patch_len - pos >= static_cast<size_t>(width)) {
        if (std::memcmp(patch + pos, marker, static_cast<size_t>(width)) == 0) break;   // what follows is ignored
        if (patch_len - pos < static_cast<size_t>(width) + 2) return 0;
        const uint64_t offset = big_endian(patch + pos, width);
        const size_t   size = static_cast<size_t>(big_endian(patch + pos + width, 2));
        pos += static_cast<size_t>(width) + 2;
        if (size > 0) {
            if (patch_len - pos < size || !reserve(&o, offset, size)) return 0;
            std::memcpy(o.data + offset, patch + pos, size);
            pos += size;
        } else {
            if (patch_len - pos < 3) return 0;
            const size_t count = static_cast<size_t>(big_endian(patch + pos, 2));
            const uint8_t fill = patch[pos + 2];
            pos += 3;
            if (!reserve(&o, offset, count)) return 0;
            std::memset(o.data + offset, fill, count);
        }
    }
    *out_len = o.len;
    *out = o.release();
    return 1;
}

//---- BPS, see (2) ---------------------------------------------------------------------------------------------
namespace {

struct BpsReader {
    const uint8_t* p;
    size_t         pos, end;   // end: the footer's first byte

    bool number(uint64_t* v)
    {
        uint64_t value = 0, shift = 1;
        for (int n = 0;; n++) {
            if (n == 10 || pos >= end) return false;
            const uint8_t b = p[pos++];
            uint64_t part;
            if (__builtin_mul_overflow(static_cast<uint64_t>(b & 0x7F), shift, &part) ||
                __builtin_add_overflow(value, part, &value))
                return false;
            if ((b & 0x80) != 0) break;
            if (__builtin_mul_overflow(shift, static_cast<uint64_t>(128), &shift) || __builtin_add_overflow(value, shift, &value))
                return false;
        }
        *v = value;
        return true;
    }
};

uint32_t little_endian32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// offset + a signed step (low bit the sign); false when it would go below 0 or past 64 bits.
bool step(uint64_t* offset, uint64_t encoded)
{
    const uint64_t magnitude = encoded >> 1;
    if ((encoded & 1) != 0) {
        if (magnitude > *offset) return false;
        *offset -= magnitude;
        return true;
    }
    return !__builtin_add_overflow(*offset, magnitude, offset);
}

}  // namespace

int bps_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out, size_t* out_len)
{
    if (out == nullptr || out_len == nullptr || patch == nullptr || (src == nullptr && src_len > 0)) return 0;
    if (patch_len <= 18 || std::memcmp(patch, "BPS1", 4) != 0) return 0;
    const uint8_t* footer = patch + patch_len - 12;
    if (little_endian32(footer + 8) != morvexui_crc32_compute(patch, patch_len - 4)) return 0;
    if (little_endian32(footer) != morvexui_crc32_compute(src, src_len)) return 0;

    BpsReader r{patch, 4, patch_len - 12};
    uint64_t source_size = 0, target_size = 0, metadata_size = 0;
    if (!r.number(&source_size) || !r.number(&target_size) || !r.number(&metadata_size)) return 0;
    if (source_size != src_len || target_size > ROM_PATCH_MAX_OUTPUT || metadata_size > r.end - r.pos) return 0;
    r.pos += static_cast<size_t>(metadata_size);

    const size_t size = static_cast<size_t>(target_size);
    uint8_t*     target = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (target == nullptr) return 0;
    size_t   at = 0;
    uint64_t source_rel = 0, target_rel = 0;
    bool     ok = true;
    while (ok && at < size) {
        uint64_t action = 0;
        if (!r.number(&action)) {
            ok = false;
            break;
        }
        const uint64_t length = (action >> 2) + 1;
        if (length > size - at) {
            ok = false;
            break;
        }
        const size_t n = static_cast<size_t>(length);
        switch (action & 3) {
        case 0:   // source read
            ok = at + n <= src_len;
            if (ok) std::memcpy(target + at, src + at, n);
            at += ok ? n : 0;
            break;
        case 1:   // target read
            ok = n <= r.end - r.pos;
            if (ok) std::memcpy(target + at, patch + r.pos, n);
            r.pos += ok ? n : 0;
            at += ok ? n : 0;
            break;
        case 2: {   // source copy
            uint64_t encoded = 0;
            ok = r.number(&encoded) && step(&source_rel, encoded);
            for (size_t i = 0; ok && i < n; i++) {
                ok = source_rel < src_len;
                if (ok) target[at++] = src[source_rel++];
            }
            break;
        }
        default: {   // target copy
            uint64_t encoded = 0;
            ok = r.number(&encoded) && step(&target_rel, encoded);
            for (size_t i = 0; ok && i < n; i++) {
                ok = target_rel < at;
                if (ok) target[at++] = target[target_rel++];
            }
            break;
        }
        }
    }
    if (!ok || r.pos != r.end || morvexui_crc32_compute(target, size) != little_endian32(footer + 4)) {
        std::free(target);
        return 0;
    }
    *out = target;
    *out_len = size;
    return 1;
}

//---- dispatch -------------------------------------------------------------------------------------------------
int rom_patch_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
                    size_t* out_len)
{
    if (patch == nullptr || patch_len < 4) return 0;
    if (std::memcmp(patch, "BPS1", 4) == 0) return bps_apply(src, src_len, patch, patch_len, out, out_len);
    if (patch_len >= 5 && (std::memcmp(patch, "PATCH", 5) == 0 || std::memcmp(patch, "IPS32", 5) == 0))
        return ips_apply(src, src_len, patch, patch_len, out, out_len);
    return 0;
}
