/*
 * misaligned_jump.S - a JR to a misaligned address, side-loaded with --direct
 * and no BIOS: first a marker word is stored at 0x80100000 (the harness dumps
 * it after the fatal end), then JR to 0x80010102. The address error finds no
 * exception handler at 0x80000080, so the run ends with a trap report
 * instead of running zeroed memory from the vector on.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        lui     $t0, 0x8010
        li      $t1, 0x11223344
        sw      $t1, 0($t0)
        li      $t2, 0x80010102
        jr      $t2
        nop
        li      $t1, 0x55667788             /* never runs */
        sw      $t1, 0($t0)
1:      b       1b
        nop
