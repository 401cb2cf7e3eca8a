/*
 * overlay.ld - layout of one overlay: its function table first, then code
 * and data, all at OVERLAY_BASE (overlay.h), no BSS (an overlay file holds
 * every byte it needs).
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
