// mdec_test_util.h - building MDEC command streams for the MDEC tests.
#pragma once
#include <cstdint>
#include <vector>

#include "devices/mdec.h"

// Command words.
inline constexpr uint32_t MDEC_CMD_DECODE = 1u << 29;
inline constexpr uint32_t MDEC_CMD_QUANT  = 2u << 29;
inline constexpr uint32_t MDEC_CMD_SCALE  = 3u << 29;
inline constexpr uint32_t MDEC_OUT_8BIT   = 1u << 27;
inline constexpr uint32_t MDEC_OUT_24BIT  = 2u << 27;
inline constexpr uint32_t MDEC_OUT_15BIT  = 3u << 27;
inline constexpr uint32_t MDEC_OUT_SIGNED = 1u << 26;
inline constexpr uint32_t MDEC_OUT_BIT15  = 1u << 25;

inline void mdec_send(uint32_t word) { mdec_write(MDEC_PORT_DATA, word); }
inline void mdec_send(const std::vector<uint32_t>& words)
{
    for (uint32_t w : words) mdec_send(w);
}
inline uint32_t mdec_status_now() { return mdec_read(MDEC_PORT_STATUS); }

// Halfwords packed low first into words (an odd tail is padded with 0xFE00).
inline std::vector<uint32_t> mdec_pack(const std::vector<uint16_t>& hw)
{
    std::vector<uint32_t> w;
    for (size_t i = 0; i < hw.size(); i += 2)
        w.push_back(hw[i] | uint32_t(i + 1 < hw.size() ? hw[i + 1] : 0xFE00) << 16);
    return w;
}

inline void mdec_upload_quant(const uint8_t luma[64], const uint8_t chroma[64])
{
    std::vector<uint16_t> hw;
    for (int i = 0; i < 64; i += 2) hw.push_back(uint16_t(luma[i] | luma[i + 1] << 8));
    for (int i = 0; i < 64; i += 2) hw.push_back(uint16_t(chroma[i] | chroma[i + 1] << 8));
    mdec_send(MDEC_CMD_QUANT | 1);
    mdec_send(mdec_pack(hw));
}

inline void mdec_upload_scale(const std::vector<uint16_t>& params64)
{
    mdec_send(MDEC_CMD_SCALE);
    mdec_send(mdec_pack(params64));
}

// A matrix whose transform depends on the DC alone: every pixel of a block
// is the same value, 127 for a DC of 0x3FFF, 0 for 0 and -128 for -0x4000.
inline std::vector<uint16_t> mdec_flat_scale()
{
    std::vector<uint16_t> p(64, 0);
    for (int i = 0; i < 8; i++) p[i] = 0x5A82;
    return p;
}

// Tables where a DC value c of +511 / 0 / -512 gives pixels 127 / 0 / -128.
inline void mdec_load_flat_tables()
{
    uint8_t q[64];
    for (int i = 0; i < 64; i++) q[i] = 1;
    q[0] = 64;
    mdec_upload_quant(q, q);
    mdec_upload_scale(mdec_flat_scale());
}

inline constexpr uint16_t MDEC_DC_MAX  = 0x01FF;   // pixel 127 with the flat tables
inline constexpr uint16_t MDEC_DC_ZERO = 0x0000;   // pixel 0
inline constexpr uint16_t MDEC_DC_MIN  = 0x0200;   // pixel -128
inline constexpr uint16_t MDEC_EOB     = 0xFE00;

// One DC-only block: the DC word and the end-of-block marker.
inline void mdec_add_block(std::vector<uint16_t>* hw, uint16_t dc)
{
    hw->push_back(dc);
    hw->push_back(MDEC_EOB);
}

// A macroblock of flat blocks: Cr, Cb, then four Y blocks of one value.
inline std::vector<uint16_t> mdec_flat_macroblock(uint16_t cr, uint16_t cb, uint16_t y)
{
    std::vector<uint16_t> hw;
    mdec_add_block(&hw, cr);
    mdec_add_block(&hw, cb);
    for (int i = 0; i < 4; i++) mdec_add_block(&hw, y);
    return hw;
}

// The decode command word for `words` parameter words.
inline uint32_t mdec_decode_cmd(uint32_t format, size_t words) { return MDEC_CMD_DECODE | format | uint32_t(words); }

inline std::vector<uint8_t> mdec_read_all()
{
    std::vector<uint8_t> out;
    while (mdec_dma_read_ready()) {
        const uint32_t w = mdec_dma_read_word();
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(w >> (8 * i)));
    }
    return out;
}
