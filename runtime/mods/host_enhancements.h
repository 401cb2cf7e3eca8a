// host_enhancements.h - what the built-in enhancement plug-ins ask of the
// host: the request record they fill (CRT filter, image filtering, enhanced
// audio, rewind, internal resolution), the live appliers the host installs,
// the option-text parsers and the internal-resolution line request.
//
// The host's side (reading the record, installing the appliers, resetting
// before each activation) is declared in psx_mods.h. Emulation thread only.
#pragma once
#include <cstdint>

#include "psx_mods.h"

//---- the request record (all zero after psx_host_enh_reset) -------------------------------------------
void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength);
void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter);
void psx_host_enh_request_audio(void);
void psx_host_enh_request_rewind(int32_t depth, int32_t interval);
void psx_host_enh_request_resolution(int32_t value);
// Runs the host's look applier: 1, or 0 when the host installed none.
int  psx_host_enh_apply_live(void);
// Puts value in force as the line request the host's resolution applier
// reads, then runs that applier: 1 when it applied it, else 0.
int  psx_host_enh_apply_resolution_live(int32_t value);

//---- option texts (null allowed; exact, case-sensitive) ------------------------------------------------
int psx_host_enh_parse_screen_kind(const char* text);          // "crt" 1, "composite" 2, "trinitron" 3, else -1
int psx_host_enh_parse_tristate(const char* text);             // "on" 1, "off" 0, else -1
int psx_host_enh_parse_strength(const char* text);             // a whole number 1..100, else 50
int psx_host_enh_parse_smoothing(const char* text);            // "smooth" 1, "sharp" 0, else -1
int psx_host_enh_parse_texture_filter(const char* text);       // "nearest" 0, "bilinear" 1, "xbr" 3, else -1
int psx_host_enh_parse_fmv_filter(const char* text);           // "nearest" 0, "bilinear" 1, "sharp" 2, "bicubic" 3
int psx_host_enh_parse_rewind_depth(const char* text);         // 50, 100, 150 or 200, else 50
int psx_host_enh_parse_rewind_interval(const char* text);      // 1, 4, 8 or 12, else 15
int psx_host_enh_parse_internal_resolution(const char* text);  // "default" 0 or a preset key's code, else 0
// True with *value when text is a whole decimal integer (optional leading
// blanks and sign, nothing after the digits) that fits an int.
bool psx_host_enh_whole_number(const char* text, int* value);
