// Decodes a Windows bitmap file held in memory.
#include "render/bmp_decoder.h"

#include <cstdlib>
#include <cstring>

// 16384 is the largest texture side OpenGL implementations offer, so a larger picture could not
// be shown anyway. The cap keeps width * height * 3 far from overflowing size_t even on a 32-bit
// system, and refuses absurd headers before anything is allocated for them.
int64_t bitmapPixelLimit = int64_t{1} << 28;

namespace {

constexpr size_t fileHeaderSize = 14;
constexpr uint32_t coreHeaderSize = 12;
constexpr uint32_t infoHeaderSize = 40;
constexpr uint32_t compressionNone = 0;
constexpr uint32_t compressionRle8 = 1;
constexpr uint32_t compressionRle4 = 2;
constexpr uint32_t compressionBitFields = 3;

// What the headers say, as far as the conversion needs it.
struct BitmapLayout {
    int32_t width;
    int32_t height; // always positive; topDown says which way the file's rows run
    bool topDown;
    uint32_t bitsPerPixel;
    uint32_t compression;
    uint32_t colorsUsed;
    size_t paletteOffset;
    size_t paletteEntrySize;
    uint32_t masks[3]; // red, green, blue, for 16 and 32 bits per pixel
    size_t pixelOffset;
};

// One colour channel of a 16- or 32-bit pixel: shift the pixel down, keep `bits` bits (at most
// 8) and scale them to 0..255 through the table.
struct ChannelField {
    uint32_t shift;
    uint32_t keep;
    uint8_t scale[256];
};

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Read32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// True when count bytes from offset lie inside the buffer. Sizes are 64-bit so that row counts
// times row strides cannot wrap on a 32-bit system.
bool Fits(uint64_t size, uint64_t offset, uint64_t count) {
    return offset <= size && count <= size - offset;
}

bool IsAcceptedDepth(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool IsAcceptedCompression(uint32_t compression, uint32_t bits) {
    if (compression == compressionNone) return true;
    if (compression == compressionRle8) return bits == 8;
    if (compression == compressionRle4) return bits == 4;
    if (compression == compressionBitFields) return bits == 16 || bits == 32;
    return false;
}

// A colour mask must be one unbroken run of bits, or zero (the channel then reads as 0).
bool IsContiguousMask(uint32_t mask) {
    if (mask == 0) return true;
    while ((mask & 1) == 0) mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

// The 12-byte core header: unsigned 16-bit width and height, no compression, 3-byte colours.
BitmapFailure ReadCoreHeader(const uint8_t* data, size_t size, BitmapLayout& layout) {
    if (!Fits(size, fileHeaderSize, coreHeaderSize)) return BitmapFailure::ConversionError;
    const uint8_t* header = data + fileHeaderSize;
    layout.width = Read16(header + 4);
    if (layout.width == 0) return BitmapFailure::ConversionError;
    layout.height = Read16(header + 6);
    if (layout.height == 0) return BitmapFailure::ConversionError;
    layout.bitsPerPixel = Read16(header + 10);
    if (!IsAcceptedDepth(layout.bitsPerPixel)) return BitmapFailure::ConversionError;
    layout.compression = compressionNone;
    layout.paletteOffset = fileHeaderSize + coreHeaderSize;
    layout.paletteEntrySize = 3;
    return BitmapFailure::None;
}

// The 40-byte Windows info header, with the three colour masks after it for bit fields.
BitmapFailure ReadInfoHeader(const uint8_t* data, size_t size, BitmapLayout& layout) {
    if (!Fits(size, fileHeaderSize, infoHeaderSize)) return BitmapFailure::ConversionError;
    const uint8_t* header = data + fileHeaderSize;
    layout.width = static_cast<int32_t>(Read32(header + 4));
    if (layout.width <= 0) return BitmapFailure::ConversionError;
    int32_t height = static_cast<int32_t>(Read32(header + 8));
    if (height == 0 || height == INT32_MIN) return BitmapFailure::ConversionError;
    // A negative height marks a top-down file. The record always holds the bottom-up layout, so
    // its height is the positive row count and the rows are turned round while converting.
    layout.topDown = height < 0;
    layout.height = height < 0 ? -height : height;
    layout.bitsPerPixel = Read16(header + 14);
    if (!IsAcceptedDepth(layout.bitsPerPixel)) return BitmapFailure::ConversionError;
    layout.compression = Read32(header + 16);
    if (!IsAcceptedCompression(layout.compression, layout.bitsPerPixel))
        return BitmapFailure::ConversionError;
    layout.colorsUsed = Read32(header + 32);
    layout.paletteOffset = fileHeaderSize + infoHeaderSize;
    layout.paletteEntrySize = 4;
    if (layout.compression != compressionBitFields) return BitmapFailure::None;
    if (!Fits(size, layout.paletteOffset, 12)) return BitmapFailure::ConversionError;
    for (int channel = 0; channel < 3; ++channel) {
        layout.masks[channel] = Read32(data + layout.paletteOffset + 4 * channel);
        if (!IsContiguousMask(layout.masks[channel])) return BitmapFailure::ConversionError;
    }
    return BitmapFailure::None;
}

// Without bit fields, 16-bit pixels are 5-5-5 and 32-bit pixels blue, green, red, unused.
void SetDefaultMasks(BitmapLayout& layout) {
    if (layout.compression == compressionBitFields) return;
    uint32_t defaults16[3] = {0x7C00, 0x03E0, 0x001F};
    uint32_t defaults32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    std::memcpy(layout.masks, layout.bitsPerPixel == 16 ? defaults16 : defaults32,
                sizeof layout.masks);
}

BitmapFailure ReadHeaders(const uint8_t* data, size_t size, BitmapLayout& layout) {
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return BitmapFailure::UnknownFormat;
    if (!Fits(size, 0, fileHeaderSize + 4)) return BitmapFailure::ConversionError;
    // The header version is judged first: a later version is unknown whatever else it holds.
    uint32_t headerSize = Read32(data + fileHeaderSize);
    if (headerSize != coreHeaderSize && headerSize != infoHeaderSize)
        return BitmapFailure::UnknownFormat;
    layout.pixelOffset = Read32(data + 10);
    if (layout.pixelOffset > size) return BitmapFailure::ConversionError;
    BitmapFailure failure = BitmapFailure::None;
    if (headerSize == coreHeaderSize) failure = ReadCoreHeader(data, size, layout);
    else failure = ReadInfoHeader(data, size, layout);
    if (failure != BitmapFailure::None) return failure;
    if (int64_t{layout.width} * layout.height > bitmapPixelLimit)
        return BitmapFailure::ConversionError;
    SetDefaultMasks(layout);
    return BitmapFailure::None;
}

size_t FileRowBytes(const BitmapLayout& layout) {
    return (size_t{static_cast<uint32_t>(layout.width)} * layout.bitsPerPixel + 7) / 8;
}

// File rows are padded to a multiple of 4 bytes.
size_t FileRowStride(const BitmapLayout& layout) { return (FileRowBytes(layout) + 3) & ~size_t{3}; }

// Uncompressed pixel rows must all be in the buffer; the last row may lack its padding.
BitmapFailure CheckPixelRows(size_t size, const BitmapLayout& layout) {
    if (layout.compression == compressionRle8 || layout.compression == compressionRle4)
        return BitmapFailure::None;
    uint64_t rows = static_cast<uint32_t>(layout.height);
    uint64_t needed = uint64_t{FileRowStride(layout)} * (rows - 1) + FileRowBytes(layout);
    if (!Fits(size, layout.pixelOffset, needed)) return BitmapFailure::ConversionError;
    return BitmapFailure::None;
}

// The colour table as 256 RGB entries; entries the file does not have, and therefore palette
// indexes beyond its table, are black. A colours-used count beyond the depth's 2, 16 or 256
// entries only reads the entries a pixel can index.
BitmapFailure ReadPalette(const uint8_t* data, size_t size, const BitmapLayout& layout,
                          uint8_t palette[256][3]) {
    std::memset(palette, 0, 256 * 3);
    if (layout.bitsPerPixel > 8) return BitmapFailure::None;
    uint32_t indexable = uint32_t{1} << layout.bitsPerPixel;
    uint32_t entries = layout.colorsUsed != 0 ? layout.colorsUsed : indexable;
    if (entries > indexable) entries = indexable;
    if (!Fits(size, layout.paletteOffset, uint64_t{entries} * layout.paletteEntrySize))
        return BitmapFailure::ConversionError;
    const uint8_t* entry = data + layout.paletteOffset;
    for (uint32_t index = 0; index < entries; ++index, entry += layout.paletteEntrySize) {
        palette[index][0] = entry[2];
        palette[index][1] = entry[1];
        palette[index][2] = entry[0];
    }
    return BitmapFailure::None;
}

BitmapFailure AllocateImage(const BitmapLayout& layout, ImageRecord*& image) {
    image = static_cast<ImageRecord*>(std::malloc(sizeof(ImageRecord)));
    if (!image) return BitmapFailure::OutOfMemory;
    image->width = layout.width;
    image->height = layout.height;
    size_t blockSize =
        size_t{static_cast<uint32_t>(layout.width)} * static_cast<uint32_t>(layout.height) * 3;
    // Run-length codes may leave pixels unwritten: those stay black.
    bool runLength = layout.compression == compressionRle8 || layout.compression == compressionRle4;
    image->pixels =
        static_cast<uint8_t*>(runLength ? std::calloc(blockSize, 1) : std::malloc(blockSize));
    if (!image->pixels) return BitmapFailure::OutOfMemory;
    return BitmapFailure::None;
}

// The block row that the file's row number `fileRow` (in file order) lands on.
uint8_t* BlockRow(const ImageRecord& image, const BitmapLayout& layout, int32_t fileRow) {
    int32_t row = layout.topDown ? layout.height - 1 - fileRow : fileRow;
    return image.pixels +
           size_t{static_cast<uint32_t>(row)} * static_cast<uint32_t>(image.width) * 3;
}

void ConvertRow24(const uint8_t* source, uint8_t* target, int32_t width) {
    for (int32_t x = 0; x < width; ++x, source += 3, target += 3) {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
    }
}

// Palettised rows go through a table from one file byte to the RGB of all the pixels it holds
// (8, 2 or 1 of them); the row's last byte may hold fewer.
template <int pixelsPerByte>
void ExpandRow(const uint8_t* source, uint8_t* target, int32_t width,
               const uint8_t (*byteColors)[pixelsPerByte * 3]) {
    int32_t wholeBytes = width / pixelsPerByte;
    for (int32_t i = 0; i < wholeBytes; ++i, target += pixelsPerByte * 3)
        std::memcpy(target, byteColors[source[i]], pixelsPerByte * 3);
    int32_t rest = width % pixelsPerByte;
    if (rest != 0) std::memcpy(target, byteColors[source[wholeBytes]], size_t(rest) * 3);
}

template <int pixelsPerByte>
void ConvertPalettised(const uint8_t* data, const BitmapLayout& layout,
                       const uint8_t palette[256][3], ImageRecord& image) {
    constexpr int bits = 8 / pixelsPerByte;
    constexpr int indexMask = (1 << bits) - 1;
    static_assert(pixelsPerByte * 3 <= 24, "one byte holds at most 8 pixels");
    uint8_t byteColors[256][pixelsPerByte * 3];
    for (int value = 0; value < 256; ++value)
        for (int pixel = 0; pixel < pixelsPerByte; ++pixel) {
            int index = (value >> (8 - bits * (pixel + 1))) & indexMask;
            std::memcpy(byteColors[value] + pixel * 3, palette[index], 3);
        }
    size_t stride = FileRowStride(layout);
    const uint8_t* source = data + layout.pixelOffset;
    for (int32_t row = 0; row < layout.height; ++row, source += stride)
        ExpandRow<pixelsPerByte>(source, BlockRow(image, layout, row), layout.width, byteColors);
}

void SetChannelField(uint32_t mask, ChannelField& field) {
    uint32_t shift = 0;
    uint32_t bits = 0;
    if (mask != 0) {
        while (((mask >> shift) & 1) == 0) ++shift;
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1) != 0) ++bits;
    }
    // Fields wider than 8 bits keep their top 8 bits.
    if (bits > 8) {
        shift += bits - 8;
        bits = 8;
    }
    field.shift = shift;
    field.keep = (uint32_t{1} << bits) - 1;
    for (uint32_t value = 0; value < 256; ++value)
        field.scale[value] =
            field.keep == 0
                ? 0
                : static_cast<uint8_t>(((value & field.keep) * 255 + field.keep / 2) / field.keep);
}

template <int bytesPerPixel>
void ConvertMasked(const uint8_t* data, const BitmapLayout& layout, ImageRecord& image) {
    ChannelField fields[3];
    for (int channel = 0; channel < 3; ++channel)
        SetChannelField(layout.masks[channel], fields[channel]);
    size_t stride = FileRowStride(layout);
    const uint8_t* source = data + layout.pixelOffset;
    for (int32_t row = 0; row < layout.height; ++row, source += stride) {
        uint8_t* target = BlockRow(image, layout, row);
        const uint8_t* pixel = source;
        for (int32_t x = 0; x < layout.width; ++x, pixel += bytesPerPixel, target += 3) {
            uint32_t value = bytesPerPixel == 2 ? Read16(pixel) : Read32(pixel);
            for (int channel = 0; channel < 3; ++channel)
                target[channel] =
                    fields[channel].scale[(value >> fields[channel].shift) & fields[channel].keep];
        }
    }
}

void Convert24(const uint8_t* data, const BitmapLayout& layout, ImageRecord& image) {
    size_t stride = FileRowStride(layout);
    const uint8_t* source = data + layout.pixelOffset;
    for (int32_t row = 0; row < layout.height; ++row, source += stride)
        ConvertRow24(source, BlockRow(image, layout, row), layout.width);
}

// Writes a run of palette colours into one row from column x on, dropping what lies beyond the
// row's end (a run may not spill into the next row).
void FillRun(uint8_t* rowStart, int32_t width, int32_t x, int32_t count, const uint8_t* first,
             const uint8_t* second) {
    if (count > width - x) count = width - x;
    uint8_t* target = rowStart + size_t(x) * 3;
    for (int32_t i = 0; i < count; ++i, target += 3)
        std::memcpy(target, (i & 1) ? second : first, 3);
}

// Moves along a row; columns past its end are all alike (nothing is written there), so the
// position stops at the end instead of growing without bound over a long stream.
int32_t Advance(int32_t x, int32_t step, int32_t width) {
    return step < width - x ? x + step : width;
}

// Run-length codes: a count byte and a colour byte make a run; a zero count byte escapes to end
// of line (0), end of bitmap (1), delta (2, then right and up offsets) or an absolute run of n
// literal pixels (n >= 3), padded to an even byte count. The stream may end without its end of
// bitmap only once every row has been reached; a stream cut short anywhere else is refused.
BitmapFailure DecodeRunLength(const uint8_t* data, size_t size, const BitmapLayout& layout,
                              const uint8_t palette[256][3], ImageRecord& image) {
    bool fourBit = layout.compression == compressionRle4;
    const uint8_t* in = data + layout.pixelOffset;
    const uint8_t* end = data + size;
    int32_t x = 0;
    int32_t y = 0;
    while (y < layout.height) {
        if (end - in < 2) return BitmapFailure::ConversionError;
        uint8_t count = in[0];
        uint8_t value = in[1];
        in += 2;
        uint8_t* row = BlockRow(image, layout, y);
        if (count != 0) {
            const uint8_t* first = palette[fourBit ? value >> 4 : value];
            const uint8_t* second = palette[fourBit ? value & 15 : value];
            FillRun(row, layout.width, x, count, first, second);
            x = Advance(x, count, layout.width);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return BitmapFailure::None;
        } else if (value == 2) {
            if (end - in < 2) return BitmapFailure::ConversionError;
            x = Advance(x, in[0], layout.width);
            y += in[1];
            in += 2;
        } else {
            size_t literalBytes = fourBit ? (value + 1u) / 2 : value;
            size_t paddedBytes = (literalBytes + 1) & ~size_t{1};
            if (size_t(end - in) < literalBytes) return BitmapFailure::ConversionError;
            for (int32_t i = 0; i < value && x + i < layout.width; ++i) {
                uint8_t index = fourBit ? ((i & 1) ? in[i / 2] & 15 : in[i / 2] >> 4) : in[i];
                std::memcpy(row + size_t(x + i) * 3, palette[index], 3);
            }
            x = Advance(x, value, layout.width);
            in += paddedBytes < size_t(end - in) ? paddedBytes : size_t(end - in);
        }
    }
    return BitmapFailure::None;
}

BitmapFailure ConvertPixels(const uint8_t* data, size_t size, const BitmapLayout& layout,
                            const uint8_t palette[256][3], ImageRecord& image) {
    if (layout.compression == compressionRle8 || layout.compression == compressionRle4)
        return DecodeRunLength(data, size, layout, palette, image);
    switch (layout.bitsPerPixel) {
    case 1:
        ConvertPalettised<8>(data, layout, palette, image);
        break;
    case 4:
        ConvertPalettised<2>(data, layout, palette, image);
        break;
    case 8:
        ConvertPalettised<1>(data, layout, palette, image);
        break;
    case 16:
        ConvertMasked<2>(data, layout, image);
        break;
    case 24:
        Convert24(data, layout, image);
        break;
    case 32:
        ConvertMasked<4>(data, layout, image);
        break;
    }
    return BitmapFailure::None;
}

} // namespace

const char* BitmapFailureText(BitmapFailure failure) {
    switch (failure) {
    case BitmapFailure::UnknownFormat:
        return "Unknown DIB file format.";
    case BitmapFailure::OutOfMemory:
        return "Out of memory.";
    case BitmapFailure::ConversionError:
        return "Image file conversion error.";
    case BitmapFailure::None:
        break;
    }
    return "";
}

// A buffer that does not begin with "BM" is refused as an unknown format: bare device-independent
// bitmaps without their file header are not read.
ImageRecord* DecodeBitmap(const uint8_t* data, size_t size, BitmapFailure& failure) {
    BitmapLayout layout{};
    uint8_t palette[256][3];
    ImageRecord* image = nullptr;
    failure = ReadHeaders(data, size, layout);
    if (failure == BitmapFailure::None) failure = ReadPalette(data, size, layout, palette);
    if (failure == BitmapFailure::None) failure = CheckPixelRows(size, layout);
    if (failure == BitmapFailure::None) failure = AllocateImage(layout, image);
    if (failure == BitmapFailure::None)
        failure = ConvertPixels(data, size, layout, palette, *image);
    if (failure == BitmapFailure::None) return image;
    FreeImageRecord(image);
    return nullptr;
}

void FreeImageRecord(ImageRecord* image) {
    if (!image) return;
    std::free(image->pixels);
    std::free(image);
}
