/*
 * overlay.ld - layout of one overlay: its function table first, function n
 * at OVERLAY_BASE + 0x100 * (n + 1) (overlay.h), then the rest of the code
 * and data, no BSS (an overlay file holds every byte it needs).
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(overlay_table)

PHDRS
{
    image PT_LOAD FLAGS(7);
}

SECTIONS
{
    . = 0x800A0000;
    .text : {
        KEEP(*(.ovl_table))
        . = 0x100;
        KEEP(*(.text.f0))
        ASSERT(. <= 0x200, "overlay function 0 is larger than 0x100 bytes");
        . = 0x200;
        KEEP(*(.text.f1))
        ASSERT(. <= 0x300, "overlay function 1 is larger than 0x100 bytes");
        . = 0x300;
        KEEP(*(.text.f2))
        ASSERT(. <= 0x400, "overlay function 2 is larger than 0x100 bytes");
        . = 0x400;
        *(.text .text.*)
    } :image
    .rodata : { *(.rodata .rodata.*) } :image
    .data : { *(.data .data.*) *(.sdata .sdata.*) } :image
    _gp = ALIGN(16) + 0x7FF0;
    .bss (NOLOAD) : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) } :image
    ASSERT(SIZEOF(.bss) == 0, "an overlay has no BSS")
    ASSERT(. - 0x800A0000 <= 0x8000, "an overlay is larger than the main program's room for it")
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.mdebug*) *(.gnu.attributes)
        *(.comment) *(.note*) *(.eh_frame*) *(.rel.dyn)
    }
}
