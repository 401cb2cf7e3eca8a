/*
 * table.S - the data of the disc boot test program: DISC_TABLE_WORDS words,
 * word i = 0x80000000 | (i << 16) | (i ^ 0xBEEF), so that every word differs
 * and none is zero. Linked last, it ends the program's loaded bytes: the disc
 * tool cuts the payload right after it, and main.c checks that the loader
 * wrote nothing past disc_table_end.
 */
#include "discboot.h"

        .section .rodata.disc_table, "a", @progbits
        .balign 4
        .globl  disc_table
disc_table:
        .set    i, 0
        .rept   DISC_TABLE_WORDS
        .word   0x80000000 | (i << 16) | (i ^ 0xBEEF)
        .set    i, i + 1
        .endr
        .globl  disc_table_end
disc_table_end:
