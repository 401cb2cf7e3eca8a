/*
 * psx.ld - default layout of a guest test program: one image in KSEG0 main RAM.
 *
 * Code starts at 0x80010000, above the kernel's low 64 KiB, with the startup
 * code (section .text.start) first so that the entry point is the first word
 * of the image. Read-only data, data and BSS follow in one loadable segment;
 * the packing tool turns its file bytes into the payload and its zero-filled
 * tail into the header's BSS range. The startup code clears
 * [__bss_start, __bss_end) itself and sets sp to __stack_top, which a program
 * may override with -Wl,--defsym=__stack_top=<address>.
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PROVIDE(__stack_top = 0x801FFF00);

PHDRS
{
    image PT_LOAD FLAGS(7);     /* read, write, execute: the console has no page protection */
}

SECTIONS
{
    . = 0x80010000;
    __image_start = .;

    .text : {
        KEEP(*(.text.start))
        *(.text.startup .text.startup.*)
        *(.text .text.*)
    } :image

    .rodata : {
        *(.rodata .rodata.*)
    } :image

    .data : {
        *(.data .data.*)
        *(.sdata .sdata.*)
    } :image

    /* With -G0 nothing is gp-relative; _gp still gets its customary value. */
    _gp = ALIGN(16) + 0x7FF0;

    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.sbss .sbss.*)
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } :image

    __image_end = .;

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.mdebug*) *(.gnu.attributes)
        *(.comment) *(.note*) *(.eh_frame*) *(.rel.dyn)
    }
}
