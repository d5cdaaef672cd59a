// One small file of every form the decoder accepts, crafted field by field, for the decoder's
// tests and the fuzzer's seeds.
#include "crafted_bitmaps.h"

namespace {

// Shorthands for the cases below.
constexpr BitmapRgb K = {0, 0, 0};
constexpr BitmapRgb R = {255, 0, 0};
constexpr BitmapRgb G = {0, 255, 0};
constexpr BitmapRgb B = {0, 0, 255};
constexpr BitmapRgb W = {255, 255, 255};
// P0 is dark but not black, so a pixel decoded through entry 0 can be told from one that must come
// out as K because its index lies beyond the table or no run-length code wrote it.
constexpr BitmapRgb P0 = {10, 10, 10};
constexpr BitmapRgb P1 = {200, 30, 40};
constexpr BitmapRgb P2 = {20, 40, 220};
constexpr BitmapRgb P3 = {90, 180, 70};

// Rows are listed as the file stores them, so with a positive height the first one is the bottom
// row. The colour count follows the palette's size; a case that needs another count changes it on
// the result, as overcounted does.
BitmapFields Palettised(int32_t width, int32_t height, uint16_t bits,
                        std::vector<BitmapRgb> palette,
                        const std::vector<std::vector<uint32_t>>& rows) {
    BitmapFields bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bits;
    // The count has to be taken before the next line moves the entries out of the parameter.
    bitmap.colorsUsed = static_cast<uint32_t>(palette.size());
    bitmap.palette = std::move(palette);
    bitmap.pixels = PackRows(rows, bits);
    return bitmap;
}

// A pixel is given as one whole number, with red highest in the 24-bit cases: 0x0A141E must decode
// to (10, 20, 30).
BitmapFields Direct(int32_t width, int32_t height, uint16_t bits, std::vector<uint32_t> masks,
                    const std::vector<std::vector<uint32_t>>& rows) {
    BitmapFields bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bits;
    // Without masks the compression is 0 and the depth's default channel layout applies; with
    // masks it is 3, bit fields. The check must come before the move that empties masks.
    bitmap.compression = masks.empty() ? 0 : 3;
    bitmap.masks = std::move(masks);
    bitmap.pixels = PackRows(rows, bits);
    return bitmap;
}

// The codes go in unchecked, so a case may leave out the end marker. In a picture 3 wide, {0, 2,
// 2, 1, 5, 1, 0, 1} moves right 2 and up 1, then asks for five pixels of P1; one fits before the
// row ends, which leaves five black pixels and one P1.
BitmapFields RunLength(int32_t width, int32_t height, uint16_t bits, std::vector<uint8_t> codes) {
    BitmapFields bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bits;
    bitmap.compression = bits == 8 ? 1 : 2;
    bitmap.colorsUsed = 4;
    bitmap.palette = {P0, P1, P2, P3};
    bitmap.pixels = std::move(codes);
    return bitmap;
}

// The 12-byte header has no field for a colour count, so the table's length follows from the bit
// depth alone. A palettised bitmap passed in must therefore carry the full table: 2 entries for 1
// bit, 256 for 8 bits.
BitmapFields Core(BitmapFields bitmap) {
    bitmap.headerSize = 12;
    bitmap.colorsUsed = 0;
    return bitmap;
}

// A full 256-entry table whose entry i is (i, 255 - i, i / 2).
std::vector<BitmapRgb> GreyRamp() {
    std::vector<BitmapRgb> palette;
    // The channels run differently, so a swapped channel or a neighbouring entry shows up: entry
    // 128 is (128, 127, 64), entry 129 is (129, 126, 64).
    for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    return palette;
}

} // namespace

std::vector<AcceptedCase> AcceptedCases() {
    BitmapFields gap = Palettised(1, 1, 8, {P0, P1, P2, P3}, {{3}});
    // File header, info header and four 4-byte entries end at 70; six more bytes put the pixel at
    // 76. Only a decoder that follows the offset finds index 3 there and returns P3.
    gap.pixelOffset = 14 + 40 + 16 + 6;
    std::vector<BitmapRgb> ramp = GreyRamp();
    BitmapFields overcounted = Palettised(2, 1, 1, {P2, P3}, {{1, 0}});
    // Set after Palettised has counted the two real entries. One-bit pixels can reach only indexes
    // 0 and 1, so the row {1, 0} must still give P3, P2.
    overcounted.colorsUsed = 300;
    // Expected channels are scaled to 8 bits: 16 of 31 in 5 bits becomes 132, 1 of 63 in 6 bits
    // becomes 4, and the 10-bit value 0x200 becomes 128. Heights are listed as positive even where
    // the file stores a negative one.
    return {
        {"24-bit, odd width with padded rows",
         WriteBitmapFile(Direct(3, 2, 24, {},
                                {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x0A141E}})),
         3,
         2,
         {R, G, B, W, K, {10, 20, 30}}},
        {"24-bit top-down, turned bottom-up",
         WriteBitmapFile(Direct(2, -2, 24, {}, {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}})),
         2,
         2,
         {B, W, R, G}},
        {"1-bit, ten pixels over two bytes",
         WriteBitmapFile(Palettised(10, 1, 1, {P0, P1}, {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0}})),
         10,
         1,
         {P1, P0, P1, P1, P0, P0, P0, P1, P1, P0}},
        {"4-bit, three colours used, indexes beyond them black",
         WriteBitmapFile(Palettised(3, 2, 4, {P0, P1, P2}, {{2, 1, 0}, {5, 15, 1}})),
         3,
         2,
         {P2, P1, P0, K, K, P1}},
        {"8-bit, two colours used, index 200 black",
         WriteBitmapFile(Palettised(2, 2, 8, {P2, P1}, {{0, 1}, {200, 1}})),
         2,
         2,
         {P2, P1, K, P1}},
        {"8-bit, full table by default",
         WriteBitmapFile([&] {
             BitmapFields full = Palettised(3, 1, 8, ramp, {{0, 128, 255}});
             // A count of zero stands for the full table of the depth, here 256 entries; index 255
             // proves that the last one was read.
             full.colorsUsed = 0;
             return full;
         }()),
         3,
         1,
         {{0, 255, 0}, {128, 127, 64}, {255, 0, 127}}},
        {"1-bit, colours-used beyond two reads only the two indexable entries",
         WriteBitmapFile(overcounted),
         2,
         1,
         {P3, P2}},
        {"8-bit, pixels where the offset says, past a gap", WriteBitmapFile(gap), 1, 1, {P3}},
        {"core header, 1-bit with 3-byte entries",
         WriteBitmapFile(Core(Palettised(3, 1, 1, {P2, P3}, {{1, 0, 1}}))),
         3,
         1,
         {P3, P2, P3}},
        {"core header, 8-bit with 256 3-byte entries",
         WriteBitmapFile(Core(Palettised(2, 1, 8, ramp, {{1, 254}}))),
         2,
         1,
         {{1, 254, 0}, {254, 1, 127}}},
        {"core header, 24-bit",
         WriteBitmapFile(Core(Direct(2, 2, 24, {}, {{0x0000FF, 0x00FF00}, {0xFF0000, 0x102030}}))),
         2,
         2,
         {B, G, R, {16, 32, 48}}},
        {"16-bit, 5-5-5 by default",
         WriteBitmapFile(Direct(3, 1, 16, {}, {{0x7C00, 0x03E0, 0x4210}})),
         3,
         1,
         {R, G, {132, 132, 132}}},
        {"16-bit bit fields, 5-6-5",
         WriteBitmapFile(Direct(3, 1, 16, {0xF800, 0x07E0, 0x001F}, {{0xF800, 0x0020, 0x001F}})),
         3,
         1,
         {R, {0, 4, 0}, B}},
        {"16-bit bit fields, green mask zero",
         WriteBitmapFile(Direct(1, 1, 16, {0x7C00, 0, 0x001F}, {{0x7FFF}})),
         1,
         1,
         {{255, 0, 255}}},
        {"32-bit, blue green red unused by default",
         WriteBitmapFile(Direct(2, 1, 32, {}, {{0xFF112233, 0x00ABCDEF}})),
         2,
         1,
         {{0x11, 0x22, 0x33}, {0xAB, 0xCD, 0xEF}}},
        {"32-bit bit fields, red in the low byte",
         WriteBitmapFile(Direct(1, 1, 32, {0x000000FF, 0x0000FF00, 0x00FF0000}, {{0x00332211}})),
         1,
         1,
         {{0x11, 0x22, 0x33}}},
        {"32-bit bit fields, 10 bits a channel keep their top 8",
         WriteBitmapFile(Direct(1, 1, 32, {0x3FF00000, 0x000FFC00, 0x000003FF},
                                {{0x3FFu << 20 | 0x200u << 10 | 0x001u}})),
         1,
         1,
         {{255, 128, 0}}},
        {"RLE8 runs, absolute run, delta, end of line; unwritten pixels black",
         WriteBitmapFile(RunLength(4, 3, 8, {3, 1, 0, 0,                   // P1 P1 P1, end of line
                                             0, 3, 2, 1, 2, 0, 1, 0, 0, 0, // P2 P1 P2, P0
                                             0, 2, 1, 0, 2, 2, 0, 1})),    // right 1, P2 P2, end
         4,
         3,
         {P1, P1, P1, K, P2, P1, P2, P0, K, P2, P2, K}},
        {"RLE8 delta up a row, run cut at the row's end",
         WriteBitmapFile(RunLength(3, 2, 8, {0, 2, 2, 1, 5, 1, 0, 1})),
         3,
         2,
         {K, K, K, K, K, P1}},
        {"RLE8 stream ending after its last row without end of bitmap",
         WriteBitmapFile(RunLength(2, 1, 8, {2, 3, 0, 0})),
         2,
         1,
         {P3, P3}},
        {"RLE8 top-down, turned bottom-up",
         WriteBitmapFile(RunLength(2, -2, 8, {2, 1, 0, 0, 2, 2, 0, 1})),
         2,
         2,
         {P2, P2, P1, P1}},
        {"RLE4 runs alternate their two colours; absolute nibbles",
         WriteBitmapFile(RunLength(5, 2, 4, {5, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 1})),
         5,
         2,
         {P1, P2, P1, P2, P1, P1, P2, P3, K, K}},
        {"RLE4 absolute run of odd byte count, padded; indexes beyond the table black",
         WriteBitmapFile(RunLength(5, 1, 4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1})),
         5,
         1,
         {P1, P2, P3, K, K}},
    };
}
