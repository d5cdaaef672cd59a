// Small bitmap files crafted field by field, for the decoder's tests and the fuzzer's seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CraftedRgb {
    uint8_t red, green, blue;
    bool operator==(const CraftedRgb& other) const {
        return red == other.red && green == other.green && blue == other.blue;
    }
};

// The fields of a bitmap file. The offsets and sizes the file header needs are worked out by
// WriteCraftedBitmap unless pixelOffset is set.
struct CraftedBitmap {
    uint32_t headerSize = 40; // 12 writes the core header; other sizes are padded with zeros
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;     // written right after a 40-byte header when not empty
    std::vector<CraftedRgb> palette; // 4-byte entries, 3-byte entries after a 12-byte header
    std::vector<uint8_t> pixels;     // the pixel data exactly as stored
    int64_t pixelOffset = -1;        // -1: right after the colour table
};

std::vector<uint8_t> WriteCraftedBitmap(const CraftedBitmap& bitmap);

// Packs rows of pixel values (file order, each row `width` values) at bitsPerPixel bits each,
// values of 16 bits and more little-endian, every row padded to a multiple of 4 bytes.
std::vector<uint8_t> PackRows(const std::vector<std::vector<uint32_t>>& rows, int bitsPerPixel);

// One small file of every form the decoder accepts, with what it must decode to: the pixels in
// the record's layout (bottom row first).
struct AcceptedCase {
    std::string name;
    std::vector<uint8_t> file;
    int32_t width;
    int32_t height;
    std::vector<CraftedRgb> pixels;
};

std::vector<AcceptedCase> AcceptedCases();
