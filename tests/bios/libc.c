/*
 * libc.c - the memory, string and small utility functions of the A0 table.
 *
 * Standard C semantics throughout (null pointers are not special-cased),
 * with the BSD helpers bcopy (source first), bzero and bcmp, and the
 * console's rand: x = x * 0x41C64E6D + 0x3039, result (x >> 16) & 0x7FFF.
 * Byte loops only: the functions are short and nothing here is hot. The
 * build passes -fno-tree-loop-distribute-patterns so that the compiler does
 * not turn these loops back into calls of themselves.
 */
#include "kernel.h"

/* A0:2Ah memcpy (dst, src, n) */
void *memcpy(void *dst, const void *src, u32 n)
{
    u8 *d = dst;
    const u8 *s = src;

    while (n-- != 0)
        *d++ = *s++;
    return dst;
}

/* A0:2Ch memmove (dst, src, n): overlapping ranges allowed. */
void *memmove(void *dst, const void *src, u32 n)
{
    u8 *d = dst;
    const u8 *s = src;

    if (d <= s || d >= s + n) {
        while (n-- != 0)
            *d++ = *s++;
    } else {
        d += n;
        s += n;
        while (n-- != 0)
            *--d = *--s;
    }
    return dst;
}

/* A0:2Bh memset (dst, c, n) */
void *memset(void *dst, int c, u32 n)
{
    u8 *d = dst;

    while (n-- != 0)
        *d++ = (u8)c;
    return dst;
}

/* A0:2Dh memcmp (a, b, n) */
int memcmp(const void *a, const void *b, u32 n)
{
    const u8 *p = a;
    const u8 *q = b;

    for (; n != 0; --n, ++p, ++q) {
        if (*p != *q)
            return *p - *q;
    }
    return 0;
}

/* A0:2Eh memchr (s, c, n) */
void *memchr(const void *s, int c, u32 n)
{
    const u8 *p = s;

    for (; n != 0; --n, ++p) {
        if (*p == (u8)c)
            return (void *)p;
    }
    return 0;
}

/* A0:27h bcopy (src, dst, n) */
void bcopy(const void *src, void *dst, u32 n)
{
    memmove(dst, src, n);
}

/* A0:28h bzero (dst, n) */
void bzero(void *dst, u32 n)
{
    memset(dst, 0, n);
}

/* A0:29h bcmp (a, b, n): 0 when equal. */
int bcmp(const void *a, const void *b, u32 n)
{
    return memcmp(a, b, n) != 0;
}

/* A0:1Bh strlen (s) */
u32 strlen(const char *s)
{
    const char *p = s;

    while (*p != 0)
        ++p;
    return (u32)(p - s);
}

/* A0:17h strcmp (a, b) */
int strcmp(const char *a, const char *b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return (u8)*a - (u8)*b;
}

/* A0:18h strncmp (a, b, n) */
int strncmp(const char *a, const char *b, u32 n)
{
    for (; n != 0; --n, ++a, ++b) {
        if (*a != *b)
            return (u8)*a - (u8)*b;
        if (*a == 0)
            break;
    }
    return 0;
}

/* A0:19h strcpy (dst, src) */
char *strcpy(char *dst, const char *src)
{
    char *d = dst;

    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

/* A0:1Ah strncpy (dst, src, n): pads with zeros up to n. */
char *strncpy(char *dst, const char *src, u32 n)
{
    char *d = dst;

    for (; n != 0 && *src != 0; --n)
        *d++ = *src++;
    for (; n != 0; --n)
        *d++ = 0;
    return dst;
}

/* A0:15h strcat (dst, src) */
char *strcat(char *dst, const char *src)
{
    strcpy(dst + strlen(dst), src);
    return dst;
}

/* A0:16h strncat (dst, src, n): at most n characters, always terminated. */
char *strncat(char *dst, const char *src, u32 n)
{
    char *d = dst + strlen(dst);

    for (; n != 0 && *src != 0; --n)
        *d++ = *src++;
    *d = 0;
    return dst;
}

/* A0:1Eh strchr (s, c), also A0:1Ch index */
char *strchr(const char *s, int c)
{
    for (;; ++s) {
        if (*s == (char)c)
            return (char *)s;
        if (*s == 0)
            return 0;
    }
}

/* A0:1Fh strrchr (s, c), also A0:1Dh rindex */
char *strrchr(const char *s, int c)
{
    const char *found = 0;

    for (;; ++s) {
        if (*s == (char)c)
            found = s;
        if (*s == 0)
            return (char *)found;
    }
}

/* A0:24h strstr (haystack, needle) */
char *strstr(const char *haystack, const char *needle)
{
    u32 n = strlen(needle);

    for (; *haystack != 0; ++haystack) {
        if (strncmp(haystack, needle, n) == 0)
            return (char *)haystack;
    }
    return n == 0 ? (char *)haystack : 0;
}

/* A0:25h toupper (c), A0:26h tolower (c) */
int toupper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

int tolower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

/* A0:0Eh abs (v), also A0:0Fh labs */
int abs(int v)
{
    return v < 0 ? -v : v;
}

/* A0:10h atoi (s), also A0:11h atol: optional blanks, sign, decimal digits. */
int atoi(const char *s)
{
    u32 v = 0;
    int neg = 0;

    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    if (*s == '-' || *s == '+')
        neg = *s++ == '-';
    while (*s >= '0' && *s <= '9')
        v = v * 10 + (u32)(*s++ - '0');
    return neg ? -(int)v : (int)v;
}

static u32 s_rand_state = 1;

/* A0:2Fh rand: 0 .. 0x7FFF. */
int rand(void)
{
    s_rand_state = s_rand_state * 0x41C64E6D + 0x3039;
    return (int)((s_rand_state >> 16) & 0x7FFF);
}

/* A0:30h srand (seed) */
void srand(u32 seed)
{
    s_rand_state = seed;
}
