// Small bitmap files crafted field by field, for the decoder's tests and the fuzzer's seeds.
#include "crafted_bitmaps.h"

namespace {

void Put(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Patch32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void PutInfoHeader(std::vector<uint8_t>& bytes, const CraftedBitmap& bitmap) {
    Put(bytes, bitmap.headerSize, 4);
    if (bitmap.headerSize == 12) {
        Put(bytes, static_cast<uint32_t>(bitmap.width), 2);
        Put(bytes, static_cast<uint32_t>(bitmap.height), 2);
        Put(bytes, 1, 2);
        Put(bytes, bitmap.bitsPerPixel, 2);
        return;
    }
    Put(bytes, static_cast<uint32_t>(bitmap.width), 4);
    Put(bytes, static_cast<uint32_t>(bitmap.height), 4);
    Put(bytes, 1, 2);
    Put(bytes, bitmap.bitsPerPixel, 2);
    Put(bytes, bitmap.compression, 4);
    Put(bytes, static_cast<uint32_t>(bitmap.pixels.size()), 4);
    Put(bytes, 2835, 4);
    Put(bytes, 2835, 4);
    Put(bytes, bitmap.colorsUsed, 4);
    Put(bytes, 0, 4);
    if (bytes.size() < 14 + size_t{bitmap.headerSize})
        bytes.resize(14 + size_t{bitmap.headerSize}, 0);
}

// Shorthands for the cases below.
constexpr CraftedRgb K = {0, 0, 0};
constexpr CraftedRgb R = {255, 0, 0};
constexpr CraftedRgb G = {0, 255, 0};
constexpr CraftedRgb B = {0, 0, 255};
constexpr CraftedRgb W = {255, 255, 255};
constexpr CraftedRgb P0 = {10, 10, 10};
constexpr CraftedRgb P1 = {200, 30, 40};
constexpr CraftedRgb P2 = {20, 40, 220};
constexpr CraftedRgb P3 = {90, 180, 70};

CraftedBitmap Palettised(int32_t width, int32_t height, uint16_t bits,
                         std::vector<CraftedRgb> palette,
                         const std::vector<std::vector<uint32_t>>& rows) {
    CraftedBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bits;
    bitmap.colorsUsed = static_cast<uint32_t>(palette.size());
    bitmap.palette = std::move(palette);
    bitmap.pixels = PackRows(rows, bits);
    return bitmap;
}

CraftedBitmap Direct(int32_t width, int32_t height, uint16_t bits, std::vector<uint32_t> masks,
                     const std::vector<std::vector<uint32_t>>& rows) {
    CraftedBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bits;
    bitmap.compression = masks.empty() ? 0 : 3;
    bitmap.masks = std::move(masks);
    bitmap.pixels = PackRows(rows, bits);
    return bitmap;
}

CraftedBitmap RunLength(int32_t width, int32_t height, uint16_t bits, std::vector<uint8_t> codes) {
    CraftedBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bits;
    bitmap.compression = bits == 8 ? 1 : 2;
    bitmap.colorsUsed = 4;
    bitmap.palette = {P0, P1, P2, P3};
    bitmap.pixels = std::move(codes);
    return bitmap;
}

CraftedBitmap Core(CraftedBitmap bitmap) {
    bitmap.headerSize = 12;
    bitmap.colorsUsed = 0;
    return bitmap;
}

// A full 256-entry table whose entry i is (i, 255 - i, i / 2).
std::vector<CraftedRgb> GreyRamp() {
    std::vector<CraftedRgb> palette;
    for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    return palette;
}

} // namespace

std::vector<uint8_t> WriteCraftedBitmap(const CraftedBitmap& bitmap) {
    std::vector<uint8_t> bytes = {'B', 'M'};
    Put(bytes, 0, 4);
    Put(bytes, 0, 4);
    Put(bytes, 0, 4);
    PutInfoHeader(bytes, bitmap);
    for (uint32_t mask : bitmap.masks) Put(bytes, mask, 4);
    for (CraftedRgb colour : bitmap.palette) {
        bytes.insert(bytes.end(), {colour.blue, colour.green, colour.red});
        if (bitmap.headerSize != 12) bytes.push_back(0);
    }
    if (bitmap.pixelOffset > static_cast<int64_t>(bytes.size()))
        bytes.resize(static_cast<size_t>(bitmap.pixelOffset), 0);
    uint32_t offset = bitmap.pixelOffset >= 0 ? static_cast<uint32_t>(bitmap.pixelOffset)
                                              : static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), bitmap.pixels.begin(), bitmap.pixels.end());
    Patch32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    Patch32(bytes, 10, offset);
    return bytes;
}

std::vector<uint8_t> PackRows(const std::vector<std::vector<uint32_t>>& rows, int bitsPerPixel) {
    std::vector<uint8_t> bytes;
    for (const std::vector<uint32_t>& row : rows) {
        size_t rowStart = bytes.size();
        if (bitsPerPixel >= 8) {
            for (uint32_t value : row) Put(bytes, value, bitsPerPixel / 8);
        } else {
            int perByte = 8 / bitsPerPixel;
            for (size_t x = 0; x < row.size(); ++x) {
                if (x % size_t(perByte) == 0) bytes.push_back(0);
                int shift = 8 - bitsPerPixel * (int(x % size_t(perByte)) + 1);
                bytes.back() = static_cast<uint8_t>(bytes.back() | row[x] << shift);
            }
        }
        while ((bytes.size() - rowStart) % 4 != 0) bytes.push_back(0);
    }
    return bytes;
}

std::vector<AcceptedCase> AcceptedCases() {
    CraftedBitmap gap = Palettised(1, 1, 8, {P0, P1, P2, P3}, {{3}});
    gap.pixelOffset = 14 + 40 + 16 + 6;
    std::vector<CraftedRgb> ramp = GreyRamp();
    CraftedBitmap overcounted = Palettised(2, 1, 1, {P2, P3}, {{1, 0}});
    overcounted.colorsUsed = 300;
    return {
        {"24-bit, odd width with padded rows",
         WriteCraftedBitmap(Direct(
             3, 2, 24, {}, {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x0A141E}})),
         3,
         2,
         {R, G, B, W, K, {10, 20, 30}}},
        {"24-bit top-down, turned bottom-up",
         WriteCraftedBitmap(Direct(2, -2, 24, {}, {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}})),
         2,
         2,
         {B, W, R, G}},
        {"1-bit, ten pixels over two bytes",
         WriteCraftedBitmap(Palettised(10, 1, 1, {P0, P1}, {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0}})),
         10,
         1,
         {P1, P0, P1, P1, P0, P0, P0, P1, P1, P0}},
        {"4-bit, three colours used, indexes beyond them black",
         WriteCraftedBitmap(Palettised(3, 2, 4, {P0, P1, P2}, {{2, 1, 0}, {5, 15, 1}})),
         3,
         2,
         {P2, P1, P0, K, K, P1}},
        {"8-bit, two colours used, index 200 black",
         WriteCraftedBitmap(Palettised(2, 2, 8, {P2, P1}, {{0, 1}, {200, 1}})),
         2,
         2,
         {P2, P1, K, P1}},
        {"8-bit, full table by default",
         WriteCraftedBitmap([&] {
             CraftedBitmap full = Palettised(3, 1, 8, ramp, {{0, 128, 255}});
             full.colorsUsed = 0;
             return full;
         }()),
         3,
         1,
         {{0, 255, 0}, {128, 127, 64}, {255, 0, 127}}},
        {"1-bit, colours-used beyond two reads only the two indexable entries",
         WriteCraftedBitmap(overcounted), 2, 1, {P3, P2}},
        {"8-bit, pixels where the offset says, past a gap", WriteCraftedBitmap(gap), 1, 1, {P3}},
        {"core header, 1-bit with 3-byte entries",
         WriteCraftedBitmap(Core(Palettised(3, 1, 1, {P2, P3}, {{1, 0, 1}}))),
         3,
         1,
         {P3, P2, P3}},
        {"core header, 8-bit with 256 3-byte entries",
         WriteCraftedBitmap(Core(Palettised(2, 1, 8, ramp, {{1, 254}}))),
         2,
         1,
         {{1, 254, 0}, {254, 1, 127}}},
        {"core header, 24-bit",
         WriteCraftedBitmap(
             Core(Direct(2, 2, 24, {}, {{0x0000FF, 0x00FF00}, {0xFF0000, 0x102030}}))),
         2,
         2,
         {B, G, R, {16, 32, 48}}},
        {"16-bit, 5-5-5 by default",
         WriteCraftedBitmap(Direct(3, 1, 16, {}, {{0x7C00, 0x03E0, 0x4210}})),
         3,
         1,
         {R, G, {132, 132, 132}}},
        {"16-bit bit fields, 5-6-5",
         WriteCraftedBitmap(Direct(3, 1, 16, {0xF800, 0x07E0, 0x001F}, {{0xF800, 0x0020, 0x001F}})),
         3,
         1,
         {R, {0, 4, 0}, B}},
        {"16-bit bit fields, green mask zero",
         WriteCraftedBitmap(Direct(1, 1, 16, {0x7C00, 0, 0x001F}, {{0x7FFF}})),
         1,
         1,
         {{255, 0, 255}}},
        {"32-bit, blue green red unused by default",
         WriteCraftedBitmap(Direct(2, 1, 32, {}, {{0xFF112233, 0x00ABCDEF}})),
         2,
         1,
         {{0x11, 0x22, 0x33}, {0xAB, 0xCD, 0xEF}}},
        {"32-bit bit fields, red in the low byte",
         WriteCraftedBitmap(Direct(1, 1, 32, {0x000000FF, 0x0000FF00, 0x00FF0000}, {{0x00332211}})),
         1,
         1,
         {{0x11, 0x22, 0x33}}},
        {"32-bit bit fields, 10 bits a channel keep their top 8",
         WriteCraftedBitmap(Direct(1, 1, 32, {0x3FF00000, 0x000FFC00, 0x000003FF},
                                   {{0x3FFu << 20 | 0x200u << 10 | 0x001u}})),
         1,
         1,
         {{255, 128, 0}}},
        {"RLE8 runs, absolute run, delta, end of line; unwritten pixels black",
         WriteCraftedBitmap(RunLength(4, 3, 8, {3, 1, 0, 0, // P1 P1 P1, end of line
                                                0, 3, 2, 1, 2, 0, 1, 0, 0, 0, // P2 P1 P2, P0
                                                0, 2, 1, 0, 2, 2, 0, 1})),    // right 1, P2 P2, end
         4,
         3,
         {P1, P1, P1, K, P2, P1, P2, P0, K, P2, P2, K}},
        {"RLE8 delta up a row, run cut at the row's end",
         WriteCraftedBitmap(RunLength(3, 2, 8, {0, 2, 2, 1, 5, 1, 0, 1})),
         3,
         2,
         {K, K, K, K, K, P1}},
        {"RLE8 stream ending after its last row without end of bitmap",
         WriteCraftedBitmap(RunLength(2, 1, 8, {2, 3, 0, 0})),
         2,
         1,
         {P3, P3}},
        {"RLE8 top-down, turned bottom-up",
         WriteCraftedBitmap(RunLength(2, -2, 8, {2, 1, 0, 0, 2, 2, 0, 1})),
         2,
         2,
         {P2, P2, P1, P1}},
        {"RLE4 runs alternate their two colours; absolute nibbles",
         WriteCraftedBitmap(RunLength(5, 2, 4, {5, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 1})),
         5,
         2,
         {P1, P2, P1, P2, P1, P1, P2, P3, K, K}},
        {"RLE4 absolute run of odd byte count, padded; indexes beyond the table black",
         WriteCraftedBitmap(RunLength(5, 1, 4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1})),
         5,
         1,
         {P1, P2, P3, K, K}},
    };
}
