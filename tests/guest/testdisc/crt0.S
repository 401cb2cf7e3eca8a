/*
 * crt0.S - startup of the test disc's program, entered by a BIOS from the
 * disc's SYSTEM.CNF.
 *
 * Sets sp and gp, zero-fills the BSS and calls main. When main returns its
 * result goes to the test harness's mailbox (a console has no device there)
 * and the program jumps to address 0: the end of the guest program, which
 * ends a run of the program. Also the kernel-call helpers main needs.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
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
        addiu   $t0, $t0, 4
2:      jal     main
        nop
        lui     $t0, 0x1F80
        sw      $v0, 0x2080($t0)            /* the harness's mailbox */
        jr      $zero                       /* the program's end */
        nop

        .text
/* u32 bios_a0/b0(u32 fn, u32 a0, u32 a1, u32 a2, u32 a3 on the stack): fn (a0 .. a3) */
        .globl  bios_a0
bios_a0:
        move    $t1, $a0
        move    $a0, $a1
        move    $a1, $a2
        move    $a2, $a3
        lw      $a3, 16($sp)
        j       0xA0
        nop

        .globl  bios_b0
bios_b0:
        move    $t1, $a0
        move    $a0, $a1
        move    $a1, $a2
        move    $a2, $a3
        lw      $a3, 16($sp)
        j       0xB0
        nop
