// Writes pictures as Windows bitmap files in the forms the viewer reads (24-bit, 8-bit and 4-bit
// palettised, 8-bit run-length encoded); used by make-images and the decoder benchmark.
#pragma once

#include <cstdint>
#include <vector>

struct EncodedRgb {
    uint8_t red, green, blue;
};

// A picture to encode, rows top to bottom: RGB pixels for 24-bit, palette indexes otherwise.
struct PictureToEncode {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<EncodedRgb> rgb;
    std::vector<uint8_t> indexes;
    std::vector<EncodedRgb> palette;
};

enum class EncodedForm { Rgb24, Palette8, Palette4, RunLength8 };

inline void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

inline void PatchLittleEndian(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// The file header and the 40-byte info header, then the colour table. A table shorter than the
// depth's full one is announced by its colours-used count. The file size, pixel offset and
// image size are patched in once the pixels are written.
inline std::vector<uint8_t> EncodeHeaders(const PictureToEncode& picture, int bitsPerPixel,
                                          uint32_t compression) {
    std::vector<uint8_t> out = {'B', 'M'};
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 40, 4);
    PutLittleEndian(out, uint32_t(picture.width), 4);
    PutLittleEndian(out, uint32_t(picture.height), 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, uint32_t(bitsPerPixel), 2);
    PutLittleEndian(out, compression, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 2835, 4);
    PutLittleEndian(out, 2835, 4);
    size_t fullTable = bitsPerPixel <= 8 ? size_t{1} << bitsPerPixel : 0;
    PutLittleEndian(out, picture.palette.size() < fullTable ? uint32_t(picture.palette.size()) : 0,
                    4);
    PutLittleEndian(out, 0, 4);
    if (bitsPerPixel > 8) return out;
    for (EncodedRgb colour : picture.palette)
        out.insert(out.end(), {colour.blue, colour.green, colour.red, 0});
    return out;
}

// Bottom row first, each row padded to a multiple of 4 bytes.
inline void EncodeRows(std::vector<uint8_t>& out, const PictureToEncode& picture,
                       int bitsPerPixel) {
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        size_t rowStart = out.size();
        size_t first = size_t(y) * size_t(picture.width);
        for (int32_t x = 0; x < picture.width; ++x) {
            if (bitsPerPixel == 24) {
                EncodedRgb colour = picture.rgb[first + size_t(x)];
                out.insert(out.end(), {colour.blue, colour.green, colour.red});
            } else if (bitsPerPixel == 8) {
                out.push_back(picture.indexes[first + size_t(x)]);
            } else if (x % 2 == 0) {
                out.push_back(uint8_t(picture.indexes[first + size_t(x)] << 4));
            } else {
                out.back() = uint8_t(out.back() | picture.indexes[first + size_t(x)]);
            }
        }
        while ((out.size() - rowStart) % 4 != 0) out.push_back(0);
    }
}

// One row of 8-bit run-length codes: repeats become runs; stretches of three or more differing
// pixels become absolute runs (padded to an even length); the row ends with an end-of-line code.
inline void EncodeRunLengthRow(std::vector<uint8_t>& out, const uint8_t* row, int32_t width) {
    int32_t x = 0;
    while (x < width) {
        int32_t run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
        if (run >= 2) {
            out.insert(out.end(), {uint8_t(run), row[x]});
            x += run;
            continue;
        }
        int32_t literal = 1;
        while (x + literal < width && literal < 255 &&
               (x + literal + 1 >= width || row[x + literal] != row[x + literal + 1]))
            ++literal;
        if (literal < 3) {
            out.insert(out.end(), {1, row[x]});
            x += 1;
            continue;
        }
        out.insert(out.end(), {0, uint8_t(literal)});
        out.insert(out.end(), row + x, row + x + literal);
        if (literal % 2 == 1) out.push_back(0);
        x += literal;
    }
    out.insert(out.end(), {0, 0});
}

inline std::vector<uint8_t> EncodeBitmapFile(const PictureToEncode& picture, EncodedForm form) {
    int bits = form == EncodedForm::Rgb24 ? 24 : form == EncodedForm::Palette4 ? 4 : 8;
    uint32_t compression = form == EncodedForm::RunLength8 ? 1 : 0;
    std::vector<uint8_t> out = EncodeHeaders(picture, bits, compression);
    size_t pixelOffset = out.size();
    if (form == EncodedForm::RunLength8) {
        for (int32_t y = picture.height - 1; y >= 0; --y)
            EncodeRunLengthRow(out, &picture.indexes[size_t(y) * size_t(picture.width)],
                               picture.width);
        out.insert(out.end(), {0, 1});
    } else {
        EncodeRows(out, picture, bits);
    }
    PatchLittleEndian(out, 2, uint32_t(out.size()));
    PatchLittleEndian(out, 10, uint32_t(pixelOffset));
    PatchLittleEndian(out, 34, uint32_t(out.size() - pixelOffset));
    return out;
}
