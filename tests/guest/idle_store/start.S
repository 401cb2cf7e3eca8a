/*
 * start.S - startup of the store-counter program, entered by a BIOS from
 * the disc's SYSTEM.CNF.
 *
 * The first word branches over the waiting loop, so the loop's head sits at
 * the fixed address 0x80010008 that the program's title configuration names
 * as its audited store-counter site. Then: sp and gp, the BSS cleared, main
 * called, its result left at 0($sp) (the program's exit trace shows the
 * words there) and a jump to address 0, which ends a run of the program.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        b       start
        nop

/* void count_down(volatile u32 *word): loads the word, stores it back one
 * less and goes on while it is not 0; nothing else changes but $t0. */
        .globl  count_down
count_down:
1:      lw      $t0, 0($a0)                 /* 0x80010008: the loop head */
        nop
        addiu   $t0, $t0, -1
        sw      $t0, 0($a0)
        bnez    $t0, 1b
        nop
        jr      $ra
        nop

start:
        la      $sp, __stack_top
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
        sw      $v0, 0($sp)                 /* the result, for the exit trace */
        jr      $zero                       /* the program's end */
        nop
