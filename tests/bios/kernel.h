/*
 * kernel.h - declarations shared by the test BIOS kernel's C files.
 *
 * The kernel is freestanding C (no C library): the string and memory functions
 * it offers through the A0 table are its own (libc.c) and carry the standard
 * names so that the compiler's own calls (structure copies) resolve to them.
 * Every function listed here that is also a kernel call is named in the call
 * tables (tables.c), with its number.
 */
#ifndef TESTBIOS_KERNEL_H
#define TESTBIOS_KERNEL_H

#include "testbios.h"

#include <stdarg.h>

#define IO8(a)  (*(volatile u8 *)(a))
#define IO16(a) (*(volatile u16 *)(a))
#define IO32(a) (*(volatile u32 *)(a))

/* ---- kernel_entry.S ------------------------------------------------------ */
extern u32 g_exc_depth;              /* exception levels entered and not left */
extern Tcb *g_exc_frame;             /* save area of the innermost level */
void exc_handler(void);
void exe_returned(void);
void ReturnFromException(void);
void a0_unimpl(void);
void b0_unimpl(void);
void c0_unimpl(void);
int setjmp(JmpBuf *buf);
void longjmp(JmpBuf *buf, int value) __attribute__((noreturn));
void boot_enter_exe(u32 pc, u32 gp, u32 sp) __attribute__((noreturn));
void kernel_halt(u32 code) __attribute__((noreturn));
void kernel_custom_exit(JmpBuf *buf) __attribute__((noreturn));
u32 kernel_syscall(u32 a0, u32 a1);
u32 cop0_get_sr(void);
void cop0_set_sr(u32 sr);
u32 cop0_get_badvaddr(void);
void cop0_clear_sw_irq(void);

/* ---- kernel.c: boot, exceptions, threads, interrupt chains ---------------- */
extern ProcessBlock g_process_block;
extern Tcb g_tcbs[TCB_COUNT];
extern IntChain g_int_chains[INT_PRIORITIES];
void kernel_boot(void) __attribute__((noreturn));
/* 1 when [addr, addr + size) lies in user RAM (any segment's address). */
int user_ram_range(u32 addr, u32 size);
void kernel_exception(Tcb *frame);
u32 kernel_unimplemented(u32 table, u32 number, u32 caller);
void k_exit(u32 code) __attribute__((noreturn));
void FlushCache(void);
u32 OpenThread(u32 pc, u32 sp, u32 gp);
u32 CloseThread(u32 handle);
u32 ChangeThread(u32 handle);
void SetDefaultExitFromException(void);
void SetCustomExitFromException(JmpBuf *buf);
u32 SysEnqIntRP(u32 priority, IntRP *node);
u32 SysDeqIntRP(u32 priority, IntRP *node);
u32 k_nop_call(void);
void *GetB0Table(void);
void *GetC0Table(void);

/* ---- cdboot.c: booting the disc in the drive ------------------------------ */
/* 0 when the drive has no disc; otherwise loads SYSTEM.CNF's boot executable
 * (header at EXE_HEADER, payload at its load address) and returns 1, or ends
 * the run with TB_EXIT_NO_EXE when the disc cannot be booted. */
int disc_boot(void);

/* ---- events.c: event blocks and root counters ---------------------------- */
extern EvCB g_evcbs[EVCB_COUNT];
u32 DeliverEvent(u32 ev_class, u32 spec);
u32 OpenEvent(u32 ev_class, u32 spec, u32 mode, u32 handler);
u32 CloseEvent(u32 event);
u32 WaitEvent(u32 event);
u32 TestEvent(u32 event);
u32 EnableEvent(u32 event);
u32 DisableEvent(u32 event);
u32 UnDeliverEvent(u32 ev_class, u32 spec);
u32 SetRCnt(u32 spec, u32 target, u32 mode);
u32 GetRCnt(u32 spec);
u32 StartRCnt(u32 spec);
u32 StopRCnt(u32 spec);
u32 ResetRCnt(u32 spec);
u32 ChangeClearRCnt(u32 counter, u32 flag);
/* The kernel's own interrupt step: events for the pending lines, pads, acks. */
void events_irq_step(u32 pending);

/* ---- pad.c: controllers through the serial port -------------------------- */
u32 InitPad(u8 *buf1, u32 size1, u8 *buf2, u32 size2);
u32 StartPad(void);
u32 StopPad(void);
u32 OutdatedPadInitAndStart(u32 type, u32 *button_dest, u32 unused1, u32 unused2);
u32 OutdatedPadGetButtons(void);
u32 ChangeClearPad(u32 flag);
/* Reads the pads when the pad service runs; returns 1 if it did (vblank). */
int pad_vblank(void);
extern u32 g_pad_clear_vblank;

/* ---- libc.c --------------------------------------------------------------- */
void *memcpy(void *dst, const void *src, u32 n);
void *memmove(void *dst, const void *src, u32 n);
void *memset(void *dst, int c, u32 n);
int memcmp(const void *a, const void *b, u32 n);
void *memchr(const void *s, int c, u32 n);
void bcopy(const void *src, void *dst, u32 n);
void bzero(void *dst, u32 n);
int bcmp(const void *a, const void *b, u32 n);
u32 strlen(const char *s);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, u32 n);
char *strcpy(char *dst, const char *src);
char *strncpy(char *dst, const char *src, u32 n);
char *strcat(char *dst, const char *src);
char *strncat(char *dst, const char *src, u32 n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *haystack, const char *needle);
int toupper(int c);
int tolower(int c);
int abs(int v);
int atoi(const char *s);
int rand(void);
void srand(u32 seed);

/* ---- printf.c: console output through the TTY port ----------------------- */
int putchar(int c);
int puts(const char *s);
int printf(const char *fmt, ...);
int vprintf(const char *fmt, va_list ap);

#endif /* TESTBIOS_KERNEL_H */
