// randgen.cpp - writes a random guest program for the recompiler's
// differential runs: FUNCTIONS functions of random straight-line code, loads
// and stores, multiplies and divides, forward branches with random delay-slot
// contents, bounded loops and calls that only go to later functions (an
// acyclic call graph), so every run ends. Each function leaves a checksum of
// its registers in the table at "table" (word i for function i), which
// tells the first function whose results differ.
//
//   recomp-randgen SEED OUT.S [FUNCTIONS]
//
// The same seed writes the same program on every machine.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

uint64_t s_rng;
uint32_t rnd(uint32_t n)   // 0 .. n-1
{
    s_rng ^= s_rng << 13;
    s_rng ^= s_rng >> 7;
    s_rng ^= s_rng << 17;
    return static_cast<uint32_t>((s_rng >> 11) % n);
}

// Registers code may write: $v0-$v1, $a0-$a3, $t0-$t6, $s0-$s6. $t7 holds a
// thunk's return address, $t8 a call target, $t9 the loop counter, $s7 is
// scratch for addresses, $fp the data base; $sp, $ra, $gp, $k0/$k1 are left alone.
const int k_dst[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22};
int dst() { return k_dst[rnd(sizeof k_dst / sizeof k_dst[0])]; }
int src() { return rnd(8) == 0 ? 0 : dst(); }

std::string out;
void line(const char* f, ...) __attribute__((format(printf, 1, 2)));
void line(const char* f, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    out += "        ";
    out += buf;
    out += "\n";
}

// One instruction that changes registers only (never $t7-$t9, $s7).
void alu()
{
    static const char* r3[] = {"addu", "subu", "and", "or", "xor", "nor", "slt", "sltu", "sllv", "srlv", "srav", "add", "sub"};
    static const char* sh[] = {"sll", "srl", "sra"};
    static const char* im[] = {"addiu", "andi", "ori", "xori", "slti", "sltiu", "addi"};
    switch (rnd(4)) {
    case 0: line("%s $%d, $%d, $%d", r3[rnd(13)], dst(), src(), src()); break;
    case 1: line("%s $%d, $%d, %u", sh[rnd(3)], dst(), src(), rnd(32)); break;
    case 2: { const int k = static_cast<int>(rnd(7)); const int v = k >= 1 && k <= 3 ? static_cast<int>(rnd(0x10000)) : static_cast<int>(rnd(0x10000)) - 0x8000; line("%s $%d, $%d, %d", im[k], dst(), src(), v); break; }
    default: line("lui $%d, 0x%X", dst(), rnd(0x10000)); break;
    }
}

// A load or store into the 4 KiB data area at $fp.
void mem()
{
    const uint32_t off = rnd(4096);
    switch (rnd(12)) {
    case 0: line("lw $%d, %u($30)", dst(), off & ~3u); break;
    case 1: line("lh $%d, %u($30)", dst(), off & ~1u); break;
    case 2: line("lhu $%d, %u($30)", dst(), off & ~1u); break;
    case 3: line("lb $%d, %u($30)", dst(), off); break;
    case 4: line("lbu $%d, %u($30)", dst(), off); break;
    case 5: line("sw $%d, %u($30)", src(), off & ~3u); break;
    case 6: line("sh $%d, %u($30)", src(), off & ~1u); break;
    case 7: line("sb $%d, %u($30)", src(), off); break;
    case 8: line("lwl $%d, %u($30)", dst(), off & 4091u); break;
    case 9: line("lwr $%d, %u($30)", dst(), off & 4091u); break;
    case 10: line("swl $%d, %u($30)", src(), off & 4091u); break;
    default: line("swr $%d, %u($30)", src(), off & 4091u); break;
    }
}

// A delay slot: a register operation, a memory access or a no-op.
void slot()
{
    switch (rnd(3)) {
    case 0: alu(); break;
    case 1: mem(); break;
    default: line("nop"); break;
    }
}

void muldiv()
{
    static const char* op[] = {"mult", "multu", "div $0,", "divu $0,"};
    const int k = static_cast<int>(rnd(4));
    if (k < 2) line("%s $%d, $%d", op[k], src(), src());
    else line("%s $%d, $%d", op[k], src(), src());
    for (uint32_t n = rnd(4); n > 0; n--) alu();
    line("%s $%d", rnd(2) ? "mfhi" : "mflo", dst());
}

int s_label;

// A forward branch over a few instructions.
void branch()
{
    static const char* two[] = {"beq", "bne"};
    static const char* one[] = {"blez", "bgtz", "bltz", "bgez"};
    const int l = ++s_label;
    if (rnd(2)) line("%s $%d, $%d, 9%df", two[rnd(2)], src(), src(), l);
    else line("%s $%d, 9%df", one[rnd(4)], src(), l);
    slot();
    for (uint32_t n = 1 + rnd(4); n > 0; n--) rnd(3) ? alu() : mem();
    out += "9" + std::to_string(l) + ":\n";
}

// A loop of 1..8 iterations over register and memory work.
void loop()
{
    const int l = ++s_label;
    line("li $25, %u", 1 + rnd(8));
    out += "9" + std::to_string(l) + ":\n";
    for (uint32_t n = 1 + rnd(6); n > 0; n--) {
        switch (rnd(4)) {
        case 0: mem(); break;
        case 1: branch(); break;
        default: alu(); break;
        }
    }
    line("addiu $25, $25, -1");
    line("bgtz $25, 9%db", l);
    slot();
}

void function(int i, int n)
{
    out += "f" + std::to_string(i) + ":\n";
    line("addiu $sp, $sp, -16");
    line("sw $ra, 0($sp)");
    bool called = false;
    for (uint32_t items = 4 + rnd(10); items > 0; items--) {
        const uint32_t k = called ? rnd(14) : rnd(20);
        if (k < 6) alu();
        else if (k < 9) mem();
        else if (k < 10) muldiv();
        else if (k < 12) branch();
        else if (k < 13) loop();
        else if (k < 14) {   // a JALR thunk: rd = $t7, not $ra
            line("la $24, thunk%u", rnd(4));
            line("jalr $15, $24");
            slot();
        } else if (!called && i + 1 < n && rnd(4) != 0) {   // one call to a later function
            called = true;
            const int j = i + 1 + static_cast<int>(rnd(n - i - 1 < 24 ? n - i - 1 : 24));
            switch (rnd(3)) {
            case 0: line("jal f%d", j); slot(); break;
            case 1: line("la $24, f%d", j); line("jalr $24"); slot(); break;
            default: line("%s $%d, f%d", rnd(2) ? "bltzal" : "bgezal", src(), j); slot(); break;
            }
        }
    }
    line("xor $2, $2, $3");
    line("addu $2, $2, $4");
    line("xor $2, $2, $16");
    line("la $23, table");
    line("sw $2, %d($23)", 4 * i);
    line("lw $ra, 0($sp)");
    line("jr $ra");
    line("addiu $sp, $sp, 16");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: recomp-randgen SEED OUT.S [FUNCTIONS]\n", stderr);
        return 1;
    }
    const uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    const int n = argc > 3 ? std::atoi(argv[3]) : 500;
    if (n < 1 || n > 4000) {
        std::fputs("recomp-randgen: FUNCTIONS must be 1..4000\n", stderr);
        return 1;
    }
    s_rng = seed * 0x9E3779B97F4A7C15ull + 1;
    out = "/* generated by recomp-randgen: seed " + std::to_string(seed) + " */\n"
          "        .set noreorder\n        .section .text.start, \"ax\", @progbits\n        .globl _start\n_start:\n";
    line("la $sp, 0x801FFF00");
    line("la $30, data");
    for (int r : k_dst) line("li $%d, 0x%X", r, rnd(0x10000) * 0x10001u);
    for (int i = 0; i < n; i++) {
        line("jal f%d", i);
        slot();
    }
    line("la $23, table");
    line("li $24, %d", n);
    line("move $2, $0");
    out += "1:\n";
    line("lw $3, 0($23)");
    line("addiu $24, $24, -1");
    line("addu $2, $2, $3");
    line("bgtz $24, 1b");
    line("addiu $23, $23, 4");
    line("lui $23, 0x1F80");
    line("sw $2, 0x2080($23)");
    out += "2:\n";
    line("b 2b");
    line("nop");
    out += "        .text\n";
    for (int t = 0; t < 4; t++) {
        out += "thunk" + std::to_string(t) + ":\n";
        for (uint32_t k = 1 + rnd(3); k > 0; k--) alu();
        line("jr $15");
        slot();
    }
    for (int i = 0; i < n; i++) function(i, n);
    out += "        .data\n        .balign 4096\ndata:   .space 4096\ntable:  .space " + std::to_string(4 * n) + "\n";
    FILE* f = std::fopen(argv[2], "w");
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "recomp-randgen: cannot write \"%s\"\n", argv[2]);
        return 1;
    }
    return 0;
}
