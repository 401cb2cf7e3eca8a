/*
 * directed.S - the recompiler's directed corpus: each case is code whose
 * translation must leave exactly the interpreter's state. Side-loaded with
 * no BIOS; ends by storing its result word to the mailbox.
 */
        .set    noreorder

        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        la      $sp, 0x801FFF00
        la      $s0, buf
        /* delay slots that overwrite or load a branch operand */
        li      $t0, 5
        li      $t1, 6
        beq     $t0, $t1, 1f
        addiu   $t0, $t0, 1             /* the branch saw 5: not taken */
        addiu   $s1, $s1, 1
1:      sw      $t0, 0($s0)
        bne     $t0, $zero, 2f
        lw      $t0, 0($s0)             /* loaded in the slot */
        addiu   $s1, $s1, 100
2:      /* a slot reading $ra after JAL */
        jal     leaf
        move    $t2, $ra
        addu    $s1, $s1, $t2
        /* BLTZAL not taken still links */
        li      $t0, 1
        bltzal  $t0, leaf
        nop
        addu    $s1, $s1, $ra
        /* JALR with rd != 31 */
        la      $t8, via_t9
        jalr    $t9, $t8
        nop
        addu    $s1, $s1, $v0
        /* multiply and divide at stall distances 0, 1 and 37 */
        li      $t0, 0x12345
        li      $t1, -77
        mult    $t0, $t1
        mflo    $t2
        multu   $t0, $t1
        nop
        mfhi    $t3
        div     $zero, $t0, $t1
        .rept   37
        nop
        .endr
        mflo    $t4
        addu    $s1, $s1, $t2
        addu    $s1, $s1, $t3
        addu    $s1, $s1, $t4
        /* divide edges */
        div     $zero, $t0, $zero
        mflo    $t2
        mfhi    $t3
        lui     $t4, 0x8000
        li      $t5, -1
        div     $zero, $t4, $t5
        mflo    $t6
        divu    $zero, $t0, $zero
        mflo    $t7
        addu    $s1, $s1, $t2
        addu    $s1, $s1, $t3
        addu    $s1, $s1, $t6
        addu    $s1, $s1, $t7
        /* unaligned loads and stores at offsets 0..3 */
        li      $t0, 0x11223344
        sw      $t0, 4($s0)
        li      $t0, 0x55667788
        sw      $t0, 8($s0)
        .irp    k, 0, 1, 2, 3
        lwl     $t1, 4+\k($s0)
        lwr     $t1, 5+\k($s0)
        addu    $s1, $s1, $t1
        swl     $s1, 12+\k($s0)
        swr     $s1, 16+\k($s0)
        .endr
        lw      $t1, 12($s0)
        lw      $t2, 16($s0)
        addu    $s1, $s1, $t1
        addu    $s1, $s1, $t2
        /* scratchpad, KSEG1 and a timer */
        lui     $t0, 0x1F80
        sw      $s1, 0x10($t0)
        lw      $t1, 0x10($t0)
        lui     $t2, 0xA010
        sw      $t1, 0x20($t2)
        lw      $t3, 0x20($t2)
        lhu     $t4, 0x1100($t0)        /* timer 0 counter */
        addu    $s1, $s1, $t3
        addu    $s1, $s1, $t4
        /* register-only runs right after loads: after a load to $zero, with
           slot 0 holding credit at the run's first step, the target read at
           once, at the third step and never, and after loads that leave
           another state (scratchpad: no credit; an I/O register) */
        lw      $zero, 0($s0)
        nop
        lw      $t1, 4($s0)
        nop
        lw      $t2, 8($s0)
        addiu   $t3, $t3, 1
        addiu   $t4, $t4, 2
        addu    $t5, $t2, $t3
        addu    $s1, $s1, $t5
        lw      $t6, 12($s0)
        addu    $t6, $t6, $t1
        addiu   $t3, $t3, 3
        lw      $t7, 16($s0)
        addiu   $t3, $t3, 4
        addiu   $t4, $t4, 5
        addiu   $t5, $t5, 6
        addiu   $t8, $t8, 7
        addiu   $t9, $t9, 8
        addiu   $t3, $t3, 9
        addu    $s1, $s1, $t7
        lw      $t1, 0x10($t0)          /* scratchpad */
        addiu   $t3, $t3, 1
        addu    $s1, $s1, $t1
        lw      $t1, 0x1074($t0)        /* the interrupt mask */
        addiu   $t3, $t3, 1
        addu    $s1, $s1, $t1
        lbu     $t2, 0x11($s0)
        addiu   $t4, $t4, 1
        addu    $s1, $s1, $t2
        addu    $s1, $s1, $t3
        addu    $s1, $s1, $t4
        addu    $s1, $s1, $t6
        /* a GTE register read right after a command */
        li      $t0, 0x00010001
        mtc2    $t0, $0
        mtc2    $zero, $1
        ctc2    $t0, $0
        ctc2    $t0, $2
        ctc2    $t0, $4
        li      $t1, 0x100
        ctc2    $t1, $26
        nop
        nop
        .word   0x4A180001              /* RTPS */
        mfc2    $t2, $14
        mfc2    $t3, $9
        addu    $s1, $s1, $t2
        addu    $s1, $s1, $t3
        /* critical sections */
        li      $t0, 0x401
        mtc0    $t0, $12
        li      $a0, 1
        syscall
        addu    $s1, $s1, $v0
        li      $a0, 2
        syscall
        mfc0    $t0, $12
        addu    $s1, $s1, $t0
        /* a software interrupt raised by MTC0, taken by the handler below */
        la      $t0, vector
        lw      $t1, 0($t0)
        lw      $t2, 4($t0)
        lw      $t3, 8($t0)
        lw      $t4, 12($t0)
        lui     $t5, 0x8000
        sw      $t1, 0x80($t5)
        sw      $t2, 0x84($t5)
        sw      $t3, 0x88($t5)
        sw      $t4, 0x8C($t5)
        li      $t0, 0x0101             /* IM0, IEc */
        mtc0    $t0, $12
        li      $t0, 0x100
        mtc0    $t0, $13
        addiu   $s1, $s1, 3
        lw      $t0, 20($s0)            /* the handler's count */
        addu    $s1, $s1, $t0
        mtc0    $zero, $12
        /* a loop, then self-modifying text */
        li      $t0, 1000
3:      addiu   $t0, $t0, -1
        addu    $s1, $s1, $t0
        bgtz    $t0, 3b
        sll     $s1, $s1, 1
        /* a loop that the vblank interrupt breaks into: taken at a loop head
           (or in its delay slot) at the same instruction and cycle both ways */
        lui     $t5, 0x1F80
        sw      $zero, 0x1070($t5)      /* I_STAT: nothing pending */
        li      $t0, 1
        sw      $t0, 0x1074($t5)        /* I_MASK: vblank */
        li      $t0, 0x0401             /* IM2, IEc */
        mtc0    $t0, $12
        li      $t0, 600000
5:      addiu   $t0, $t0, -1
        bgtz    $t0, 5b
        addu    $s1, $s1, $t0
        mtc0    $zero, $12
        sw      $zero, 0x1074($t5)
        lw      $t0, 24($s0)            /* the handler's vblank count */
        sll     $t1, $t0, 8
        addu    $s1, $s1, $t1
        /* waits the interpreter takes ahead: a delay loop, a poll of I_STAT
           for the next vblank (interrupts off), and a poll of the word the
           vblank handler moves (interrupts on) with a timeout counter */
        li      $t0, 300000
8:      addiu   $t0, $t0, -1
        bnez    $t0, 8b
        nop
        addu    $s1, $s1, $t0
        sw      $zero, 0x1070($t5)      /* I_STAT: nothing pending */
9:      lw      $t0, 0x1070($t5)
        nop
        andi    $t0, $t0, 1
        beqz    $t0, 9b
        nop
        sw      $zero, 0x1070($t5)
        addu    $s1, $s1, $t0
        li      $t0, 1
        sw      $t0, 0x1074($t5)        /* I_MASK: vblank */
        lw      $t1, 24($s0)
        li      $t2, 0x7FFFFFFF
        li      $t0, 0x0401             /* IM2, IEc */
        mtc0    $t0, $12
10:     lw      $t3, 24($s0)
        addiu   $t2, $t2, -1
        beq     $t3, $t1, 10b
        nop
        mtc0    $zero, $12
        sw      $zero, 0x1074($t5)
        addu    $s1, $s1, $t2
        jal     patched
        nop
        addu    $s1, $s1, $v0
        la      $t0, patched
        li      $t1, 0x24020077         /* addiu $v0, $zero, 0x77 */
        sw      $t1, 0($t0)
        jal     patched
        nop
        addu    $s1, $s1, $v0
        /* the result */
        lui     $t0, 0x1F80
        sw      $s1, 0x2080($t0)
4:      b       4b
        nop

leaf:   jr      $ra
        addiu   $s1, $s1, 7

via_t9: jr      $t9
        li      $v0, 0x33

patched:
        addiu   $v0, $zero, 0x11
        jr      $ra
        nop

/* copied to 0x80000080: jump to the handler */
vector: lui     $k0, %hi(handler)
        addiu   $k0, $k0, %lo(handler)
        jr      $k0
        nop

handler:
        mfc0    $k0, $13
        nop
        andi    $k0, $k0, 0x400
        beqz    $k0, 6f
        nop
        lui     $k0, 0x1F80             /* vblank: acknowledged in I_STAT, counted at buf+24 */
        sw      $zero, 0x1070($k0)
        la      $k0, buf
        lw      $k1, 24($k0)
        nop
        addiu   $k1, $k1, 1
        b       7f
        sw      $k1, 24($k0)
6:      mtc0    $zero, $13              /* clear the software interrupt */
        la      $k0, buf
        lw      $k1, 20($k0)
        addiu   $k1, $k1, 1
        sw      $k1, 20($k0)
7:      mfc0    $k0, $14
        jr      $k0
        rfe

        .data
        .balign 16
buf:    .space  64
