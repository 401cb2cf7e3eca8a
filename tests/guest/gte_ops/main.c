/*
 * main.c - the GTE driven by a program: control and data registers set with
 * CTC2 and MTC2, the commands of script.h, results taken with SWC2, MFC2 and
 * CFC2 into the result block at RESULTS, then the execution time of a few
 * commands measured with root counter 2 on the system clock. Ends through
 * the mailbox with GTE_OPS_DONE; the harness dumps the block and the test
 * compares it with what the runtime's GTE computes for the same script
 * (gte_ops_expect).
 *
 * A measurement reads the counter, lets the read's own overlap drain with
 * NOPs, issues the command, reads a result (MFC2 waits for the command) and
 * reads the counter again. Each measurement runs twice and keeps the second
 * span, so instruction fetch is warm; only differences between spans are
 * reported, which cancel the fixed cost of the frame.
 */
#include "../common/hw.h"
#include "script.h"

void set_cop0_sr(u32 value);
u32 cop0_sr(void);

#define T2_MODE REG32(0x1F801124)

static volatile u32 *out;

#define CTC(r, v) asm volatile("ctc2 %0, $" #r : : "r"((u32)(v)));
#define MTC(r, v) asm volatile("mtc2 %0, $" #r : : "r"((u32)(v)));
#define CMD(w) asm volatile("nop\n\tnop\n\t.word 0x4A000000 | " #w : : : "memory");
#define SWC(r) asm volatile("swc2 $" #r ", 0(%0)" : : "r"(out) : "memory"); out++;
#define MFC(r) { u32 v_; asm volatile("mfc2 %0, $" #r "\n\tnop" : "=r"(v_)); *out++ = v_; }
#define CFC(r) { u32 v_; asm volatile("cfc2 %0, $" #r "\n\tnop" : "=r"(v_)); *out++ = v_; }

/* One measured frame per command, as its own function so both passes run
 * the same instructions at the same address. */
#define TIMED_FN(w) \
    static __attribute__((noinline)) u32 span_##w(void) \
    { \
        u32 t0, t1, v; \
        asm volatile(".set noreorder\n\t" \
                     "lui $t9, 0x1F80\n\t" \
                     "lw %0, 0x1120($t9)\n\t" \
                     "nop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\t" \
                     ".word 0x4A000000 | " #w "\n\t" \
                     "mfc2 %2, $7\n\t" \
                     "nop\n\t" \
                     "addu %2, %2, $zero\n\t" \
                     "lw %1, 0x1120($t9)\n\t" \
                     "nop\n\t" \
                     ".set reorder" \
                     : "=&r"(t0), "=&r"(t1), "=&r"(v) : : "t9", "memory"); \
        return (t1 - t0) & 0xFFFF; \
    }
GTE_OPS_TIMED(TIMED_FN)

static u32 span_twice(u32 (*fn)(void))
{
    fn();
    return fn();
}

int main(void)
{
    u32 i, first = 0, have_first = 0;
    for (i = 0; i < GTE_OPS_RESULT_WORDS; i++) RESULTS[i] = 0;
    set_cop0_sr(cop0_sr() | 0x40000000u);   /* COP2 usable */
    T2_MODE = 0;                            /* root counter 2: system clock, free running */

    out = RESULTS + 2;
    GTE_OPS_SETUP(CTC, MTC)
    GTE_OPS_STEPS(CMD, SWC, MFC, CFC, MTC, CTC)
    RESULTS[1] = (u32)(out - (RESULTS + 2));

#define T(w) \
    { \
        const u32 s_ = span_twice(span_##w); \
        if (!have_first) first = s_, have_first = 1; \
        *out++ = s_ - first; \
    }
    GTE_OPS_TIMED(T)
#undef T
    RESULTS[0] = GTE_OPS_MAGIC;
    return GTE_OPS_DONE;
}
