/*
 * main.c - the text translator's guest proof. Keeps three fixed-address
 * texts (a label, an in-place message and a separator slot) at 0x80100000,
 * copies a Shift_JIS record with a string-copy routine called with a0 at the
 * record (the copy lands at 0x80100030), uploads a 4 x 2 image to VRAM at
 * (16, 8) and reads it back to 0x80100050. The copy routine runs 600 more
 * times so that the translator's fixed-address passes (every 512 calls) see
 * the texts. Returns 0x42.
 *
 * With the fixture's tables the dump holds the translated copy, the patched
 * label, message and separator and the replaced pixels; without them the
 * original bytes.
 */
typedef unsigned int u32;
typedef unsigned char u8;

#define OUT ((volatile u8 *)0x80100000u)
#define GP0 (*(volatile u32 *)0x1F801810u)
#define GPUREAD (*(volatile u32 *)0x1F801810u)
#define GP1 (*(volatile u32 *)0x1F801814u)

/* "ポーション" in Shift_JIS, 0x00-ended. */
static const u8 s_record[] = {0x83, 0x7C, 0x81, 0x5B, 0x83, 0x56, 0x83, 0x87, 0x83, 0x93, 0x00};

__attribute__((noinline)) void copy_text(const u8 *src, volatile u8 *dst)
{
    while ((*dst++ = *src++) != 0) {
    }
}

static void put(u32 at, const u8 *bytes, u32 n)
{
    u32 i;
    for (i = 0; i < n; i++)
        OUT[at + i] = bytes[i];
}

int main(void)
{
    static const u8 label[] = {0x83, 0x41, 0x83, 0x42, 0x83, 0x43, 0x00, 0x00};                 /* アイウ */
    static const u8 message[] = {0x83, 0x47, 0x83, 0x48, 0x83, 0x49, 0x83, 0x4A, 0x00, 0x00};   /* エオカキ */
    static const u8 sep[] = {0x40, 0x81};                                                      /* fullwidth space */
    volatile u8 scratch[4];
    u32 i;

    put(0x00, label, sizeof label);
    put(0x10, message, sizeof message);
    put(0x20, sep, sizeof sep);
    copy_text(s_record, OUT + 0x30);

    GP1 = 0x00000000u;                    /* reset the GPU */
    GP0 = 0xA0000000u;                    /* CPU to VRAM */
    GP0 = (8u << 16) | 16u;               /* y 8, x 16 */
    GP0 = (2u << 16) | 4u;                /* 2 rows of 4 pixels */
    for (i = 0; i < 4; i++)
        GP0 = ((2 * i + 2) << 16) | (2 * i + 1);   /* pixels 1..8 */
    GP0 = 0xC0000000u;                    /* VRAM to CPU */
    GP0 = (8u << 16) | 16u;
    GP0 = (2u << 16) | 4u;
    for (i = 0; i < 4; i++) {
        const u32 w = GPUREAD;
        OUT[0x50 + 4 * i] = (u8)w;
        OUT[0x51 + 4 * i] = (u8)(w >> 8);
        OUT[0x52 + 4 * i] = (u8)(w >> 16);
        OUT[0x53 + 4 * i] = (u8)(w >> 24);
    }

    /* Calls for the fixed-address passes, with a record that is not text. */
    scratch[0] = 0;
    for (i = 0; i < 600; i++)
        copy_text((const u8 *)scratch, scratch + 1);
    return 0x42;
}
