// bmp-decode FILE OUT.ppm: decodes a bitmap file and writes it as a binary PPM, reading no more
// of the file than its headers declare.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/bmp_decoder.h"

namespace {

// The headers and the masks of a 40-byte info header: enough to tell how much of the file the
// decoder can use.
constexpr size_t headBytes = 14 + 40 + 12;
// The colour table ends, at the latest, after 256 entries of 4 bytes behind the info header.
constexpr uint64_t colourTableEnd = 14 + 40 + 256 * 4;

uint32_t Read16(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8;
}

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

// How many bytes of the file its headers declare for the decoder: the headers, the colour table
// and the pixel rows, or, for run-length codes, the stream as long as the info header's image
// size says (the rest of the file when it says 0). Headers that the decoder refuses declare
// nothing beyond themselves, so that a huge file behind them is never read.
uint64_t DeclaredBytes(const std::vector<uint8_t>& head) {
    if (head.size() < 18 || head[0] != 'B' || head[1] != 'M') return head.size();
    uint32_t headerSize = Read32(head, 14);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0, imageSize = 0;
    if (headerSize == 12 && head.size() >= 26) {
        width = Read16(head, 18);
        height = Read16(head, 20);
        bits = Read16(head, 24);
    } else if (headerSize == 40 && head.size() >= 54) {
        width = static_cast<int32_t>(Read32(head, 18));
        height = static_cast<int32_t>(Read32(head, 22));
        bits = Read16(head, 28);
        compression = Read32(head, 30);
        imageSize = Read32(head, 34);
    }
    if (height < 0) height = -height;
    if (width <= 0 || height == 0 || width * height > bitmapPixelLimit) return head.size();
    uint64_t pixelOffset = Read32(head, 10);
    if (compression == 1 || compression == 2)
        return imageSize != 0 ? pixelOffset + imageSize : UINT64_MAX;
    uint64_t stride = ((uint64_t(width) * bits + 7) / 8 + 3) & ~uint64_t{3};
    return std::max(colourTableEnd, pixelOffset + stride * uint64_t(height));
}

// Appends up to count bytes from the file; false on a read error.
bool ReadMore(FILE* file, uint64_t count, std::vector<uint8_t>& bytes) {
    uint8_t chunk[65536];
    while (count > 0) {
        size_t got = std::fread(chunk, 1, size_t(std::min<uint64_t>(count, sizeof chunk)), file);
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        count -= got;
    }
    return std::ferror(file) == 0;
}

// Reads the headers, then no more of the file than they declare.
bool ReadDeclaredBytes(const char* path, std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    bool read = ReadMore(file, headBytes, bytes);
    uint64_t declared = DeclaredBytes(bytes);
    if (read && declared > bytes.size()) read = ReadMore(file, declared - bytes.size(), bytes);
    std::fclose(file);
    return read;
}

// PPM runs top-down, the record bottom-up: the rows go out last to first.
bool WritePpm(const char* path, const ImageRecord& image) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = std::fprintf(file, "P6\n%d %d\n255\n", image.width, image.height) > 0;
    size_t rowBytes = size_t(image.width) * 3;
    for (int32_t row = image.height - 1; written && row >= 0; --row)
        written = std::fwrite(image.pixels + size_t(row) * rowBytes, 1, rowBytes, file) == rowBytes;
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bmp-decode FILE OUT.ppm\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    // As in the viewer, a file that cannot be read or is empty cannot be opened as a bitmap.
    if (!ReadDeclaredBytes(argv[1], bytes) || bytes.empty()) {
        std::fprintf(stderr, "Failed to open DIB file %s.\n", argv[1]);
        return 1;
    }
    BitmapFailure failure = BitmapFailure::None;
    ImageRecord* image = DecodeBitmap(bytes.data(), bytes.size(), failure);
    if (!image) {
        std::fprintf(stderr, "%s\n", BitmapFailureText(failure));
        return 1;
    }
    bool written = WritePpm(argv[2], *image);
    FreeImageRecord(image);
    if (!written) {
        std::fprintf(stderr, "bmp-decode: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
