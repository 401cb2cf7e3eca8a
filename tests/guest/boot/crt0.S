/*
 * crt0.S - startup of the boot guest program, entered by the test BIOS.
 *
 * Sets sp and gp, zero-fills the BSS, calls main and stores its result to the
 * harness mailbox (exit code = result & 0xFF), then spins. Also holds the
 * small assembly helpers main needs: kernel calls through the A0/C0 vectors,
 * the COP0 accessors and a SYSCALL.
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
        sw      $v0, 0x2080($t0)            /* mailbox: ends the run */
3:      b       3b
        nop

        .text
/* u32 bios_a0(u32 fn, u32 a0, u32 a1): A0:fn (a0, a1) */
        .globl  bios_a0
bios_a0:
        move    $t1, $a0
        move    $a0, $a1
        j       0xA0
        move    $a1, $a2

/* u32 bios_c0(u32 fn, u32 a0, u32 a1): C0:fn (a0, a1) */
        .globl  bios_c0
bios_c0:
        move    $t1, $a0
        move    $a0, $a1
        j       0xC0
        move    $a1, $a2

/* u32 do_syscall(u32 number): SYSCALL with $a0 = number; returns $v0 */
        .globl  do_syscall
        .globl  do_syscall_site
do_syscall:
do_syscall_site:
        syscall
        nop
        jr      $ra
        nop

        .globl  cop0_sr
cop0_sr:
        mfc0    $v0, $12
        jr      $ra
        nop

        .globl  cop0_cause
cop0_cause:
        mfc0    $v0, $13
        jr      $ra
        nop

        .globl  set_cop0_sr
set_cop0_sr:
        mtc0    $a0, $12
        jr      $ra
        nop

/* Raises software interrupt 0: Cause bit 8; taken before the next instruction when enabled. */
        .globl  raise_soft_irq
raise_soft_irq:
        li      $t0, 0x100
        mtc0    $t0, $13
        nop
        jr      $ra
        nop
