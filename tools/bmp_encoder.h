// The one writer of Windows bitmap files, for make-images, the decoder benchmark, the fuzzer's
// seeds and every test: files set field by field (any header size, masks, offsets), and pictures
// encoded in the forms the viewer reads (24-bit, 8-bit and 4-bit palettised, 8-bit run-length).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct BitmapRgb {
    uint8_t red, green, blue;
    bool operator==(const BitmapRgb& other) const {
        return red == other.red && green == other.green && blue == other.blue;
    }
};

// The fields of a bitmap file. The file size and the pixel offset are worked out by
// WriteBitmapFile unless pixelOffset is set.
struct BitmapFields {
    uint32_t headerSize = 40; // 12 writes the core header; other sizes are padded with zeros
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;    // written right after a 40-byte header when not empty
    std::vector<BitmapRgb> palette; // 4-byte entries, 3-byte entries after a 12-byte header
    std::vector<uint8_t> pixels;    // the pixel data exactly as stored
    int64_t pixelOffset = -1;       // -1: right after the colour table
};

inline void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PatchLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The info header; its image size is the size of the pixel data.
inline void PutInfoHeader(std::vector<uint8_t>& bytes, const BitmapFields& bitmap) {
    PutLittleEndian(bytes, bitmap.headerSize, 4);
    if (bitmap.headerSize == 12) {
        PutLittleEndian(bytes, static_cast<uint32_t>(bitmap.width), 2);
        PutLittleEndian(bytes, static_cast<uint32_t>(bitmap.height), 2);
        PutLittleEndian(bytes, 1, 2);
        PutLittleEndian(bytes, bitmap.bitsPerPixel, 2);
        return;
    }
    PutLittleEndian(bytes, static_cast<uint32_t>(bitmap.width), 4);
    PutLittleEndian(bytes, static_cast<uint32_t>(bitmap.height), 4);
    PutLittleEndian(bytes, 1, 2);
    PutLittleEndian(bytes, bitmap.bitsPerPixel, 2);
    PutLittleEndian(bytes, bitmap.compression, 4);
    PutLittleEndian(bytes, static_cast<uint32_t>(bitmap.pixels.size()), 4);
    PutLittleEndian(bytes, 2835, 4);
    PutLittleEndian(bytes, 2835, 4);
    PutLittleEndian(bytes, bitmap.colorsUsed, 4);
    PutLittleEndian(bytes, 0, 4);
    if (bytes.size() < 14 + size_t{bitmap.headerSize})
        bytes.resize(14 + size_t{bitmap.headerSize}, 0);
}

// The file header, the info header, the masks, the colour table and the pixel data.
inline std::vector<uint8_t> WriteBitmapFile(const BitmapFields& bitmap) {
    std::vector<uint8_t> bytes = {'B', 'M'};
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, 0, 4);
    PutInfoHeader(bytes, bitmap);
    for (uint32_t mask : bitmap.masks) PutLittleEndian(bytes, mask, 4);
    for (BitmapRgb colour : bitmap.palette) {
        bytes.insert(bytes.end(), {colour.blue, colour.green, colour.red});
        if (bitmap.headerSize != 12) bytes.push_back(0);
    }
    if (bitmap.pixelOffset > static_cast<int64_t>(bytes.size()))
        bytes.resize(static_cast<size_t>(bitmap.pixelOffset), 0);
    uint32_t offset = bitmap.pixelOffset >= 0 ? static_cast<uint32_t>(bitmap.pixelOffset)
                                              : static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), bitmap.pixels.begin(), bitmap.pixels.end());
    PatchLittleEndian(bytes, 2, static_cast<uint32_t>(bytes.size()));
    PatchLittleEndian(bytes, 10, offset);
    return bytes;
}

// Packs rows of pixel values (file order, so bottom row first unless the height is negative) at
// bitsPerPixel bits each, the leftmost pixel in the high bits of a byte, values of 8 bits and
// more little-endian (0xRRGGBB gives blue, green, red), every row padded to a multiple of 4 bytes.
inline std::vector<uint8_t> PackRows(const std::vector<std::vector<uint32_t>>& rows,
                                     int bitsPerPixel) {
    std::vector<uint8_t> bytes;
    for (const std::vector<uint32_t>& row : rows) {
        size_t rowStart = bytes.size();
        if (bitsPerPixel >= 8) {
            for (uint32_t value : row) PutLittleEndian(bytes, value, bitsPerPixel / 8);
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

inline uint32_t PackedRgb(BitmapRgb colour) {
    return uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | colour.blue;
}

// A picture to encode, rows top to bottom: RGB pixels for 24-bit, palette indexes otherwise.
struct PictureToEncode {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<BitmapRgb> rgb;
    std::vector<uint8_t> indexes;
    std::vector<BitmapRgb> palette;
};

enum class EncodedForm { Rgb24, Palette8, Palette4, RunLength8 };

// The picture's rows bottom first, as pixel values: packed RGB, or palette indexes.
inline std::vector<std::vector<uint32_t>> BottomUpRows(const PictureToEncode& picture, bool rgb) {
    std::vector<std::vector<uint32_t>> rows;
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        rows.emplace_back();
        size_t first = size_t(y) * size_t(picture.width);
        for (int32_t x = 0; x < picture.width; ++x)
            rows.back().push_back(rgb ? PackedRgb(picture.rgb[first + size_t(x)])
                                      : picture.indexes[first + size_t(x)]);
    }
    return rows;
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

// The run-length codes of every row, bottom first, and the end-of-bitmap code.
inline std::vector<uint8_t> EncodeRunLength(const PictureToEncode& picture) {
    std::vector<uint8_t> codes;
    for (int32_t y = picture.height - 1; y >= 0; --y)
        EncodeRunLengthRow(codes, &picture.indexes[size_t(y) * size_t(picture.width)],
                           picture.width);
    codes.insert(codes.end(), {0, 1});
    return codes;
}

// A 40-byte header; a colour table shorter than the depth's full one is announced by its
// colours-used count.
inline std::vector<uint8_t> EncodeBitmapFile(const PictureToEncode& picture, EncodedForm form) {
    BitmapFields bitmap;
    bitmap.width = picture.width;
    bitmap.height = picture.height;
    bitmap.bitsPerPixel = form == EncodedForm::Rgb24 ? 24 : form == EncodedForm::Palette4 ? 4 : 8;
    bitmap.compression = form == EncodedForm::RunLength8 ? 1 : 0;
    if (form != EncodedForm::Rgb24) {
        size_t fullTable = size_t{1} << bitmap.bitsPerPixel;
        bitmap.palette = picture.palette;
        if (picture.palette.size() < fullTable)
            bitmap.colorsUsed = static_cast<uint32_t>(picture.palette.size());
    }
    bitmap.pixels =
        form == EncodedForm::RunLength8
            ? EncodeRunLength(picture)
            : PackRows(BottomUpRows(picture, form == EncodedForm::Rgb24), bitmap.bitsPerPixel);
    return WriteBitmapFile(bitmap);
}

// Writes bytes to path, replacing the file; false when it cannot be written whole.
inline bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}
