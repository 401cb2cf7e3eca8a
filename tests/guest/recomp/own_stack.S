/*
 * own_stack.S - a program that, booted by the test BIOS, moves its stack to
 * the top of RAM (above the stack of the BIOS code that started it, so the
 * BIOS's call of the program never returns) and then calls the BIOS through
 * the B0 vector with JALR, a few times, before it waits. The interpreter
 * unwinds the abandoned call levels at the first call; the translated
 * program leaves them be. Either way every instruction that ran is counted
 * once, so the states match.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        lui     $sp, 0x8020
        addiu   $sp, $sp, -16
        li      $s0, 4
1:      li      $a0, 0x52                   /* 'R' */
        li      $t1, 0x3D                   /* putchar */
        li      $t2, 0xB0
        jalr    $t2
        nop
        addiu   $s0, $s0, -1
        bgtz    $s0, 1b
        nop
        li      $a0, 0x0A
        li      $t1, 0x3D
        li      $t2, 0xB0
        jalr    $t2
        nop
2:      b       2b
        nop
