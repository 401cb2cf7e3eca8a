/*
 * kernel.c - the test BIOS kernel: boot and EXE hand-off, exception dispatch
 * (interrupt chains, system calls, errors), threads and the custom exit.
 *
 * Boot (kernel_boot, called from ROM with BEV still set and interrupts off):
 * the vectors and tables are already in place (they are part of the copied
 * image), so it only clears BEV and enters the side-loaded executable:
 *   - the harness wrote the 2048-byte PS-X EXE header to 0x8000F800 and the
 *     payload to its load address before reset; nothing before this point
 *     touched either;
 *   - no "PS-X EXE" magic there: boot from the disc when the drive has one
 *     (cdboot.c: SYSTEM.CNF's BOOT file, header read to 0x8000F800 and the
 *     payload to its load address, then on as below); without a disc print
 *     "testbios: no executable" and stop the run with exit code
 *     TB_EXIT_NO_EXE (1);
 *   - a header whose entry point or BSS lies outside user RAM
 *     [0x80010000, 0x80200000) is refused the same way (zeroing a BSS over
 *     the kernel would only crash later);
 *   - otherwise zero the BSS, clear the magic word (a second reset does not
 *     boot the same program again), and enter pc0 with $gp = gp0, $sp = $fp =
 *     stack base + offset (0x801FFF00 when the base is 0), $ra = exe_returned
 *     (its $v0 becomes the exit code), SR = 0x401 and I_MASK = 0: interrupts
 *     are enabled at the CPU, and the program (or a kernel call such as
 *     StartPad) decides which lines to unmask.
 *
 * Exceptions (kernel_exception, called from exc_handler with the save area):
 *   - interrupt (Cause code 0): I_STAT & I_MASK is sampled once; the
 *     SysEnqIntRP chains run, priority 0 first, newest element first within a
 *     priority; then the kernel's own step (events_irq_step): vblank and root
 *     counter events, the pad read, acknowledging those lines. Software
 *     interrupts (Cause bits 8-9) are cleared last, after the chains could see
 *     them. With a custom exit set (SetCustomExitFromException), the handler
 *     then leaves through it instead of returning.
 *   - SYSCALL (code 8): $a0 = 1 EnterCriticalSection, 2 ExitCriticalSection,
 *     3 ChangeThreadSubFunction ($a1 = TCB); any other number does nothing.
 *     EPC advances past the SYSCALL (a SYSCALL in a branch delay slot is not
 *     supported). Made from inside an exception level (an event callback, a
 *     SysEnqIntRP function, code after a custom exit), ExitCriticalSection
 *     does not enable interrupts: they come back when the exception ends.
 *     Otherwise a callback that brackets its work with Enter/Exit would take
 *     the still unacknowledged interrupt again inside the handler, without
 *     end. (EnterCriticalSection there returns 0: interrupts are off.)
 *   - anything else: "testbios: unhandled exception ..." and the run stops
 *     with TB_EXIT_EXCEPTION (2).
 * The kernel runs with interrupts off throughout and is not reentrant except
 * for a SYSCALL made from inside an exception level (see kernel_entry.S).
 */
#include "kernel.h"

/* The structures are the layouts kernel_entry.S and the runtime use. */
_Static_assert(sizeof(Tcb) == TCB_SIZE, "TCB size");
_Static_assert(__builtin_offsetof(Tcb, r) == TCB_REG(0), "TCB registers");
_Static_assert(__builtin_offsetof(Tcb, epc) == TCB_EPC, "TCB EPC");
_Static_assert(__builtin_offsetof(Tcb, hi) == TCB_HI && __builtin_offsetof(Tcb, lo) == TCB_LO, "TCB HI/LO");
_Static_assert(__builtin_offsetof(Tcb, sr) == TCB_SR && __builtin_offsetof(Tcb, cause) == TCB_CAUSE, "TCB SR/Cause");
_Static_assert(__builtin_offsetof(Tcb, prev) == TCB_PREV_FRAME, "TCB frame link");
_Static_assert(sizeof(EvCB) == EVCB_SIZE, "event block size");
_Static_assert(sizeof(IntChain) == 8 && sizeof(JmpBuf) == 48, "chain head, jump buffer");

/* ---- Kernel tables (pointed at from 0x100-0x124) ------------------------- */

/* TCB 0 is the boot thread, in use from the start; the others are free. */
Tcb g_tcbs[TCB_COUNT] = {
    [0] = { .status = TCB_IN_USE },
    [1] = { .status = TCB_FREE },
    [2] = { .status = TCB_FREE },
    [3] = { .status = TCB_FREE },
};
ProcessBlock g_process_block = { &g_tcbs[0] };
IntChain g_int_chains[INT_PRIORITIES];

u32 g_exc_depth;
Tcb *g_exc_frame;

static JmpBuf *s_custom_exit;      /* SetCustomExitFromException; 0 = return normally */

static const char *const s_exc_names[16] = {
    "Int", "Mod", "TLBL", "TLBS", "AdEL", "AdES", "IBE", "DBE",
    "Syscall", "Bp", "RI", "CpU", "Ov", "?", "?", "?",
};

/* ---- Boot ------------------------------------------------------------------ */

int user_ram_range(u32 addr, u32 size)
{
    u32 phys = addr & 0x1FFFFFFF;
    u32 lo = USER_RAM & 0x1FFFFFFF;
    return phys >= lo && phys <= RAM_SIZE && size <= RAM_SIZE - phys;
}

static void boot_fail(const char *why) __attribute__((noreturn));
static void boot_fail(const char *why)
{
    printf("testbios: %s\n", why);
    kernel_halt(TB_EXIT_NO_EXE);
}

void kernel_boot(void)
{
    volatile u32 *hdr = (volatile u32 *)EXE_HEADER;
    u32 pc0, gp0, bss, bss_size, stack_base, stack_offset, sp;

    /* The RAM vectors exist (copied with the kernel): leave the ROM ones. */
    cop0_set_sr(0);

    /* No side-loaded program: boot the disc in the drive, if there is one
     * (disc_boot leaves the header here and the payload in place). */
    if ((hdr[0] != EXE_MAGIC_LO || hdr[1] != EXE_MAGIC_HI) && !disc_boot())
        boot_fail("no executable");

    pc0 = hdr[EXE_PC0 / 4];
    gp0 = hdr[EXE_GP0 / 4];
    bss = hdr[EXE_BSS_ADDR / 4];
    bss_size = hdr[EXE_BSS_SIZE / 4];
    stack_base = hdr[EXE_STACK_BASE / 4];
    stack_offset = hdr[EXE_STACK_OFFSET / 4];

    if ((pc0 & 3) != 0 || !user_ram_range(pc0, 4))
        boot_fail("bad executable header (entry point)");
    if (bss_size != 0 && !user_ram_range(bss, bss_size))
        boot_fail("bad executable header (BSS)");

    if (bss_size != 0)
        memset((void *)((bss & 0x1FFFFFFF) | 0x80000000), 0, bss_size);
    hdr[0] = 0;

    sp = stack_base != 0 ? stack_base + stack_offset : DEFAULT_EXE_STACK;
    IO32(I_MASK) = 0;
    IO32(I_STAT) = 0;
    boot_enter_exe(pc0, gp0, sp);
}

/* A0:06h exit (code): end the run with that exit code. */
void k_exit(u32 code)
{
    kernel_halt(code);
}

/* A0:44h FlushCache: nothing to do. The kernel never runs code it wrote
 * through the cache, and the programs it boots were placed by the harness. */
void FlushCache(void)
{
}

/* Every unlisted number of the three tables. */
u32 kernel_unimplemented(u32 table, u32 number, u32 caller)
{
    printf("testbios: unimplemented %02X:%02Xh (ra %08X)\n", table, number, caller);
    return 0;
}

/* Listed calls the kernel accepts and ignores (the work is built in). */
u32 k_nop_call(void)
{
    return 0;
}

/* ---- Interrupts --------------------------------------------------------------- */

static void irq_dispatch(void)
{
    u32 pending = IO32(I_STAT) & IO32(I_MASK) & 0x7FF;
    u32 prio;

    for (prio = 0; prio < INT_PRIORITIES; ++prio) {
        IntRP *node = g_int_chains[prio].head;
        while (node != 0) {
            IntRP *next = node->next;   /* read first: an element may dequeue itself */
            if (node->first != 0) {
                u32 verdict = node->first();
                if (verdict != 0 && node->second != 0)
                    node->second(verdict);
            }
            node = next;
        }
    }
    events_irq_step(pending);
    cop0_clear_sw_irq();
}

/* C0:02h SysEnqIntRP (priority, element): add at the head of that chain. */
u32 SysEnqIntRP(u32 priority, IntRP *node)
{
    if (priority >= INT_PRIORITIES || node == 0)
        return 0;
    node->next = g_int_chains[priority].head;
    g_int_chains[priority].head = node;
    return 1;
}

/* C0:03h SysDeqIntRP (priority, element): unlink it; 1 when it was there. */
u32 SysDeqIntRP(u32 priority, IntRP *node)
{
    IntRP **link;

    if (priority >= INT_PRIORITIES)
        return 0;
    for (link = &g_int_chains[priority].head; *link != 0; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            return 1;
        }
    }
    return 0;
}

/* B0:18h SetDefaultExitFromException: interrupts return to the interrupted code. */
void SetDefaultExitFromException(void)
{
    s_custom_exit = 0;
}

/* B0:19h SetCustomExitFromException (buf): after the interrupt chains, leave
 * through buf (a JmpBuf) with $v0 = 1, still inside the exception; that code
 * ends the exception with ReturnFromException (B0:17h). */
void SetCustomExitFromException(JmpBuf *buf)
{
    s_custom_exit = buf;
}

/* ---- Threads ---------------------------------------------------------------------- */

static Tcb *tcb_from_handle(u32 handle)
{
    u32 i = handle & 0xFFFF;
    return i < TCB_COUNT ? &g_tcbs[i] : 0;
}

/* B0:0Eh OpenThread (pc, sp, gp): a free TCB set up to start at pc with
 * interrupts enabled; returns its handle 0xFF000000 | index, or 0xFFFFFFFF. */
u32 OpenThread(u32 pc, u32 sp, u32 gp)
{
    u32 i;

    for (i = 0; i < TCB_COUNT; ++i) {
        Tcb *t = &g_tcbs[i];
        if (t->status != TCB_FREE)
            continue;
        memset(t, 0, sizeof *t);
        t->status = TCB_IN_USE;
        t->epc = pc;
        t->r[28] = gp;
        t->r[29] = sp;
        t->r[30] = sp;
        t->sr = SR_IM2 | SR_IEP;        /* RFE makes it 0x401 */
        return TH_DESC | i;
    }
    return 0xFFFFFFFF;
}

/* B0:0Fh CloseThread (handle): free the TCB; 1, or 0 for a bad handle. */
u32 CloseThread(u32 handle)
{
    Tcb *t = tcb_from_handle(handle);

    if (t == 0)
        return 0;
    t->status = TCB_FREE;
    return 1;
}

/* B0:10h ChangeThread (handle): switch to that thread through SYSCALL 3; the
 * caller continues here, with 1, when something switches back to it. */
u32 ChangeThread(u32 handle)
{
    Tcb *t = tcb_from_handle(handle);

    if (t == 0 || t->status != TCB_IN_USE)
        return 0;
    return kernel_syscall(3, (u32)t);
}

static void syscall_change_thread(Tcb *frame, u32 target)
{
    u32 base = (u32)&g_tcbs[0];
    u32 off = target - base;
    Tcb *t = (Tcb *)target;

    frame->r[2] = 0;
    /* Only the outermost level saved into a TCB; from a nested level (an
     * interrupt callback) there is no thread context to switch. */
    if (g_exc_depth != 1 || off >= sizeof g_tcbs || off % TCB_SIZE != 0 || t->status != TCB_IN_USE)
        return;
    frame->r[2] = 1;                    /* what the caller sees when resumed */
    g_process_block.current = t;        /* exc_leave restores from the new TCB */
}

/* ---- Exceptions ---------------------------------------------------------------------- */

static void unhandled_exception(const Tcb *frame, u32 code) __attribute__((noreturn));
static void unhandled_exception(const Tcb *frame, u32 code)
{
    printf("testbios: unhandled exception %u (%s) at EPC %08X, Cause %08X, BadVaddr %08X, SR %08X\n",
           code, s_exc_names[code & 15], frame->epc, frame->cause, cop0_get_badvaddr(), frame->sr);
    kernel_halt(TB_EXIT_EXCEPTION);
}

void kernel_exception(Tcb *frame)
{
    u32 code = (frame->cause >> 2) & 0x1F;

    if (code == 0) {
        irq_dispatch();
        if (s_custom_exit != 0)
            kernel_custom_exit(s_custom_exit);
        return;
    }
    if (code != 8)
        unhandled_exception(frame, code);

    switch (frame->r[4]) {
    case 1: /* EnterCriticalSection: $v0 = whether interrupts were enabled */
        frame->r[2] = (frame->sr & SR_IEP) != 0;
        frame->sr &= ~SR_IEP;
        break;
    case 2: /* ExitCriticalSection, except inside an exception level (see above) */
        if (g_exc_depth == 1)
            frame->sr |= SR_IEP | SR_IM2;
        break;
    case 3: /* ChangeThreadSubFunction ($a1 = TCB) */
        syscall_change_thread(frame, frame->r[5]);
        break;
    default:
        break;
    }
    frame->epc += 4;
}
