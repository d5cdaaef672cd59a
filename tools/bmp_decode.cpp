// bmp-decode FILE OUT.ppm: decodes a bitmap file and writes it as a binary PPM.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/bmp_decoder.h"

namespace {

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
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
    if (!ReadWholeFile(argv[1], bytes) || bytes.empty()) {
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
