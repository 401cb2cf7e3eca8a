/*
 * crt0.S - startup of the hello guest program.
 *
 * Runs first (section .text.start is the image's first word): sets sp below
 * __stack_top with the 16-byte argument area the o32 calling convention asks
 * of a caller, sets gp, zero-fills [__bss_start, __bss_end) word by word (the
 * linker script aligns both to 4), calls main and, should main return, spins.
 */
        .section .text.start, "ax", @progbits
        .globl  _start
        .type   _start, @function
        .set    noreorder
_start:
        la      $sp, __stack_top
        addiu   $sp, $sp, -16
        la      $gp, _gp
        la      $t0, __bss_start
        la      $t1, __bss_end
1:      beq     $t0, $t1, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4                 /* delay slot */
2:      jal     main
        nop
3:      b       3b
        nop
        .size   _start, . - _start
