/*
 * longjmp_loop.S - 100,000 rounds of A0:13h setjmp and A0:14h longjmp, both
 * called with a JAL straight to the kernel's 0xA0 vector (through the test
 * BIOS). longjmp never returns to its call: it resumes after the setjmp call
 * with $v0 = 1. A runtime that kept a nested level for each abandoned
 * longjmp call would trip its recursion guard. Ends with 0x42 in the
 * mailbox.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        la      $sp, __stack_top
        addiu   $sp, $sp, -16
        li      $s0, 100000
        move    $s1, $zero
1:      la      $a0, jmpbuf
        jal     0xA0                        /* setjmp (jmpbuf): 0 now, 1 after the longjmp */
        li      $t1, 0x13
        bne     $v0, $zero, 2f
        nop
        la      $a0, jmpbuf
        li      $a1, 1
        jal     0xA0                        /* longjmp (jmpbuf, 1): never returns here */
        li      $t1, 0x14
        li      $s1, 0xDEAD                 /* not reached */
2:      addiu   $s0, $s0, -1
        bne     $s0, $zero, 1b
        nop
        li      $v0, 0x42
        beq     $s1, $zero, 3f
        nop
        li      $v0, 3
3:      lui     $t0, 0x1F80
        sw      $v0, 0x2080($t0)
4:      b       4b
        nop

        .data
        .align  2
jmpbuf: .space  64
