// make-images DIR: writes the viewer's six pictures.
//
// Every picture is drawn from integer arithmetic only (hashed value noise, no floating point and
// no varying seeds), so the files come out byte for byte the same on every system and compiler.
// The pictures tile seamlessly, as the ground and the posts repeat their textures. They are
// written in four of the forms the viewer reads (24-bit, 8-bit palettised, 8-bit run-length
// encoded, 4-bit palettised), so that every start-up goes through more than one path of the
// decoder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp_encoder.h"

namespace {

constexpr int side = 256;

using Rgb = BitmapRgb;

// An empty picture of the six pictures' size.
PictureToEncode NewPicture() {
    PictureToEncode picture;
    picture.width = side;
    picture.height = side;
    return picture;
}

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h & 255;
}

// Value noise on a lattice of `cell` pixels, wrapped at the picture's side so that it tiles;
// 0..255.
int ValueNoise(int x, int y, int cell, uint32_t seed) {
    int cells = side / cell;
    int cx = x / cell, cy = y / cell;
    int fx = x % cell, fy = y % cell;
    auto corner = [&](int dx, int dy) {
        return int(Hash(uint32_t((cx + dx) % cells), uint32_t((cy + dy) % cells), seed));
    };
    int top = corner(0, 0) * (cell - fx) + corner(1, 0) * fx;
    int bottom = corner(0, 1) * (cell - fx) + corner(1, 1) * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

// Octaves of value noise from a coarse cell down to 4 pixels, each half the weight; 0..255.
int FractalNoise(int x, int y, int coarsestCell, uint32_t seed) {
    int sum = 0, weights = 0, weight = 256;
    for (int cell = coarsestCell; cell >= 4; cell /= 2, weight /= 2, ++seed) {
        sum += ValueNoise(x, y, cell, seed) * weight;
        weights += weight;
    }
    return sum / weights;
}

uint8_t Clamp(int value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

// Mixes a into b by t/256.
Rgb Mix(Rgb a, Rgb b, int t) {
    return {Clamp(a.red + (b.red - a.red) * t / 256),
            Clamp(a.green + (b.green - a.green) * t / 256),
            Clamp(a.blue + (b.blue - a.blue) * t / 256)};
}

Rgb Shade(Rgb colour, int delta) {
    return {Clamp(colour.red + delta), Clamp(colour.green + delta), Clamp(colour.blue + delta)};
}

// A palette of `count` colours running from a to b.
std::vector<Rgb> Ramp(Rgb a, Rgb b, int count) {
    std::vector<Rgb> palette;
    for (int i = 0; i < count; ++i) palette.push_back(Mix(a, b, i * 256 / (count - 1)));
    return palette;
}

// The ground: grass with patches of bare earth and a few darker tufts.
PictureToEncode DrawGround() {
    PictureToEncode picture = NewPicture();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int patch = FractalNoise(x, y, 64, 11);
            int detail = FractalNoise(x, y, 8, 23) - 128;
            Rgb grass =
                Shade(Mix({52, 112, 34}, {96, 156, 52}, FractalNoise(x, y, 32, 5)), detail / 3);
            Rgb earth =
                Shade(Mix({98, 70, 42}, {134, 100, 62}, FractalNoise(x, y, 16, 7)), detail / 4);
            int t = patch < 100 ? 256 : patch > 124 ? 0 : (124 - patch) * 256 / 24;
            picture.rgb.push_back(Mix(grass, earth, t));
        }
    return picture;
}

// The posts, the top panel and the axle: planks of wood with wavy grain, one palette index a
// shade of brown.
PictureToEncode DrawWood() {
    PictureToEncode picture = NewPicture();
    picture.palette = Ramp({70, 40, 18}, {196, 148, 92}, 256);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int plank = x / 64;
            int wave = FractalNoise(x, y, 32, 31 + uint32_t(plank)) / 4;
            int ring = (x * 4 + wave + plank * 37) % 48;
            int grain = ring < 24 ? ring : 48 - ring;
            int fibre = ValueNoise(x, y, 4, 41) / 8;
            int shade = 60 + grain * 5 + fibre;
            if (x % 64 == 0 || x % 64 == 63) shade = 24;
            picture.indexes.push_back(Clamp(shade));
        }
    return picture;
}

// The hanging triangles: a red banner with a woven look, a gold border and a gold diamond in the
// middle. Few colours in long runs, as run-length encoding suits.
PictureToEncode DrawBanner() {
    PictureToEncode picture = NewPicture();
    picture.palette = {{150, 20, 24},  {124, 14, 20}, {206, 164, 48},
                       {168, 128, 30}, {60, 6, 10},   {236, 206, 110}};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int edge = std::min(std::min(x, side - 1 - x), std::min(y, side - 1 - y));
            int diamond = std::abs(x - 128) + std::abs(y - 128);
            uint8_t index = y % 4 == 3 ? 1 : 0;
            if (diamond < 64) index = y % 4 == 3 ? 3 : 2;
            if (diamond >= 56 && diamond < 60) index = 4;
            if (diamond < 12) index = 5;
            if (edge < 16) index = y % 4 == 3 || x % 4 == 3 ? 3 : 2;
            if (edge >= 16 && edge < 20) index = 4;
            picture.indexes.push_back(index);
        }
    return picture;
}

// The rotor blades: painted steel, lightly brushed, with a yellow stripe near one edge and a red
// tip in one corner so that a mirrored blade shows.
PictureToEncode DrawBlade() {
    PictureToEncode picture = NewPicture();
    picture.palette = Ramp({70, 86, 96}, {150, 168, 176}, 12);
    for (Rgb stripe : Ramp({196, 160, 20}, {244, 210, 60}, 3)) picture.palette.push_back(stripe);
    picture.palette.push_back({176, 28, 24});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int brushed = (ValueNoise(x, y / 16 * 16, 4, 53) + FractalNoise(x, y, 64, 59)) / 2;
            uint8_t index = uint8_t(brushed * 12 / 256);
            if (x >= 36 && x < 76) index = uint8_t(12 + brushed * 3 / 256);
            if (x >= 200 && y < 48) index = 15;
            picture.indexes.push_back(index);
        }
    return picture;
}

// The pyramid: sandstone blocks in a running bond, each block a little different, with darker
// joints.
PictureToEncode DrawSandstone() {
    PictureToEncode picture = NewPicture();
    picture.palette = Ramp({120, 92, 52}, {236, 206, 150}, 256);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int course = y / 32;
            int bx = (x + (course % 2) * 32) % side;
            int block = bx / 64;
            bool joint = y % 32 < 2 || bx % 64 < 2;
            int tint = int(Hash(uint32_t(block), uint32_t(course), 67)) / 6;
            int grit =
                FractalNoise(x, y, 16, 71) / 3 + int(Hash(uint32_t(x), uint32_t(y), 73)) / 16;
            int shade = joint ? 40 + grit / 4 : 90 + tint + grit;
            picture.indexes.push_back(Clamp(shade));
        }
    return picture;
}

// The mirror (never drawn by the scene): a cool diagonal gradient with a soft bright band.
PictureToEncode DrawMirror() {
    PictureToEncode picture = NewPicture();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int along = (x + y) / 2;
            int band = std::abs((x - y) / 2 - 20);
            int glow = band < 40 ? (40 - band) * 3 : 0;
            picture.rgb.push_back(Shade(Mix({96, 112, 132}, {216, 228, 240}, along), glow));
        }
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-images DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    struct Output {
        const char* name;
        std::vector<uint8_t> bytes;
    } outputs[] = {
        {"img.bmp", EncodeBitmapFile(DrawGround(), EncodedForm::Rgb24)},
        {"img2.bmp", EncodeBitmapFile(DrawWood(), EncodedForm::Palette8)},
        {"img6.bmp", EncodeBitmapFile(DrawBanner(), EncodedForm::RunLength8)},
        {"img4.bmp", EncodeBitmapFile(DrawBlade(), EncodedForm::Palette4)},
        {"mir.bmp", EncodeBitmapFile(DrawMirror(), EncodedForm::Rgb24)},
        {"pir.bmp", EncodeBitmapFile(DrawSandstone(), EncodedForm::Palette8)},
    };
    for (const Output& output : outputs)
        if (!SaveFile(dir + "/" + output.name, output.bytes)) {
            std::fprintf(stderr, "make-images: cannot write %s/%s\n", dir.c_str(), output.name);
            return 1;
        }
    return 0;
}
