/*
 * hud.ld - the HUD program laid out at the title's addresses: the two HUD
 * element draw routines at 0x80010204 and 0x80010258, the HUD call site whose
 * call returns to 0x80039BA0, and the primitive-buffer pointer word at
 * 0x80076188. One loadable image from 0x80010000.
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PHDRS
{
    image PT_LOAD FLAGS(7);
}

SECTIONS
{
    . = 0x80010000;
    .hud_start : { KEEP(*(.hud_start)) } :image
    . = 0x80010204;
    .hud_draw_b : { KEEP(*(.hud_draw_b)) } :image
    . = 0x80010258;
    .hud_draw_a : { KEEP(*(.hud_draw_a)) } :image
    .text : { *(.text .text.*) } :image
    . = 0x80039B90;
    .hud_site : { KEEP(*(.hud_site)) } :image
    .rodata : { *(.rodata .rodata.*) } :image
    . = 0x80076188;
    .hud_pointer : { KEEP(*(.hud_pointer)) } :image
    .data : { *(.data .data.*) } :image
    __bss_start = .;
    __bss_end = .;
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes) *(.mdebug.*) }
}
