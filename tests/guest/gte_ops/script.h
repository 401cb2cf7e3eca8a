/*
 * script.h - the GTE work of the gte_ops guest program, written once as
 * X-macro lists so that the guest program (COP2 instructions) and the host
 * tool that computes the expected results (the runtime's GTE accessors) run
 * exactly the same sequence.
 *
 *   CTC(reg, value) / MTC(reg, value)  a control / data register write
 *   CMD(word)                          a command (the COP2 immediate)
 *   SWC(reg)                           store data register reg to the next result word
 *   MFC(reg) / CFC(reg)                move data / control register reg into the next result word
 *
 * Register numbers and command words must be literals: the guest side pastes
 * them into the instructions.
 */
#ifndef GTE_OPS_SCRIPT_H
#define GTE_OPS_SCRIPT_H

/* A camera turned about 30 degrees about y, a light, colours, a screen of
 * 320 x 240 with H 0x200, depth cue and the average-Z factors. */
#define GTE_OPS_SETUP(CTC, MTC) \
    CTC(0, 0x00000DDB) CTC(1, 0x0000F800) CTC(2, 0x00001000) CTC(3, 0x00000800) CTC(4, 0x00000DDB) \
    CTC(5, 0x00000040) CTC(6, 0xFFFFFFC0) CTC(7, 0x00000800) \
    CTC(8, 0x0000093C) CTC(9, 0x093C0000) CTC(10, 0x0000F6C4) CTC(11, 0x00000000) CTC(12, 0x00000000) \
    CTC(13, 0x00000200) CTC(14, 0x00000180) CTC(15, 0x00000100) \
    CTC(16, 0x00001000) CTC(17, 0x00000000) CTC(18, 0x00000C00) CTC(19, 0x08000000) CTC(20, 0x00000400) \
    CTC(21, 0x00000800) CTC(22, 0x00000600) CTC(23, 0x00000400) \
    CTC(24, 0x00A00000) CTC(25, 0x00780000) CTC(26, 0x00000200) CTC(27, 0xFFFFFF00) CTC(28, 0x01400000) \
    CTC(29, 0x00000155) CTC(30, 0x00000100) \
    MTC(0, 0x00400020) MTC(1, 0x00000100) MTC(2, 0xFFC00040) MTC(3, 0x00000120) \
    MTC(4, 0x0010FFE0) MTC(5, 0x000000E0) MTC(6, 0x30806040) MTC(8, 0x00000800)

#define GTE_OPS_STEPS(CMD, SWC, MFC, CFC, MTC, CTC) \
    /* RTPT (sf): screen and depth FIFOs, depth cue, flags */ \
    CMD(0x00080030) SWC(12) SWC(13) SWC(14) SWC(17) SWC(18) SWC(19) MFC(24) MFC(8) MFC(9) MFC(11) CFC(31) \
    /* NCLIP of the projected triangle, AVSZ3 (sf) of its depths */ \
    CMD(0x00000006) MFC(24) CFC(31) \
    CMD(0x0008002D) MFC(7) MFC(24) CFC(31) \
    /* lighting: NCS (sf, lm), NCDS, NCCT (sf, lm), CC, DPCT (sf) */ \
    CMD(0x0008041E) SWC(22) MFC(9) MFC(10) MFC(11) CFC(31) \
    CMD(0x00080013) SWC(20) SWC(21) SWC(22) MFC(9) MFC(10) MFC(11) CFC(31) \
    CMD(0x0008043F) SWC(20) SWC(21) SWC(22) MFC(25) CFC(31) \
    CMD(0x0008001C) SWC(22) MFC(27) \
    CMD(0x0008002A) SWC(20) SWC(21) SWC(22) CFC(31) \
    /* MVMVA: rotation x IR (sf), light x V1 + BK (sf), the fixed matrix x V0 with the far colour */ \
    CMD(0x0009E012) MFC(25) MFC(26) MFC(27) CFC(31) \
    CMD(0x000AA012) MFC(25) MFC(26) MFC(27) CFC(31) \
    CMD(0x00064012) MFC(25) MFC(26) MFC(27) MFC(9) CFC(31) \
    /* SQR, OP, GPF, GPL, INTPL (all sf) */ \
    CMD(0x00080028) MFC(25) MFC(26) MFC(27) \
    CMD(0x0008000C) MFC(25) MFC(26) MFC(27) CFC(31) \
    CMD(0x0008003D) SWC(22) MFC(25) \
    CMD(0x0008003E) SWC(22) MFC(25) CFC(31) \
    CMD(0x00080011) SWC(22) MFC(26) \
    /* RTPS (sf) of a vertex behind the eye: divide overflow and saturation */ \
    MTC(0, 0x7FFF8001) MTC(1, 0xFFFF8000) CMD(0x00080001) SWC(14) MFC(19) MFC(24) MFC(8) CFC(31) \
    /* register rules: SXYP push, IRGB, LZCS, FLAG, H, an unassigned number */ \
    MTC(15, 0x00110022) SWC(12) SWC(13) SWC(14) MFC(15) \
    MTC(28, 0x00007FFF) MFC(9) MFC(11) MFC(29) \
    MTC(30, 0xFFF00000) MFC(31) MTC(30, 0x00000000) MFC(31) \
    CTC(31, 0xFFFFFFFF) CFC(31) CTC(26, 0x00008000) CFC(26) \
    CMD(0x00000002) CFC(31)

/* Commands whose execution time the program measures; the result holds
 * each span minus the first one's. */
#define GTE_OPS_TIMED(T) T(0x0000002D) T(0x00000006) T(0x00000012) T(0x00000001) T(0x00000030) T(0x00000016) T(0x0000003F)

/* Result block: [0] magic, [1] n, [2 .. 2 + n) the script's words, then one
 * word per timed command, zero up to GTE_OPS_RESULT_WORDS. */
#define GTE_OPS_RESULT_WORDS 256
#define GTE_OPS_MAGIC 0x4F455447u /* "GTEO" */
#define GTE_OPS_DONE  0x47         /* exit code of a finished run */

#endif
