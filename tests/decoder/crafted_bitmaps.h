// Small bitmap files crafted field by field with the shared writer, for the decoder's tests and
// the fuzzer's seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_encoder.h"

// One small file of every form the decoder accepts, with what it must decode to: the pixels in
// the record's layout (bottom row first).
struct AcceptedCase {
    std::string name;
    std::vector<uint8_t> file;
    int32_t width;
    int32_t height;
    std::vector<BitmapRgb> pixels;
};

std::vector<AcceptedCase> AcceptedCases();
