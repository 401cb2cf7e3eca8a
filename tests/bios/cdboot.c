/*
 * cdboot.c - the test BIOS's disc boot: brings the CD-ROM drive up, finds the
 * boot executable through SYSTEM.CNF and the ISO 9660 directories, and loads
 * it with Setloc/ReadN and DMA channel 3.
 *
 * kernel_boot calls disc_boot when the harness side-loaded no executable:
 *   1. Acknowledge whatever the drive has pending, enable every response
 *      type, and ask Getstat (twice: the first answer after the lid closed
 *      may still carry the shell-open bit). Shell open means no disc: return
 *      0 and the boot goes on as without one.
 *   2. Init (reset the drive; its second response completes it), Setmode
 *      0x80 (double speed, 2,048-byte sectors).
 *   3. The primary volume descriptor at LBA 16 (type 1, "CD001", version 1)
 *      gives the root directory; SYSTEM.CNF is looked up there.
 *   4. Its first BOOT line names the executable: "BOOT = cdrom:\NAME.EXE;1"
 *      and the usual variants (any letter case, blanks or none around "=",
 *      one or more backslashes or none before the name, subdirectories
 *      separated by backslashes, the ";1" version or none).
 *   5. Each path component is looked up in its directory (names compared
 *      without regard to case, up to the ";" of the version), the last one
 *      must be a file of at least 2,048 bytes.
 *   6. Its first sector, the PS-X EXE header, is read to 0x8000F800, where a
 *      side-loaded header would be; the payload (header offsets 24/28) must
 *      be word aligned, lie in user RAM and fit in the file; it is read from
 *      the next sector on, straight to its load address. The last sector of
 *      a payload that is not a whole number of sectors goes through a kernel
 *      buffer, so nothing past the payload is written.
 * kernel_boot then checks the entry point and BSS and enters the program as
 * it does a side-loaded one.
 *
 * Every read is one stream: Setloc (BCD MSF of LBA + 150), ReadN, then per
 * sector: wait for data-ready, acknowledge it, set the request bit (the
 * sector moves to the data FIFO), move its 512 words with DMA channel 3 in
 * one block, clear the request bit; after the last sector Pause, waiting for
 * its second response, so that no stray sector arrives later. The drive is
 * polled (index 1 flag register) with interrupts off at the CPU; I_STAT is
 * cleared by kernel_boot before the program starts.
 *
 * Any failure (an error response, a drive that stops answering, a missing
 * file, a bad header) prints "testbios: disc: ..." naming what went wrong and
 * ends the run with TB_EXIT_NO_EXE.
 */
#include "kernel.h"

/* Response types (the interrupt flag's low three bits). */
#define CD_INT_DATA_READY   1
#define CD_INT_COMPLETE     2
#define CD_INT_ACK          3

#define CD_CMD_GETSTAT      0x01
#define CD_CMD_SETLOC       0x02
#define CD_CMD_READN        0x06
#define CD_CMD_PAUSE        0x09
#define CD_CMD_INIT         0x0A
#define CD_CMD_SETMODE      0x0E

#define CD_STAT_SHELL_OPEN  0x10
#define CD_MODE_DOUBLE      0x80

#define PVD_LBA             16
#define BOOT_PATH_MAX       64
/* Polls of the flag (or of DMA's start bit) before the drive counts as
 * dead: far beyond the slowest response (a Pause from deep in the disc, a
 * few million cycles). */
#define POLL_LIMIT          0x01000000

typedef struct DiscFile {
    u32 lba, size, is_dir;
} DiscFile;

static u8 s_sector[CD_SECTOR_BYTES] __attribute__((aligned(4)));
static u8 s_response[16];
static u32 s_response_len;
static u32 s_command;               /* the last command sent, for messages */
static char s_boot_path[BOOT_PATH_MAX];

static void disc_fail(const char *fmt, ...) __attribute__((noreturn, format(printf, 1, 2)));
static void disc_fail(const char *fmt, ...)
{
    va_list ap;

    printf("testbios: disc: ");
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    kernel_halt(TB_EXIT_NO_EXE);
}

static u32 le32(const u8 *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24);
}

static int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

static int blank(int c)
{
    return c == ' ' || c == '\t';
}

/* ---- The drive ------------------------------------------------------------- */

/* Waits for the drive's next response, takes its bytes into s_response and
 * acknowledges it; returns its type (1-5). */
static u32 cd_wait(void)
{
    u32 type = 0, polls;

    IO8(CD_PORT0) = 1;
    for (polls = 0; polls < POLL_LIMIT && type == 0; ++polls)
        type = IO8(CD_PORT3) & 7;
    if (type == 0)
        disc_fail("the drive did not answer command %02Xh", s_command);
    s_response_len = 0;
    while ((IO8(CD_PORT0) & CD_STATUS_RESPONSE) != 0 && s_response_len < sizeof s_response)
        s_response[s_response_len++] = IO8(CD_PORT1);
    IO8(CD_PORT0) = 1;
    IO8(CD_PORT3) = 0x07;
    return type;
}

static void cd_expect(u32 type, u32 want)
{
    if (type != want)
        disc_fail("command %02Xh: response type %u (stat %02X, %02X), expected %u", s_command, type,
                  s_response_len > 0 ? s_response[0] : 0, s_response_len > 1 ? s_response[1] : 0, want);
}

/* Sends a command with its parameters and waits for its first response,
 * which must be an acknowledge. */
static void cd_command(u32 cmd, const u8 *params, u32 count)
{
    u32 i;

    s_command = cmd;
    IO8(CD_PORT0) = 0;
    for (i = 0; i < count; ++i)
        IO8(CD_PORT2) = params[i];
    IO8(CD_PORT1) = cmd;
    cd_expect(cd_wait(), CD_INT_ACK);
}

/* One block of `words` words from the data FIFO to dst with DMA channel 3. */
static void dma3_read(void *dst, u32 words)
{
    u32 polls;

    IO32(DMA_DPCR) |= DPCR_CH3_ENABLE;
    IO32(DMA3_MADR) = (u32)dst & 0x00FFFFFF;
    IO32(DMA3_BCR) = (1 << 16) | words;
    IO32(DMA3_CHCR) = DMA_CHCR_START | DMA_CHCR_TRIGGER;    /* device to RAM, one block */
    for (polls = 0; (IO32(DMA3_CHCR) & DMA_CHCR_START) != 0; ++polls)
        if (polls >= POLL_LIMIT)
            disc_fail("DMA channel 3 did not finish (MADR %08X)", IO32(DMA3_MADR));
    __asm__ volatile("" ::: "memory");          /* the words arrived behind the compiler's back */
}

static u8 bcd(u32 v)
{
    return (u8)((v / 10) * 16 + v % 10);
}

/* Reads `bytes` bytes of consecutive sectors from lba to dst (word aligned,
 * any segment). */
static void cd_read(u32 lba, void *dst, u32 bytes)
{
    u8 *to = (u8 *)(((u32)dst & 0x1FFFFFFF) | 0x80000000);
    u32 abs = lba + 150;
    u8 msf[3];

    if (bytes == 0)
        return;
    msf[0] = bcd(abs / 4500);
    msf[1] = bcd((abs / 75) % 60);
    msf[2] = bcd(abs % 75);
    cd_command(CD_CMD_SETLOC, msf, 3);
    cd_command(CD_CMD_READN, 0, 0);
    while (bytes != 0) {
        u32 n = bytes < CD_SECTOR_BYTES ? bytes : CD_SECTOR_BYTES;
        cd_expect(cd_wait(), CD_INT_DATA_READY);
        IO8(CD_PORT0) = 0;
        IO8(CD_PORT3) = CD_REQUEST_DATA;
        dma3_read(n == CD_SECTOR_BYTES ? to : s_sector, CD_SECTOR_BYTES / 4);
        IO8(CD_PORT0) = 0;
        IO8(CD_PORT3) = 0;
        if (n != CD_SECTOR_BYTES)
            memcpy(to, s_sector, n);
        to += n;
        bytes -= n;
    }
    cd_command(CD_CMD_PAUSE, 0, 0);
    cd_expect(cd_wait(), CD_INT_COMPLETE);
}

/* ---- ISO 9660 -------------------------------------------------------------- */

/* Does the directory record identifier id (id_len bytes) name `name`? The
 * identifier ends at its ";" version; a file without extension ends in ".". */
static int name_matches(const u8 *id, u32 id_len, const char *name, u32 name_len)
{
    u32 i, n = 0;

    while (n < id_len && id[n] != ';')
        ++n;
    if (n > 0 && n < id_len && id[n - 1] == '.')
        --n;
    if (n != name_len)
        return 0;
    for (i = 0; i < n; ++i)
        if (lower(id[i]) != lower((u8)name[i]))
            return 0;
    return 1;
}

/* Looks name up in the directory whose extent is dir; 1 with *out filled. */
static int dir_find(const DiscFile *dir, const char *name, u32 name_len, DiscFile *out)
{
    u32 sectors = dir->size / CD_SECTOR_BYTES + (dir->size % CD_SECTOR_BYTES != 0);
    u32 s;

    for (s = 0; s < sectors; ++s) {
        u32 off = 0;
        cd_read(dir->lba + s, s_sector, CD_SECTOR_BYTES);
        while (off < CD_SECTOR_BYTES && s_sector[off] != 0) {  /* 0: the rest of the sector is padding */
            const u8 *rec = s_sector + off;
            u32 len = rec[0];
            if (len < 34 || len > CD_SECTOR_BYTES - off || 33u + rec[32] > len)
                disc_fail("bad directory record at LBA %u offset %u", dir->lba + s, off);
            if (name_matches(rec + 33, rec[32], name, name_len)) {
                out->lba = le32(rec + 2);
                out->size = le32(rec + 10);
                out->is_dir = (rec[25] & 2) != 0;
                return 1;
            }
            off += len;
        }
    }
    return 0;
}

/* Case-insensitive: does text[0..len) start with the lower-case word w? */
static int starts_with(const u8 *text, u32 len, const char *w)
{
    u32 i;

    for (i = 0; w[i] != 0; ++i)
        if (i >= len || lower(text[i]) != w[i])
            return 0;
    return 1;
}

/* Takes the path of SYSTEM.CNF's first BOOT line into s_boot_path, without
 * the "cdrom:" prefix, leading or doubled backslashes and the version:
 * 1 done, 0 no BOOT line, -1 a BOOT line without a usable cdrom: path. */
static int parse_boot_line(const u8 *text, u32 len)
{
    u32 i = 0;

    while (i < len) {
        u32 end = i, p = i, n = 0;
        while (end < len && text[end] != '\n' && text[end] != '\r' && text[end] != 0)
            ++end;
        while (p < end && blank(text[p]))
            ++p;
        if (!starts_with(text + p, end - p, "boot")) {
            i = end + 1;
            continue;
        }
        p += 4;
        while (p < end && blank(text[p]))
            ++p;
        if (p >= end || text[p] != '=') {      /* BOOT2 and the like: another key */
            i = end + 1;
            continue;
        }
        ++p;
        while (p < end && blank(text[p]))
            ++p;
        if (!starts_with(text + p, end - p, "cdrom:"))
            return -1;
        for (p += 6; p < end && text[p] != ';' && !blank(text[p]); ++p) {
            if (text[p] == '\\' && (n == 0 || s_boot_path[n - 1] == '\\'))
                continue;
            if (n + 1 >= BOOT_PATH_MAX)
                return -1;
            s_boot_path[n++] = (char)text[p];
        }
        if (n > 0 && s_boot_path[n - 1] == '\\')
            --n;
        s_boot_path[n] = 0;
        return n > 0 ? 1 : -1;
    }
    return 0;
}

/* ---- The boot -------------------------------------------------------------- */

int disc_boot(void)
{
    volatile u32 *hdr = (volatile u32 *)EXE_HEADER;
    const u8 mode = CD_MODE_DOUBLE;
    DiscFile dir, file;
    const char *name;
    u32 load, size;
    int r;

    IO8(CD_PORT0) = 1;
    IO8(CD_PORT3) = 0x5F;                       /* acknowledge all, clear the parameter FIFO */
    IO8(CD_PORT2) = 0x1F;                       /* every response type interrupts */
    cd_command(CD_CMD_GETSTAT, 0, 0);
    if (s_response[0] & CD_STAT_SHELL_OPEN)
        cd_command(CD_CMD_GETSTAT, 0, 0);
    if (s_response[0] & CD_STAT_SHELL_OPEN)
        return 0;

    cd_command(CD_CMD_INIT, 0, 0);
    cd_expect(cd_wait(), CD_INT_COMPLETE);
    cd_command(CD_CMD_SETMODE, &mode, 1);

    cd_read(PVD_LBA, s_sector, CD_SECTOR_BYTES);
    if (s_sector[0] != 1 || memcmp(s_sector + 1, "CD001", 5) != 0 || s_sector[6] != 1)
        disc_fail("no ISO 9660 primary volume descriptor at LBA %u", PVD_LBA);
    dir.lba = le32(s_sector + 156 + 2);
    dir.size = le32(s_sector + 156 + 10);
    dir.is_dir = 1;

    if (!dir_find(&dir, "SYSTEM.CNF", 10, &file) || file.is_dir)
        disc_fail("no SYSTEM.CNF in the root directory");
    cd_read(file.lba, s_sector, CD_SECTOR_BYTES);
    r = parse_boot_line(s_sector, file.size < CD_SECTOR_BYTES ? file.size : CD_SECTOR_BYTES);
    if (r == 0)
        disc_fail("SYSTEM.CNF has no BOOT line");
    if (r < 0)
        disc_fail("SYSTEM.CNF: the BOOT line names no cdrom: file");
    printf("testbios: booting cdrom:\\%s from the disc\n", s_boot_path);

    /* Walk the path one directory at a time. */
    name = s_boot_path;
    for (;;) {
        const char *sep = strchr(name, '\\');
        u32 len = sep != 0 ? (u32)(sep - name) : strlen(name);
        if (!dir_find(&dir, name, len, &file))
            disc_fail("cdrom:\\%s not found", s_boot_path);
        if (sep == 0)
            break;
        if (!file.is_dir)
            disc_fail("cdrom:\\%s not found (%.*s is not a directory)", s_boot_path, (int)len, name);
        dir = file;
        name = sep + 1;
    }
    if (file.is_dir || file.size < CD_SECTOR_BYTES)
        disc_fail("cdrom:\\%s is not a PS-X EXE (%u bytes)", s_boot_path, file.size);

    cd_read(file.lba, (void *)EXE_HEADER, CD_SECTOR_BYTES);
    if (hdr[0] != EXE_MAGIC_LO || hdr[1] != EXE_MAGIC_HI)
        disc_fail("cdrom:\\%s is not a PS-X EXE", s_boot_path);
    load = hdr[EXE_LOAD_ADDR / 4];
    size = hdr[EXE_LOAD_SIZE / 4];
    if ((load & 3) != 0 || !user_ram_range(load, size))
        disc_fail("cdrom:\\%s: bad executable header (load address %08X, %u bytes)", s_boot_path, load, size);
    if (size > file.size - CD_SECTOR_BYTES)
        disc_fail("cdrom:\\%s is shorter than its header says (%u payload bytes, file %u)", s_boot_path, size,
                  file.size);
    cd_read(file.lba + 1, (void *)load, size);
    return 1;
}
