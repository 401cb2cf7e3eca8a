// gte_ops_check.cpp - checks the result block the gte_ops guest program left
// (the harness's dump, the only argument) against what it must hold: the
// same script (script.h) run through the runtime's GTE accessors and
// executor, and for each timed command its latency-table entry minus the
// first one's. Prints every differing word; exit 0 when all agree.
#include <cstdio>
#include <cstring>
#include <vector>

#include "psx_cpu.h"
#include "psx_gte.h"
#include "psx_timing.h"
#include "script.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gte_ops_check <result block dump>\n");
        return 2;
    }
    CPUState ctx;
    std::memset(&ctx, 0, sizeof ctx);
    std::vector<uint32_t> out = {GTE_OPS_MAGIC, 0};

#define CTC(r, v) gte_write_ctrl(&ctx, r, v);
#define MTC(r, v) gte_write_data(&ctx, r, v);
#define CMD(w) psx_hle_gte_execute(&ctx, w);
#define SWC(r) out.push_back(gte_read_data(&ctx, r));
#define MFC(r) out.push_back(gte_read_data(&ctx, r));
#define CFC(r) out.push_back(gte_read_ctrl(&ctx, r));
    GTE_OPS_SETUP(CTC, MTC)
    GTE_OPS_STEPS(CMD, SWC, MFC, CFC, MTC, CTC)
    out[1] = static_cast<uint32_t>(out.size() - 2);

    std::vector<uint32_t> timed;
#define T(w) timed.push_back(w);
    GTE_OPS_TIMED(T)
    for (uint32_t cmd : timed) out.push_back(psx_gte_cmd_latency(cmd) - psx_gte_cmd_latency(timed[0]));

    if (out.size() > GTE_OPS_RESULT_WORDS) {
        std::fprintf(stderr, "gte_ops_check: %zu result words do not fit the block of %d\n", out.size(),
                     GTE_OPS_RESULT_WORDS);
        return 1;
    }
    out.resize(GTE_OPS_RESULT_WORDS, 0);

    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    unsigned char bytes[4 * GTE_OPS_RESULT_WORDS];
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    if (got != sizeof bytes) {
        std::fprintf(stderr, "%s: %zu bytes, expected %zu\n", argv[1], got, sizeof bytes);
        return 1;
    }
    const size_t script_end = 2 + out[1];
    int differ = 0;
    for (size_t i = 0; i < out.size(); i++) {
        const uint32_t w = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                           static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
        if (w == out[i]) continue;
        differ++;
        std::printf("word %zu (%s): guest %08X, runtime %08X\n", i,
                    i < 2 ? "header" : i < script_end ? "script" : "timing", w, out[i]);
    }
    std::printf("%d of %d words differ\n", differ, GTE_OPS_RESULT_WORDS);
    return differ == 0 ? 0 : 1;
}
