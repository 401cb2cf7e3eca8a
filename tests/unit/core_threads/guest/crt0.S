/*
 * crt0.S - startup of the guest thread programs, entered by the test BIOS:
 * zero-fills the BSS, calls main, stores its result to the harness mailbox
 * (exit code = result & 0xFF) and spins. Also the kernel-call helpers.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        la      $sp, __stack_top
        addiu   $sp, $sp, -16
        la      $t0, __bss_start
        la      $t1, __bss_end
1:      beq     $t0, $t1, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:      jal     main
        nop
        lui     $t0, 0x1F80
        sw      $v0, 0x2080($t0)            /* mailbox: ends the run */
3:      b       3b
        nop

        .text
/* u32 bios_a0(u32 fn, u32 a0, u32 a1, u32 a2): A0:fn (a0, a1, a2) */
        .globl  bios_a0
bios_a0:
        move    $t1, $a0
        move    $a0, $a1
        move    $a1, $a2
        j       0xA0
        move    $a2, $a3

/* u32 bios_b0(u32 fn, u32 a0, u32 a1, u32 a2): B0:fn (a0, a1, a2) */
        .globl  bios_b0
bios_b0:
        move    $t1, $a0
        move    $a0, $a1
        move    $a1, $a2
        j       0xB0
        move    $a2, $a3
