/*
 * ws_crt0.S - start-up of a C guest program that is side-loaded and entered
 * directly (no BIOS): sets sp and gp, zero-fills the BSS, calls main, stores
 * its result to ws_result and then to the harness mailbox, which ends the
 * run, and spins.
 *
 * Header: word 2 the result word, word 3 0 (no site).
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        j       1f
        nop
        .word   ws_result
        .word   0
1:      la      $sp, __stack_top
        addiu   $sp, $sp, -16
        la      $gp, _gp
        la      $t0, __bss_start
        la      $t1, __bss_end
2:      beq     $t0, $t1, 3f
        nop
        sw      $zero, 0($t0)
        b       2b
        addiu   $t0, $t0, 4
3:      jal     main
        nop
        la      $t0, ws_result
        sw      $v0, 0($t0)
        lui     $t0, 0x1F80
        sw      $v0, 0x2080($t0)            /* mailbox: ends the run */
4:      b       4b
        nop

        .data
        .align  2
        .globl  ws_result
ws_result:
        .word   0xFFFFFFFF
