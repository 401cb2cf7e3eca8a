/*
 * jself.S - a guest that waits in "j ." with a NOP in its delay slot while
 * the vblank interrupt is enabled, as a game waits for its next frame. No
 * BIOS: the program installs its own exception vector at 0x80000080, whose
 * handler acknowledges the vblank line, counts the interrupt in RESULTS[0]
 * (0x80100000) and returns to EPC with RFE (EPC is the J itself when the
 * interrupt lands in the delay slot). RESULTS[1] is 0x464C534A ("JSLF") once
 * the wait has begun. Side-loaded with --direct; the harness ends the run at
 * its frame cap, so the count equals the frames run.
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

        lui     $s0, 0x8010                 /* RESULTS */
        sw      $zero, 0($s0)
        lui     $s1, 0x1F80
        sw      $zero, 0x1070($s1)          /* I_STAT: drop whatever is pending */
        li      $t0, 1
        sw      $t0, 0x1074($s1)            /* I_MASK: vblank only */
        li      $t0, 0x464C534A
        sw      $t0, 4($s0)
        li      $t0, 0x401                  /* SR: IM2 (the controller's line) and IEc */
        mtc0    $t0, $12
        nop
wait:   j       wait
        nop

handler:
        lui     $k0, 0x1F80
        li      $k1, 0xFFFFFFFE
        sw      $k1, 0x1070($k0)            /* I_STAT: acknowledge vblank, keep the rest */
        lui     $k0, 0x8010
        lw      $k1, 0($k0)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0($k0)
        mfc0    $k0, $14                    /* EPC */
        nop
        jr      $k0
        rfe
