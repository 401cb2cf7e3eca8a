/*
 * rom.ld - layout of the test BIOS: a 512 KiB ROM at 0xBFC00000 that carries
 * a kernel image linked for low RAM.
 *
 * ROM (KSEG1, uncached):
 *   0x000  reset stub (.rom.reset, at most 0x100 bytes)
 *   0x100  TLB-refill vector while BEV is set (.rom.bev_tlb)
 *   0x180  general exception vector while BEV is set (.rom.bev_general)
 *   0x200  TbRomInfo (.rom.info)
 *   then   ROM code and its strings (.rom.text, .rom.rodata)
 *   then   the kernel image (load address of .kernel), 16-byte aligned
 *   rest   0xFF (objcopy --gap-fill in CMakeLists.txt, up to .rom.end, the
 *          last 16 bytes)
 *
 * Kernel image (linked at KSEG0 0x80000000, copied there by rom_boot):
 *   0x000-0x07F  zeros
 *   0x080        exception vector (4 instructions)
 *   0x0A0/B0/C0  A0/B0/C0 call vectors (4 instructions each)
 *   0x100-0x15F  table of tables
 *   0x200-0x4FF  the A0 table (0xC0 entries)
 *   0x500        kernel code, read-only data, data
 *   then         BSS (zeroed by rom_boot)
 *   0xB800-0xF7FF the kernel stack (16 KiB)
 * Everything ends below 0x8000F800, where the harness leaves the EXE header
 * (asserted below). Each ". = offset" inside .kernel fails the link if what
 * precedes it grew past that offset.
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)

MEMORY
{
    ROM  (rx)  : ORIGIN = 0xBFC00000, LENGTH = 512K
    KRAM (rwx) : ORIGIN = 0x80000000, LENGTH = 0xF800
}

SECTIONS
{
    .rom.reset 0xBFC00000 : { KEEP(*(.rom.reset)) } > ROM
    .rom.bev_tlb 0xBFC00100 : { KEEP(*(.rom.bev_tlb)) } > ROM
    .rom.bev_general 0xBFC00180 : { KEEP(*(.rom.bev_general)) } > ROM
    .rom.info 0xBFC00200 : { KEEP(*(.rom.info)) } > ROM
    .rom.text : {
        __rom_text_start = .;
        *(.rom.text)
        __rom_text_end = .;
    } > ROM
    .rom.rodata : { *(.rom.rodata) . = ALIGN(16); } > ROM

    .kernel 0x80000000 : AT(LOADADDR(.rom.rodata) + SIZEOF(.rom.rodata)) {
        __kernel_vma = .;
        . = 0x80;
        KEEP(*(.kvec.exception))
        . = 0xA0;
        KEEP(*(.kvec.a0))
        . = 0xB0;
        KEEP(*(.kvec.b0))
        . = 0xC0;
        KEEP(*(.kvec.c0))
        . = 0x100;
        KEEP(*(.ktables))
        . = 0x200;
        KEEP(*(.ka0table))
        . = 0x500;
        __ktext_start = .;
        *(.text .text.*)
        __ktext_end = .;
        *(.rodata .rodata.*)
        *(.data .data.*)
        *(.sdata .sdata.*)
        . = ALIGN(16);
        __kernel_vma_end = .;
    } > KRAM
    __kernel_lma = LOADADDR(.kernel);

    .kbss (NOLOAD) : {
        __kbss_start = .;
        *(.sbss .sbss.*)
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __kbss_end = .;
    } > KRAM

    /* 16 KiB, ending where the EXE header starts: interrupt handlers and the
     * event callbacks of programs run on it. */
    .kstack 0x8000B800 (NOLOAD) : {
        __kstack_bottom = .;
        . += 0x4000;
        __kstack_top = .;
    } > KRAM

    ASSERT(__kbss_end <= __kstack_bottom, "testbios: kernel image and BSS run into the kernel stack")
    /* The last 16 ROM bytes, so that the image spans the whole 512 KiB
     * (objcopy fills the gaps with 0xFF). */
    .rom.end 0xBFC7FFF0 : AT(0xBFC7FFF0) {
        LONG(0xFFFFFFFF) LONG(0xFFFFFFFF) LONG(0xFFFFFFFF) LONG(0xFFFFFFFF)
    } > ROM

    ASSERT(__kstack_top <= 0x8000F800, "testbios: kernel, BSS and stack must end below 0x8000F800")
    ASSERT(__kernel_lma + (__kernel_vma_end - __kernel_vma) <= 0xBFC80000, "testbios: ROM overflow")
    ASSERT(SIZEOF(.rom.reset) <= 0x100, "testbios: reset stub overlaps the ROM vectors")

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.mdebug*) *(.gnu.attributes)
        *(.comment) *(.note*) *(.eh_frame*) *(.rel.dyn)
    }
}
