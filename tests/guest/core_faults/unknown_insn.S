/*
 * unknown_insn.S - an instruction word the R3000 does not define (primary
 * opcode 0x3F), side-loaded with --direct and no BIOS: a marker word is
 * stored at 0x80100000, then the unknown word is executed. The interpreter
 * refuses it at 0x80010014 and guest execution ends there; the run report
 * names that pc and the refusal.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        lui     $t0, 0x8010
        li      $t1, 0x11223344
        sw      $t1, 0($t0)
        nop
        .word   0xFC000000                  /* 0x80010014 */
        nop
1:      b       1b
        nop
