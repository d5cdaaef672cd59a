// write-large-bitmap SIDE FILE: a SIDE x SIDE 24-bit picture of diagonal colour bands, written with
// the project's one bitmap writer, for the tests that need a file far larger than the six images.
#include <cstdio>
#include <cstdlib>

#include "bmp_encoder.h"

int main(int argc, char** argv) {
    int side = argc == 3 ? std::atoi(argv[1]) : 0;
    if (side <= 0 || side > 16384) {
        std::fprintf(stderr, "usage: write-large-bitmap SIDE FILE\n");
        return 2;
    }
    PictureToEncode picture;
    picture.width = picture.height = side;
    picture.rgb.resize(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.rgb[size_t(y) * size_t(side) + size_t(x)] = {
                static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x + y * 3),
                static_cast<uint8_t>((x ^ y) >> 4)};
    return SaveFile(argv[2], EncodeBitmapFile(picture, EncodedForm::Rgb24)) ? 0 : 1;
}
