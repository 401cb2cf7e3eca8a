// recomp_main.cpp - the psx-recomp command line.
//
//   psx-recomp game --exe FILE --out DIR [--seeds FILE] [--stem NAME] [--expect-parts N]
//   psx-recomp game --empty --out DIR [--stem NAME]
//
// The first translates the EXE's text and writes <stem>_full.cpp (or, past
// 2,000 functions, <stem>_part_NN.cpp files with an empty _full.cpp) and
// <stem>_dispatch.cpp; the second writes the zero-record dispatch file the
// runtime carries without translations. The stem defaults to the EXE's file
// name without ".exe" (and to "TKRZ_004.17", the built-in title, with
// --empty); it names files only and never reaches the emitted source. Every
// file is written atomically. Exit 0 on success, 1 with one line on stderr.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/ps1_exe_parser.h"
#include "recomp.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace {

struct Args {
    std::string exe, out, seeds, stem;
    bool empty = false;
    long expect_parts = -1;
};

void usage(FILE* f)
{
    std::fputs("usage: psx-recomp game --exe FILE --out DIR [--seeds FILE] [--stem NAME] [--expect-parts N]\n"
               "       psx-recomp game --empty --out DIR [--stem NAME]\n",
               f);
}

bool stem_ok(const std::string& s)
{
    if (s.empty() || s.size() > 64 || s[0] == '.') return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-'))
            return false;
    return true;
}

// A file whose text is unchanged is left alone, so its time stays and the
// build does not recompile the translation after every rebuild of this tool.
bool same_text(const fs::path& p, const std::string& text)
{
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec || size != text.size()) return false;
    std::ifstream in(p, std::ios::binary);
    std::string old(text.size(), '\0');
    return in.read(old.data(), static_cast<std::streamsize>(old.size())) && old == text;
}

void write(const fs::path& p, const std::string& text)
{
    if (same_text(p, text)) return;
    std::string err;
    if (!psx::atomic_write_file(p, text, &err)) throw std::runtime_error("cannot write \"" + p.string() + "\": " + err);
}

Recomp::Image load_image(const std::string& path)
{
    std::string error;
    const auto exe = Vandrosel::PS1ExeParser::parse_file(path, error);
    if (!exe) throw std::runtime_error(path + ": " + error);
    Recomp::Image img;
    img.text_lo = exe->header.load_address();
    img.entry_pc = exe->header.entry_pc();
    const size_t bytes = (exe->payload.size() - exe->analysis_guard_bytes) & ~size_t{3};
    img.words.resize(bytes / 4);
    for (size_t i = 0; i < img.words.size(); i++) {
        const uint8_t* b = exe->payload.data() + 4 * i;
        img.words[i] = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    if ((img.text_lo & 3) != 0) throw std::runtime_error(path + ": the load address is not word-aligned");
    return img;
}

int run(const Args& a)
{
    const fs::path out(a.out);
    if (!fs::is_directory(out)) throw std::runtime_error("the output folder \"" + a.out + "\" does not exist");
    std::string stem = a.stem;
    if (stem.empty()) {
        if (a.empty) {
            stem = "TKRZ_004.17";
        } else {
            stem = fs::path(a.exe).filename().string();
            if (stem.size() > 4 && (stem.ends_with(".exe") || stem.ends_with(".EXE"))) stem.resize(stem.size() - 4);
        }
    }
    if (!stem_ok(stem))
        throw std::runtime_error("the stem \"" + stem + "\" is not usable in a file name (letters, digits, '_', '.', '-'; up to 64)");
    if (a.empty) {
        write(out / (stem + "_dispatch.cpp"), Recomp::emit_dispatch(nullptr, nullptr, stem));
        return 0;
    }
    const Recomp::Image img = load_image(a.exe);
    const std::vector<uint32_t> seeds = a.seeds.empty() ? std::vector<uint32_t>{} : Recomp::read_seeds(a.seeds);
    const Recomp::Program p = Recomp::discover(img, seeds);
    const size_t n = p.functions.size();
    const size_t parts = n > Recomp::FUNCTIONS_PER_FILE ? (n + Recomp::FUNCTIONS_PER_FILE - 1) / Recomp::FUNCTIONS_PER_FILE : 0;
    if (a.expect_parts >= 0 && static_cast<size_t>(a.expect_parts) != parts)
        throw std::runtime_error(a.exe + ": " + std::to_string(n) + " functions need " + std::to_string(parts) +
                                 " part files, the build expects " + std::to_string(a.expect_parts));
    if (parts == 0) {
        write(out / (stem + "_full.cpp"), Recomp::emit_functions(img, p, 0, n, stem));
    } else {
        write(out / (stem + "_full.cpp"), Recomp::emit_functions(img, p, 0, 0, stem));
        for (size_t i = 0; i < parts; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "_part_%02zu.cpp", i);
            write(out / (stem + name),
                  Recomp::emit_functions(img, p, i * Recomp::FUNCTIONS_PER_FILE, Recomp::FUNCTIONS_PER_FILE, stem));
        }
    }
    write(out / (stem + "_dispatch.cpp"), Recomp::emit_dispatch(&img, &p, stem));
    size_t insns = 0;
    for (const auto& f : p.functions) insns += f.insns.size();
    std::printf("psx-recomp: %zu functions, %zu instructions translated\n", n, insns);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Args a;
    if (argc < 2 || std::string(argv[1]) != "game") {
        usage(stderr);
        return 1;
    }
    for (int i = 2; i < argc; i++) {
        const std::string s = argv[i];
        auto value = [&](std::string* dst) {
            if (i + 1 >= argc) return false;
            *dst = argv[++i];
            return true;
        };
        std::string num;
        bool ok = true;
        if (s == "--exe") ok = value(&a.exe);
        else if (s == "--out") ok = value(&a.out);
        else if (s == "--seeds") ok = value(&a.seeds);
        else if (s == "--stem") ok = value(&a.stem);
        else if (s == "--empty") a.empty = true;
        else if (s == "--expect-parts") {
            ok = value(&num) && !num.empty() && num.find_first_not_of("0123456789") == std::string::npos && num.size() < 6;
            if (ok) a.expect_parts = std::stol(num);
        } else ok = false;
        if (!ok) {
            std::fprintf(stderr, "psx-recomp: bad or incomplete option \"%s\"\n", s.c_str());
            usage(stderr);
            return 1;
        }
    }
    if (a.out.empty() || (a.empty == !a.exe.empty())) {
        usage(stderr);
        return 1;
    }
    try {
        return run(a);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psx-recomp: %s\n", e.what());
        return 1;
    }
}
