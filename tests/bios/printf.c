/*
 * printf.c - console output: putchar, puts and a small printf, all writing one
 * byte at a time to the harness's TTY port (a byte store to 0x1F802084).
 *
 * Characters go out unchanged (no "\n" -> "\r\n" translation); the harness
 * drops carriage returns when it echoes lines.
 *
 * printf conversions: %d %i %u %x %X %o %c %s %p %%, with the flags - 0 + space
 * and # (0x / 0 prefixes), a width and a precision (digits or *; for %s the
 * maximum length, for integers the minimum digit count), and the length
 * modifiers h, l, z, j and t, which change nothing (every integer argument is
 * 32 bits). %p prints "0x" and eight hex digits. %s of a null pointer prints
 * "(null)". An unknown conversion prints itself, % included. Returns the
 * number of characters written.
 */
#include "kernel.h"

/* A0:3Ch putchar (c), also B0:3Dh */
int putchar(int c)
{
    IO8(TB_TTY) = (u8)c;
    return (u8)c;
}

/* A0:3Eh puts (s), also B0:3Fh: the string and a newline (as C's puts). */
int puts(const char *s)
{
    while (*s != 0)
        putchar(*s++);
    putchar('\n');
    return 0;
}

typedef struct Spec {
    int left;       /* '-': pad on the right */
    int zero;       /* '0': pad numbers with zeros */
    int plus;       /* '+': sign on positive numbers */
    int space;      /* ' ': blank on positive numbers */
    int alt;        /* '#': 0x / 0 prefix */
    int width;      /* minimum field width */
    int prec;       /* -1: none */
} Spec;

static void out(int *count, int c)
{
    putchar(c);
    ++*count;
}

static void out_repeat(int *count, int c, int n)
{
    while (n-- > 0)
        out(count, c);
}

/* Pads a field of len characters to the width (spaces); call before (right
 * aligned) or after (left aligned) the field. */
static void pad_field(int *count, const Spec *sp, int len, int after)
{
    if (sp->left == after && sp->width > len)
        out_repeat(count, ' ', sp->width - len);
}

static void put_text(int *count, const Spec *sp, const char *s, int len)
{
    int i;

    pad_field(count, sp, len, 0);
    for (i = 0; i < len; ++i)
        out(count, s[i]);
    pad_field(count, sp, len, 1);
}

static void put_number(int *count, const Spec *sp, u32 v, u32 base, int upper, int negative,
                       const char *prefix)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[12];                   /* 32 bits in octal: 11 digits */
    int nd = 0;
    int np = 0;
    int zeros = 0;
    int total;

    if (!(v == 0 && sp->prec == 0)) {
        do {
            buf[nd++] = digits[v % base];
            v /= base;
        } while (v != 0);
    }
    if (prefix == 0)
        prefix = negative ? "-" : sp->plus ? "+" : sp->space ? " " : "";
    while (prefix[np] != 0)
        ++np;
    if (sp->prec > nd)
        zeros = sp->prec - nd;
    else if (sp->prec < 0 && sp->zero && !sp->left && sp->width > np + nd)
        zeros = sp->width - np - nd;
    total = np + zeros + nd;

    pad_field(count, sp, total, 0);
    while (*prefix != 0)
        out(count, *prefix++);
    out_repeat(count, '0', zeros);
    while (nd > 0)
        out(count, buf[--nd]);
    pad_field(count, sp, total, 1);
}

int vprintf(const char *fmt, va_list ap)
{
    int count = 0;

    for (; *fmt != 0; ++fmt) {
        Spec sp = { 0, 0, 0, 0, 0, 0, -1 };
        char c;

        if (*fmt != '%') {
            out(&count, *fmt);
            continue;
        }
        ++fmt;
        for (;; ++fmt) {
            if (*fmt == '-')
                sp.left = 1;
            else if (*fmt == '0')
                sp.zero = 1;
            else if (*fmt == '+')
                sp.plus = 1;
            else if (*fmt == ' ')
                sp.space = 1;
            else if (*fmt == '#')
                sp.alt = 1;
            else
                break;
        }
        if (*fmt == '*') {
            sp.width = va_arg(ap, int);
            if (sp.width < 0) {
                sp.left = 1;
                sp.width = -sp.width;
            }
            ++fmt;
        } else {
            while (*fmt >= '0' && *fmt <= '9')
                sp.width = sp.width * 10 + (*fmt++ - '0');
        }
        if (*fmt == '.') {
            ++fmt;
            sp.prec = 0;
            if (*fmt == '*') {
                sp.prec = va_arg(ap, int);
                if (sp.prec < 0)
                    sp.prec = -1;
                ++fmt;
            } else {
                while (*fmt >= '0' && *fmt <= '9')
                    sp.prec = sp.prec * 10 + (*fmt++ - '0');
            }
        }
        while (*fmt == 'h' || *fmt == 'l' || *fmt == 'z' || *fmt == 'j' || *fmt == 't')
            ++fmt;

        c = *fmt;
        switch (c) {
        case 'd':
        case 'i': {
            int v = va_arg(ap, int);
            u32 mag = v < 0 ? 0u - (u32)v : (u32)v;
            put_number(&count, &sp, mag, 10, 0, v < 0, 0);
            break;
        }
        case 'u':
            put_number(&count, &sp, va_arg(ap, u32), 10, 0, 0, "");
            break;
        case 'x':
        case 'X': {
            u32 v = va_arg(ap, u32);
            put_number(&count, &sp, v, 16, c == 'X', 0, sp.alt && v != 0 ? (c == 'X' ? "0X" : "0x") : "");
            break;
        }
        case 'o': {
            u32 v = va_arg(ap, u32);
            put_number(&count, &sp, v, 8, 0, 0, sp.alt && v != 0 ? "0" : "");
            break;
        }
        case 'p':
            sp.prec = 8;
            sp.zero = 0;
            put_number(&count, &sp, (u32)va_arg(ap, void *), 16, 0, 0, "0x");
            break;
        case 'c': {
            char ch = (char)va_arg(ap, int);
            put_text(&count, &sp, &ch, 1);
            break;
        }
        case 's': {
            const char *s = va_arg(ap, const char *);
            int len = 0;
            if (s == 0)
                s = "(null)";
            while (s[len] != 0 && (sp.prec < 0 || len < sp.prec))
                ++len;
            put_text(&count, &sp, s, len);
            break;
        }
        case '%':
            out(&count, '%');
            break;
        case 0:
            out(&count, '%');       /* a lone % at the end */
            return count;
        default:
            out(&count, '%');
            out(&count, c);
            break;
        }
    }
    return count;
}

/* A0:3Fh printf (fmt, ...) */
int printf(const char *fmt, ...)
{
    va_list ap;
    int n;

    va_start(ap, fmt);
    n = vprintf(fmt, ap);
    va_end(ap);
    return n;
}
