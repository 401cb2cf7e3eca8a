// exe_parser_fuzz.cpp - fuzz target: PS-X EXE images through the parser.
//
// Inputs whose first byte has its low bit set are a damage over a valid
// image (a 4 KiB payload at 0x80010000 with an analysis-guard trailer): the
// rest is XORed over its first bytes and appended past its end, so header
// fields are what changes. Other inputs are the whole image after the first
// byte. A parse that succeeds must keep its promises (a payload of exactly
// the header's size, a guard inside it, validate() agreeing), and narrowing
// it to a text size taken from the input must leave a valid executable or
// change nothing. The same bytes also go through parse_file, which must
// decide the same way (its messages name a file, not a buffer).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ps1_exe_parser.h"

namespace {

namespace fs = std::filesystem;
using Vandrosel::PS1Executable;
using Vandrosel::PS1ExeParser;

fs::path s_file;
std::vector<uint8_t> s_base;

void remove_file() {
  std::error_code ec;
  fs::remove(s_file, ec);
}

void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path dir = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  s_file = dir / ("vandrosel_fuzz_exe_" + std::to_string(getpid()) + ".exe");
  std::atexit(remove_file);
  s_base.assign(2048 + 4096, 0);
  std::memcpy(s_base.data(), "PS-X EXE", 8);
  put_u32(s_base, 16, 0x80010000);   // entry
  put_u32(s_base, 24, 0x80010000);   // load address
  put_u32(s_base, 28, 4096);         // payload size
  put_u32(s_base, 40, 0x80020000);   // BSS
  put_u32(s_base, 44, 0x100);
  std::memcpy(s_base.data() + 2016, "VNDRGRD1", 8);
  put_u32(s_base, 2024, 64);         // guard bytes
  for (size_t i = 2048; i < s_base.size(); i++) s_base[i] = static_cast<uint8_t>(i * 7);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image;
  if (size >= 1 && (data[0] & 1) != 0) {
    image = s_base;
    for (size_t i = 1; i < size; i++) {
      if (i - 1 < image.size()) image[i - 1] ^= data[i];
      else image.push_back(data[i]);
    }
  } else if (size >= 1) {
    image.assign(data + 1, data + size);
  }

  std::string error;
  std::optional<PS1Executable> exe = PS1ExeParser::parse_buffer(image, error);
  {
    std::ofstream out(s_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  std::string file_error;
  const std::optional<PS1Executable> from_file = PS1ExeParser::parse_file(s_file.string(), file_error);
  if (exe.has_value() != from_file.has_value()) __builtin_trap();
  if (exe && (exe->payload != from_file->payload || exe->header.bytes != from_file->header.bytes ||
              exe->analysis_guard_bytes != from_file->analysis_guard_bytes))
    __builtin_trap();
  if (!exe) {
    if (error.empty()) __builtin_trap();   // a refusal always says why
    return 0;
  }
  if (exe->payload.size() != exe->header.payload_size()) __builtin_trap();
  if (exe->analysis_guard_bytes > exe->payload.size()) __builtin_trap();
  std::string check;
  if (!exe->validate(check)) __builtin_trap();

  uint32_t text_size = 0;
  if (size >= 5) std::memcpy(&text_size, data + size - 4, 4);
  const PS1Executable before = *exe;
  std::string bound_error;
  if (Vandrosel::apply_static_analysis_bound(*exe, text_size, bound_error)) {
    if (!exe->validate(check)) __builtin_trap();
    if (exe->payload.size() > before.payload.size()) __builtin_trap();
  } else if (exe->payload != before.payload || exe->header.bytes != before.header.bytes) {
    __builtin_trap();   // a refusal leaves the executable as it was
  }
  return 0;
}
