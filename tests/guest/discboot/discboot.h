/* discboot.h - shared by the disc boot test program's C and assembly. */
#ifndef DISCBOOT_H
#define DISCBOOT_H

/* About six sectors of table, so that the payload spans several sectors. */
#define DISC_TABLE_WORDS    3000
#define DISC_TABLE_WORD(i)  (0x80000000u | ((i) << 16) | ((i) ^ 0xBEEFu))

#endif
