// vram_class.h - the classes of one 1024 x 512 VRAM image (16-bit words with
// the mask bit) against a reference image, shared by the GL-against-software
// comparator and peer-judge's match mode. Pure code.
//
// Classes, each admitting the ones before it:
//   exact  no word differs;
//   edge   every differing word equals the reference word at one of its 8
//          neighbours, and at most 1 % of the words written differ;
//   lsb    every other differing word is within 1 of the reference word in
//          each 5-bit channel, with the same mask bit.
#pragma once
#include <cstdint>
#include <string>

enum class GlSwClass { exact, edge, lsb };

struct GlSwVerdict {
    bool        ok = false;
    int64_t     differing = 0;   // words that differ
    int64_t     edge_words = 0;  // of them, words only the neighbour rule admits
    int64_t     written = 0;     // words either side changed from initial
    int64_t     broken = 0;      // differing words the class does not admit
    std::string why;             // the first word that broke the class, when not ok
};

// Classifies gl against sw; initial (the starting VRAM) tells which words were written.
GlSwVerdict vram_class_judge(const uint16_t* initial, const uint16_t* sw, const uint16_t* gl, GlSwClass cls);
// The same over images of w x h words (a scaled surface).
GlSwVerdict vram_class_judge_image(const uint16_t* initial, const uint16_t* sw, const uint16_t* gl, int32_t w,
                                   int32_t h, GlSwClass cls);
