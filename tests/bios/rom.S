/*
 * rom.S - the code that runs from ROM: reset, the ROM exception vectors, the
 * ROM information table, the kernel copy and the boot panic.
 *
 * At reset the CPU starts at 0xBFC00000 (KSEG1, uncached) with unknown
 * registers. The reset stub sets SR to BEV alone (ROM exception vectors,
 * interrupts off, kernel mode, cache not isolated), clears the software
 * interrupt bits of Cause and jumps over the vectors to rom_boot, which:
 *   1. masks and acknowledges every interrupt line (I_MASK = I_STAT = 0);
 *   2. copies the kernel image [__kernel_vma, __kernel_vma_end) from its place
 *      in ROM (__kernel_lma) to low RAM, word by word;
 *   3. zeroes the kernel's BSS [__kbss_start, __kbss_end);
 *   4. sets $sp to the top of the kernel stack and calls kernel_boot (C, in
 *      RAM), which never returns.
 * Nothing here touches RAM at or above KERNEL_LIMIT (0x8000F800): the linker
 * script asserts that the kernel, its BSS and its stack end below it, so the
 * EXE header the harness left at 0x8000F800 survives until kernel_boot reads it.
 *
 * The BEV vectors (0xBFC00100 TLB refill, 0xBFC00180 general) are only taken
 * while SR.BEV is set, that is before kernel_boot installs the RAM vector: an
 * exception then is a bug in the boot path, so rom_panic reports it on the TTY
 * and ends the run through the mailbox with TB_EXIT_EXCEPTION.
 *
 * This code runs with the ROM's load delay: the word a load fetches is not yet
 * in its register for the next instruction, so every load below is followed by
 * an instruction that does not read the loaded register.
 *
 * Registers: only $t0-$t3, $t9 and $sp are used; nothing is preserved (there is
 * nothing to preserve at reset).
 */
#include "testbios.h"

        .set    noreorder
        .set    noat

/* ---- 0xBFC00000: reset ---------------------------------------------------- */
        .section .rom.reset, "ax", @progbits
        .align  2
        .globl  _reset
_reset:
        lui     $t0, %hi(SR_BOOT)           /* SR = BEV: interrupts off */
        mtc0    $t0, $12
        mtc0    $zero, $13                  /* Cause: no software interrupt */
        j       rom_boot
        nop
        .globl  __rom_reset_end
__rom_reset_end:

/* ---- 0xBFC00100 / 0xBFC00180: exceptions while BEV is set ----------------- */
        .section .rom.bev_tlb, "ax", @progbits
        .align  2
        j       rom_panic
        nop

        .section .rom.bev_general, "ax", @progbits
        .align  2
        j       rom_panic
        nop

/* ---- 0xBFC00200: where things are, for the image checks (TbRomInfo) ------- */
        .section .rom.info, "a", @progbits
        .align  2
        .ascii  "TBIOSINF"
        .word   1                           /* version */
        .word   __kernel_lma
        .word   __kernel_vma
        .word   __kernel_vma_end
        .word   __kbss_start
        .word   __kbss_end
        .word   __kstack_bottom
        .word   __kstack_top
        .word   g_a0_table, A0_COUNT
        .word   g_b0_table, B0_COUNT
        .word   g_c0_table, C0_COUNT
        .word   a0_unimpl, b0_unimpl, c0_unimpl
        .word   exc_handler
        .word   exe_returned
        .word   __ktext_start, __ktext_end
        .word   __rom_text_start, __rom_text_end
        .word   __rom_reset_end
        .word   rom_panic
        .word   g_process_block
        .word   g_tcbs
        .word   g_evcbs
        .word   g_int_chains

/* ---- ROM code ------------------------------------------------------------ */
        .section .rom.text, "ax", @progbits
        .align  2

        .globl  rom_boot
rom_boot:
        /* 1. No interrupt line enabled, none pending. */
        lui     $t0, %hi(IO_BASE)
        sw      $zero, (I_MASK - IO_BASE)($t0)
        sw      $zero, (I_STAT - IO_BASE)($t0)

        /* 2. Copy the kernel image. The image is a multiple of 4 bytes and not
         *    empty (the vectors alone make it so), so a do-while loop is right. */
        lui     $t0, %hi(__kernel_lma)
        addiu   $t0, $t0, %lo(__kernel_lma)     /* source, in ROM */
        lui     $t1, %hi(__kernel_vma)
        addiu   $t1, $t1, %lo(__kernel_vma)     /* destination, in RAM */
        lui     $t2, %hi(__kernel_vma_end)
        addiu   $t2, $t2, %lo(__kernel_vma_end)
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4                 /* load delay: does not read $t3 */
        sw      $t3, 0($t1)
        addiu   $t1, $t1, 4
        bne     $t1, $t2, 1b
        nop

        /* 3. Zero the kernel BSS (word aligned at both ends; may be empty). */
        lui     $t0, %hi(__kbss_start)
        addiu   $t0, $t0, %lo(__kbss_start)
        lui     $t1, %hi(__kbss_end)
        addiu   $t1, $t1, %lo(__kbss_end)
2:      beq     $t0, $t1, 3f
        nop
        sw      $zero, 0($t0)
        b       2b
        addiu   $t0, $t0, 4                 /* delay slot */

        /* 4. Kernel stack (with the 16-byte argument area of a caller), then C. */
3:      lui     $sp, %hi(__kstack_top - 16)
        addiu   $sp, $sp, %lo(__kstack_top - 16)
        lui     $t9, %hi(kernel_boot)
        addiu   $t9, $t9, %lo(kernel_boot)
        jalr    $t9                         /* a jalr: RAM is out of reach of a J from ROM */
        nop
4:      b       4b                          /* kernel_boot does not return */
        nop

/* rom_panic: an exception while BEV was set. Prints the message and stops the
 * run with TB_EXIT_EXCEPTION, then spins. */
        .globl  rom_panic
rom_panic:
        lui     $t0, %hi(s_boot_panic_msg)
        addiu   $t0, $t0, %lo(s_boot_panic_msg)
        lui     $t2, %hi(IO_BASE)
5:      lbu     $t1, 0($t0)
        addiu   $t0, $t0, 1                 /* load delay: does not read $t1 */
        beq     $t1, $zero, 6f
        nop
        b       5b
        sb      $t1, (TB_TTY - IO_BASE)($t2)    /* delay slot: one character */
6:      addiu   $t1, $zero, TB_EXIT_EXCEPTION
        sw      $t1, (TB_MAILBOX - IO_BASE)($t2)
7:      b       7b
        nop

        .section .rom.rodata, "a", @progbits
        .align  2
s_boot_panic_msg:
        .asciz  "testbios: exception during boot (BEV set)\n"
