/*
 * untranslatable.S - a program the recompiler translates nothing of: its
 * entry is an RFE, so no function starts anywhere and the whole run is
 * interpreted. The states with and without translations must still match.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        rfe
        li      $t0, 200
1:      addiu   $t0, $t0, -1
        bgtz    $t0, 1b
        addiu   $t1, $t1, 3
        lui     $t2, 0x1F80
        sw      $t1, 0x2080($t2)
2:      b       2b
        nop
