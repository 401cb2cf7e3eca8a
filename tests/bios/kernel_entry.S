/*
 * kernel_entry.S - the kernel's assembly: the low-RAM vectors, the table of
 * tables at 0x100, exception entry and exit, the A0/B0/C0 call dispatch and a
 * few register-level helpers that C cannot express.
 *
 * All of it is copied with the rest of the kernel image to low RAM (see
 * rom.ld), where it runs with the same load delay as ROM code: every load and
 * every MFC0 below is followed by an instruction that does not read the loaded
 * register (the unit test checks this over the whole image).
 *
 * Vectors (each exactly four instructions; the linker places them):
 *   0x80000080  exception:  lui k0,hi(exc_handler); addiu k0,k0,lo; jr k0; nop
 *   0x800000A0  A0 calls:   lui t0,hi(a0_dispatch); addiu t0,t0,lo; jr t0; nop
 *   0x800000B0  B0 calls    (the same with b0_dispatch)
 *   0x800000C0  C0 calls    (the same with c0_dispatch)
 * The runtime reads the exception vector's LUI/ADDIU pair to find the handler
 * and enters it with $k0 already holding the handler's address, so the handler
 * depends on nothing the vector did and on no register but $k0.
 *
 * Calling convention of the A0/B0/C0 vectors (as on the console): the caller
 * puts the function number in $t1 and jumps to 0xA0, 0xB0 or 0xC0 (usually
 * "addiu t2,zero,0xB0; jr t2; addiu t1,zero,N" with the return address in
 * $ra), arguments and result per the o32 ABI. The vector and the dispatcher
 * clobber $t0 and $t2 only, then jump to the table entry, which returns
 * straight to the caller's $ra. A number beyond the table, or an entry nobody
 * implemented, reaches kernel_unimplemented, which prints a line and returns 0.
 */
#include "testbios.h"

        .set    noreorder

/* ---- Vectors -------------------------------------------------------------- */
        .section .kvec.exception, "ax", @progbits
        lui     $k0, %hi(exc_handler)
        addiu   $k0, $k0, %lo(exc_handler)
        jr      $k0
        nop

        .section .kvec.a0, "ax", @progbits
        lui     $t0, %hi(a0_dispatch)
        addiu   $t0, $t0, %lo(a0_dispatch)
        jr      $t0
        nop

        .section .kvec.b0, "ax", @progbits
        lui     $t0, %hi(b0_dispatch)
        addiu   $t0, $t0, %lo(b0_dispatch)
        jr      $t0
        nop

        .section .kvec.c0, "ax", @progbits
        lui     $t0, %hi(c0_dispatch)
        addiu   $t0, $t0, %lo(c0_dispatch)
        jr      $t0
        nop

/* ---- 0x80000100: the table of tables --------------------------------------
 * Pairs of (address, size in bytes) at the places the console's kernel keeps
 * them; the runtime reads 0x108, 0x110/0x114 and 0x120/0x124. Entries for
 * what this kernel does not have (files, devices) are zero. */
        .section .ktables, "a", @progbits
        .word   g_int_chains, INT_PRIORITIES * 8    /* 0x100 interrupt chains */
        .word   g_process_block, 4                  /* 0x108 process block */
        .word   g_tcbs, TCB_COUNT * TCB_SIZE        /* 0x110 threads */
        .word   0, 0                                /* 0x118 */
        .word   g_evcbs, EVCB_COUNT * EVCB_SIZE     /* 0x120 events */
        .word   0, 0                                /* 0x128 */
        .word   0, 0                                /* 0x130 file control blocks: none */
        .word   0, 0                                /* 0x138 */
        .word   0, 0                                /* 0x140 device control blocks: none */
        .word   0, 0                                /* 0x148 */
        .word   0, 0                                /* 0x150 */
        .word   0, 0                                /* 0x158 */

        .text

/* ---- Exception entry ---------------------------------------------------------
 * exc_handler: every exception (interrupt, SYSCALL, errors) with BEV clear.
 *
 * 1. Choose the save area. At the outermost level (g_exc_depth == 0) it is the
 *    current TCB (the process block's first word), as the console's kernel does
 *    and the runtime's thread switch expects. Nested exceptions (a SYSCALL made
 *    by an interrupt callback, or by code running after a custom exit) save to
 *    a TCB-shaped frame just below the interrupted $sp, so the outer context in
 *    the TCB stays intact.
 * 2. Save $1-$25, $27-$31, HI, LO, SR, Cause and EPC into it, using only $k0.
 *    ($k1 is saved and restored like any other register: programs rely on it.)
 * 3. Count the level, link the save area to the enclosing level's, switch to
 *    the kernel stack (outermost level) or stay below the frame (nested), and
 *    call kernel_exception (frame) in C. It may not return: a custom exit from
 *    an interrupt jumps elsewhere with the level still counted, and that code
 *    leaves through ReturnFromException later.
 * 4. Leave through exc_leave.
 */
        .globl  exc_handler
        .type   exc_handler, @function
exc_handler:
        .set    noat
        lui     $k0, %hi(g_exc_depth)
        lw      $k0, %lo(g_exc_depth)($k0)
        nop                                 /* load delay */
        bne     $k0, $zero, 1f
        nop
        lui     $k0, %hi(g_process_block)
        lw      $k0, %lo(g_process_block)($k0)  /* the current TCB */
        b       2f
        nop
1:      addiu   $k0, $sp, -TCB_SIZE         /* nested: a frame below $sp */
2:      sw      $1, TCB_REG(1)($k0)
        sw      $2, TCB_REG(2)($k0)
        sw      $3, TCB_REG(3)($k0)
        sw      $4, TCB_REG(4)($k0)
        sw      $5, TCB_REG(5)($k0)
        sw      $6, TCB_REG(6)($k0)
        sw      $7, TCB_REG(7)($k0)
        sw      $8, TCB_REG(8)($k0)
        sw      $9, TCB_REG(9)($k0)
        sw      $10, TCB_REG(10)($k0)
        sw      $11, TCB_REG(11)($k0)
        sw      $12, TCB_REG(12)($k0)
        sw      $13, TCB_REG(13)($k0)
        sw      $14, TCB_REG(14)($k0)
        sw      $15, TCB_REG(15)($k0)
        sw      $16, TCB_REG(16)($k0)
        sw      $17, TCB_REG(17)($k0)
        sw      $18, TCB_REG(18)($k0)
        sw      $19, TCB_REG(19)($k0)
        sw      $20, TCB_REG(20)($k0)
        sw      $21, TCB_REG(21)($k0)
        sw      $22, TCB_REG(22)($k0)
        sw      $23, TCB_REG(23)($k0)
        sw      $24, TCB_REG(24)($k0)
        sw      $25, TCB_REG(25)($k0)
        sw      $27, TCB_REG(27)($k0)
        sw      $28, TCB_REG(28)($k0)
        sw      $29, TCB_REG(29)($k0)
        sw      $30, TCB_REG(30)($k0)
        sw      $31, TCB_REG(31)($k0)
        .set    at
        mfhi    $t0
        sw      $t0, TCB_HI($k0)
        mflo    $t0
        sw      $t0, TCB_LO($k0)
        mfc0    $t0, $12                    /* SR, interrupt bits already pushed */
        nop                                 /* MFC0 delay */
        sw      $t0, TCB_SR($k0)
        mfc0    $t0, $13                    /* Cause */
        nop
        sw      $t0, TCB_CAUSE($k0)
        mfc0    $t0, $14                    /* EPC */
        nop
        sw      $t0, TCB_EPC($k0)

        move    $s0, $k0                    /* the frame, kept across the C call */
        lui     $t0, %hi(g_exc_depth)
        lw      $t1, %lo(g_exc_depth)($t0)
        nop
        addiu   $t2, $t1, 1
        sw      $t2, %lo(g_exc_depth)($t0)
        bne     $t1, $zero, 3f              /* nested: keep the stack below the frame */
        addiu   $sp, $s0, -16               /* delay slot: the nested stack */
        lui     $sp, %hi(__kstack_top - 16) /* outermost: the kernel stack */
        addiu   $sp, $sp, %lo(__kstack_top - 16)
3:      lui     $t0, %hi(g_exc_frame)
        lw      $t1, %lo(g_exc_frame)($t0)
        nop
        sw      $t1, TCB_PREV_FRAME($s0)
        sw      $s0, %lo(g_exc_frame)($t0)
        jal     kernel_exception
        move    $a0, $s0                    /* delay slot: the argument */
        /* fall through into exc_leave */
        .size   exc_handler, . - exc_handler

/* ---- Exception exit ------------------------------------------------------------
 * exc_leave, also B0:17h ReturnFromException: leave the innermost exception
 * level. Unlinks its frame and uncounts the level, then restores every saved
 * register from: the current TCB when this was the outermost level (a
 * ChangeThread may have made another TCB current), else the nested frame.
 * SR is written back with IEc clear (so nothing is taken before the RFE), and
 * "jr k0 ; rfe" resumes at the saved EPC with the interrupt bits popped.
 * Called outside any exception it does nothing and returns 0.
 */
        .globl  exc_leave
        .globl  ReturnFromException
        .type   exc_leave, @function
exc_leave:
ReturnFromException:
        lui     $t0, %hi(g_exc_depth)
        lw      $t2, %lo(g_exc_depth)($t0)
        nop
        bne     $t2, $zero, 1f
        addiu   $t2, $t2, -1                /* delay slot */
        jr      $ra                         /* not in an exception */
        move    $v0, $zero
1:      sw      $t2, %lo(g_exc_depth)($t0)
        lui     $t0, %hi(g_exc_frame)
        lw      $t1, %lo(g_exc_frame)($t0)  /* the frame being left */
        nop
        lw      $t3, TCB_PREV_FRAME($t1)
        nop
        sw      $t3, %lo(g_exc_frame)($t0)
        bne     $t2, $zero, 2f              /* still nested: restore that frame */
        move    $k0, $t1                    /* delay slot */
        lui     $k0, %hi(g_process_block)
        lw      $k0, %lo(g_process_block)($k0)  /* outermost: the current TCB */
        nop
2:      lw      $t0, TCB_SR($k0)
        addiu   $t1, $zero, -2              /* ~SR_IEC */
        and     $t0, $t0, $t1
        mtc0    $t0, $12
        lw      $t0, TCB_HI($k0)
        nop
        mthi    $t0
        lw      $t0, TCB_LO($k0)
        nop
        mtlo    $t0
        .set    noat
        lw      $1, TCB_REG(1)($k0)
        lw      $2, TCB_REG(2)($k0)
        lw      $3, TCB_REG(3)($k0)
        lw      $4, TCB_REG(4)($k0)
        lw      $5, TCB_REG(5)($k0)
        lw      $6, TCB_REG(6)($k0)
        lw      $7, TCB_REG(7)($k0)
        lw      $8, TCB_REG(8)($k0)
        lw      $9, TCB_REG(9)($k0)
        lw      $10, TCB_REG(10)($k0)
        lw      $11, TCB_REG(11)($k0)
        lw      $12, TCB_REG(12)($k0)
        lw      $13, TCB_REG(13)($k0)
        lw      $14, TCB_REG(14)($k0)
        lw      $15, TCB_REG(15)($k0)
        lw      $16, TCB_REG(16)($k0)
        lw      $17, TCB_REG(17)($k0)
        lw      $18, TCB_REG(18)($k0)
        lw      $19, TCB_REG(19)($k0)
        lw      $20, TCB_REG(20)($k0)
        lw      $21, TCB_REG(21)($k0)
        lw      $22, TCB_REG(22)($k0)
        lw      $23, TCB_REG(23)($k0)
        lw      $24, TCB_REG(24)($k0)
        lw      $25, TCB_REG(25)($k0)
        lw      $27, TCB_REG(27)($k0)
        lw      $28, TCB_REG(28)($k0)
        lw      $29, TCB_REG(29)($k0)
        lw      $30, TCB_REG(30)($k0)
        lw      $31, TCB_REG(31)($k0)
        lw      $k0, TCB_EPC($k0)
        nop                                 /* load delay */
        jr      $k0
        rfe                                 /* delay slot: pop the interrupt bits */
        .set    at
        .size   exc_leave, . - exc_leave

/* ---- A0/B0/C0 dispatch ---------------------------------------------------------
 * $t1 = function number. In range: jump to the table entry. Out of range: the
 * table's "unimplemented" stub. Clobbers $t0 and $t2; $t1 is kept so that the
 * stub can name the function. */
        .macro  DISPATCH name, table, count, unimpl
        .globl  \name
        .type   \name, @function
\name:
        sltiu   $t0, $t1, \count
        beq     $t0, $zero, \unimpl
        sll     $t0, $t1, 2                 /* delay slot: harmless if taken */
        lui     $t2, %hi(\table)
        addu    $t2, $t2, $t0
        lw      $t2, %lo(\table)($t2)
        nop                                 /* load delay */
        jr      $t2
        nop
        .size   \name, . - \name
        .endm

        DISPATCH a0_dispatch, g_a0_table, A0_COUNT, a0_unimpl
        DISPATCH b0_dispatch, g_b0_table, B0_COUNT, b0_unimpl
        DISPATCH c0_dispatch, g_c0_table, C0_COUNT, c0_unimpl

/* The unimplemented stubs: kernel_unimplemented (table, number, caller) returns
 * 0 straight to the caller ($ra is untouched). */
        .macro  UNIMPL name, table
        .globl  \name
        .type   \name, @function
\name:
        addiu   $a0, $zero, \table
        move    $a1, $t1
        j       kernel_unimplemented
        move    $a2, $ra                    /* delay slot */
        .size   \name, . - \name
        .endm

        UNIMPL  a0_unimpl, 0xA0
        UNIMPL  b0_unimpl, 0xB0
        UNIMPL  c0_unimpl, 0xC0

/* ---- A0:13h setjmp (buf), A0:14h longjmp (buf, value) ------------------------
 * JmpBuf: ra, sp, fp, s0..s7, gp. setjmp returns 0; longjmp makes it return
 * value (as the console's kernel does, 0 stays 0). */
        .globl  setjmp
        .type   setjmp, @function
setjmp:
        sw      $ra, 0($a0)
        sw      $sp, 4($a0)
        sw      $fp, 8($a0)
        sw      $s0, 12($a0)
        sw      $s1, 16($a0)
        sw      $s2, 20($a0)
        sw      $s3, 24($a0)
        sw      $s4, 28($a0)
        sw      $s5, 32($a0)
        sw      $s6, 36($a0)
        sw      $s7, 40($a0)
        sw      $gp, 44($a0)
        jr      $ra
        move    $v0, $zero
        .size   setjmp, . - setjmp

        .globl  longjmp
        .type   longjmp, @function
longjmp:
        lw      $ra, 0($a0)
        lw      $sp, 4($a0)
        lw      $fp, 8($a0)
        lw      $s0, 12($a0)
        lw      $s1, 16($a0)
        lw      $s2, 20($a0)
        lw      $s3, 24($a0)
        lw      $s4, 28($a0)
        lw      $s5, 32($a0)
        lw      $s6, 36($a0)
        lw      $s7, 40($a0)
        lw      $gp, 44($a0)
        jr      $ra
        move    $v0, $a1                    /* delay slot: the value */
        .size   longjmp, . - longjmp

/* ---- Boot hand-off -------------------------------------------------------------
 * boot_enter_exe (pc, gp, sp): enter a loaded executable. Sets $gp, $sp and $fp,
 * $ra = exe_returned, $a0-$a3 = $v0 = $v1 = 0, then SR = SR_GAME (0x401:
 * interrupts enabled, hardware line IM2 on; I_MASK is 0, so nothing fires
 * until the program enables a line) and jumps to pc. Does not return. */
        .globl  boot_enter_exe
        .type   boot_enter_exe, @function
boot_enter_exe:
        move    $t0, $a0
        move    $gp, $a1
        move    $sp, $a2
        move    $fp, $a2
        lui     $ra, %hi(exe_returned)
        addiu   $ra, $ra, %lo(exe_returned)
        move    $a0, $zero
        move    $a1, $zero
        move    $a2, $zero
        move    $a3, $zero
        move    $v0, $zero
        move    $v1, $zero
        addiu   $t1, $zero, SR_GAME
        mtc0    $t1, $12
        jr      $t0
        move    $t1, $zero                  /* delay slot */
        .size   boot_enter_exe, . - boot_enter_exe

/* exe_returned: where an executable's main entry returns to. Stores $v0 to the
 * mailbox, which ends the run with exit code $v0 & 0xFF, then spins. */
        .globl  exe_returned
        .type   exe_returned, @function
exe_returned:
        lui     $t0, %hi(IO_BASE)
        sw      $v0, (TB_MAILBOX - IO_BASE)($t0)
1:      b       1b
        nop
        .size   exe_returned, . - exe_returned

/* kernel_halt (code): store code to the mailbox and spin; A0:06h exit. */
        .globl  kernel_halt
        .type   kernel_halt, @function
kernel_halt:
        lui     $t0, %hi(IO_BASE)
        sw      $a0, (TB_MAILBOX - IO_BASE)($t0)
1:      b       1b
        nop
        .size   kernel_halt, . - kernel_halt

/* kernel_custom_exit (buf): leave an interrupt through a custom exit: load the
 * JmpBuf's registers and return 1 to its $ra, still inside the exception (the
 * level stays counted and interrupts stay off until ReturnFromException). */
        .globl  kernel_custom_exit
        .type   kernel_custom_exit, @function
kernel_custom_exit:
        j       longjmp
        addiu   $a1, $zero, 1
        .size   kernel_custom_exit, . - kernel_custom_exit

/* kernel_syscall (a0, a1): SYSCALL with those arguments; returns $v0. */
        .globl  kernel_syscall
        .type   kernel_syscall, @function
kernel_syscall:
        syscall
        jr      $ra
        nop
        .size   kernel_syscall, . - kernel_syscall

/* ---- COP0 access ---------------------------------------------------------------- */
        .globl  cop0_get_sr
cop0_get_sr:
        mfc0    $v0, $12
        jr      $ra
        nop                                 /* MFC0 delay: $v0 is ready at the caller */

        .globl  cop0_set_sr
cop0_set_sr:
        mtc0    $a0, $12
        jr      $ra
        nop

        .globl  cop0_get_badvaddr
cop0_get_badvaddr:
        mfc0    $v0, $8
        jr      $ra
        nop

/* cop0_clear_sw_irq: clear the two software interrupt bits of Cause (the only
 * bits of Cause a store changes), so an acknowledged software interrupt does
 * not fire again. */
        .globl  cop0_clear_sw_irq
cop0_clear_sw_irq:
        mtc0    $zero, $13
        jr      $ra
        nop
