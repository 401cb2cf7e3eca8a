/*
 * syscall_direct.S - one million general SYSCALLs with no BIOS: the program
 * installs its own exception vector at 0x80000080, whose handler counts the
 * call in $s1 and returns to EPC + 4 with RFE. Side-loaded with --direct.
 * Ends by storing 0x42 to the harness mailbox when both counters agree, 3
 * when they do not.
 */
        .set    noreorder
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        /* The vector: lui k0,hi(handler); addiu k0,k0,lo(handler); jr k0; nop */
        la      $t0, handler
        srl     $t1, $t0, 16
        andi    $t2, $t0, 0xFFFF
        sltiu   $t3, $t2, 0x8000            /* %lo is signed: carry into the upper half */
        bne     $t3, $zero, 1f
        nop
        addiu   $t1, $t1, 1
1:      lui     $t4, 0x3C1A                 /* lui k0, ... */
        or      $t4, $t4, $t1
        lui     $t5, 0x275A                 /* addiu k0, k0, ... */
        or      $t5, $t5, $t2
        lui     $t6, 0x8000
        sw      $t4, 0x80($t6)
        sw      $t5, 0x84($t6)
        lui     $t7, 0x0340
        ori     $t7, $t7, 0x0008            /* jr k0 */
        sw      $t7, 0x88($t6)
        sw      $zero, 0x8C($t6)
        li      $s0, 1000000
        move    $s1, $zero
2:      li      $a0, 5
        syscall
        nop
        addiu   $s0, $s0, -1
        bne     $s0, $zero, 2b
        nop
        li      $t0, 1000000
        li      $v0, 0x42
        beq     $s1, $t0, 3f
        nop
        li      $v0, 3
3:      lui     $t0, 0x1F80
        sw      $v0, 0x2080($t0)            /* mailbox: ends the run */
4:      b       4b
        nop

handler:
        addiu   $s1, $s1, 1
        mfc0    $k0, $14                    /* EPC: the SYSCALL */
        nop
        addiu   $k0, $k0, 4
        jr      $k0
        rfe
