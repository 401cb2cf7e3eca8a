/*
 * kseg2_jump.S - a jump into KSEG2, where no memory lies behind the address,
 * side-loaded with --direct and no BIOS: first a marker word is stored at
 * 0x80100000 (the harness dumps it after the fatal end), then JR to
 * 0xC00065A0. The run ends with the unknown-dispatch report; nothing after
 * the jump runs (its RAM alias, zeros, is never executed).
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        lui     $t0, 0x8010
        li      $t1, 0x11223344
        sw      $t1, 0($t0)
        li      $t2, 0xC00065A0
        jr      $t2
        nop
        li      $t1, 0x55667788             /* never runs */
        sw      $t1, 0($t0)
1:      b       1b
        nop
