// make-icon IMG_DIR OUT_DIR: draws the desktop icon from the scene's pictures, as PNG files and
// as the Windows program's .ico.
//
// The icon is the scene seen from the front on a rounded tile: the dark-blue sky, the ground in
// perspective, the pyramid on the top panel, the posts, the hanging triangle and a rotor, each
// textured with its own picture from img/. Everything is integer arithmetic over a 1024-unit
// design square, sampled 4 x 4 times per pixel, and the PNG files hold their pixels in stored
// (uncompressed) deflate blocks, so the files come out byte for byte the same on every system.
// The .ico holds the small sizes as 32-bit bitmaps, which every Windows reads, and the largest as
// PNG, as Windows' own icons do.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "render/bmp_decoder.h"

namespace {

constexpr int design = 1024;
constexpr int samplesPerSide = 4;
constexpr int iconSizes[] = {48, 128, 256};
constexpr int windowsBitmapSizes[] = {16, 32, 48};
constexpr int windowsPngSize = 256;

struct Rgb {
    int red, green, blue;
};

struct Texture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom
};

// The pictures the icon is textured with, by their part of the scene.
struct Pictures {
    Texture ground, wood, banner, blade, sandstone;
} pictures;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

// Decodes one picture and turns its rows top to bottom.
bool LoadTexture(const std::string& path, Texture& texture) {
    std::vector<uint8_t> bytes;
    BitmapFailure failure = BitmapFailure::None;
    if (!ReadWholeFile(path, bytes)) return false;
    ImageRecord* image = DecodeBitmap(bytes.data(), bytes.size(), failure);
    if (!image) return false;
    texture.width = image->width;
    texture.height = image->height;
    size_t rowBytes = size_t(image->width) * 3;
    for (int32_t row = image->height - 1; row >= 0; --row) {
        const uint8_t* first = image->pixels + size_t(row) * rowBytes;
        texture.rgb.insert(texture.rgb.end(), first, first + rowBytes);
    }
    FreeImageRecord(image);
    return true;
}

bool LoadPictures(const std::string& dir) {
    return LoadTexture(dir + "/img.bmp", pictures.ground) &&
           LoadTexture(dir + "/img2.bmp", pictures.wood) &&
           LoadTexture(dir + "/img6.bmp", pictures.banner) &&
           LoadTexture(dir + "/img4.bmp", pictures.blade) &&
           LoadTexture(dir + "/pir.bmp", pictures.sandstone);
}

// The texel at (u, v), repeating the picture in both directions as the scene's textures do.
Rgb Texel(const Texture& texture, int u, int v) {
    int x = (u % texture.width + texture.width) % texture.width;
    int y = (v % texture.height + texture.height) % texture.height;
    const uint8_t* texel = &texture.rgb[(size_t(y) * size_t(texture.width) + size_t(x)) * 3];
    return {texel[0], texel[1], texel[2]};
}

// Mixes a into b by t/256.
Rgb Mix(Rgb a, Rgb b, int t) {
    return {a.red + (b.red - a.red) * t / 256, a.green + (b.green - a.green) * t / 256,
            a.blue + (b.blue - a.blue) * t / 256};
}

// Scales a colour by t/256, for the faces turned away from the light.
Rgb Dim(Rgb colour, int t) {
    return {colour.red * t / 256, colour.green * t / 256, colour.blue * t / 256};
}

// The integer square root, bit by bit from the highest.
int SquareRoot(int64_t value) {
    int64_t root = 0;
    for (int64_t bit = int64_t(1) << 30; bit > 0; bit >>= 1)
        if ((root + bit) * (root + bit) <= value) root += bit;
    return int(root);
}

// Twice the signed area of (a, b, p): positive when p lies left of the edge from a to b.
int64_t Edge(int ax, int ay, int bx, int by, int x, int y) {
    return int64_t(bx - ax) * (y - ay) - int64_t(by - ay) * (x - ax);
}

// Whether (x, y) lies in the triangle a, b, c given in either winding.
bool InTriangle(const int (&t)[6], int x, int y) {
    int64_t ab = Edge(t[0], t[1], t[2], t[3], x, y);
    int64_t bc = Edge(t[2], t[3], t[4], t[5], x, y);
    int64_t ca = Edge(t[4], t[5], t[0], t[1], x, y);
    return (ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0);
}

// The distance from (x, y) to the edge a-b, for a point on the inner side of it.
int64_t EdgeDistance(int ax, int ay, int bx, int by, int x, int y) {
    int64_t length = SquareRoot(int64_t(bx - ax) * (bx - ax) + int64_t(by - ay) * (by - ay));
    int64_t area = Edge(ax, ay, bx, by, x, y);
    return std::abs(area) / length;
}

bool InRectangle(int left, int top, int right, int bottom, int x, int y) {
    return x >= left && x < right && y >= top && y < bottom;
}

// The tile: a rounded square, its signed distance from the outline (negative inside).
constexpr int tileNear = 64, tileFar = 960, tileRadius = 176, tileBorder = 18;
int TileDistance(int x, int y) {
    int centre = (tileNear + tileFar) / 2, straight = (tileFar - tileNear) / 2 - tileRadius;
    int qx = std::abs(x - centre) - straight, qy = std::abs(y - centre) - straight;
    int64_t ox = std::max(qx, 0), oy = std::max(qy, 0);
    return SquareRoot(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0) - tileRadius;
}

// The sky above the horizon, lighter towards it; the ground below in perspective, fading into
// the haze of the horizon with distance.
constexpr int horizon = 600;
constexpr Rgb skyTop = {40, 40, 108}, haze = {64, 64, 150};
Rgb Backdrop(int x, int y) {
    if (y < horizon) return Mix(skyTop, haze, y * 256 / horizon);
    int depth = 98304 / (y - horizon + 12);
    Rgb ground = Texel(pictures.ground, (x - design / 2) * depth / 512 + 128, depth / 2);
    return Mix(ground, haze, depth > 4096 ? 256 : depth / 16);
}

// The pyramid on the top panel: its left face in the light, its right face in shade.
constexpr int pyramid[6] = {512, 170, 252, 424, 772, 424};
bool Pyramid(int x, int y, Rgb& colour) {
    if (!InTriangle(pyramid, x, y)) return false;
    colour = Texel(pictures.sandstone, x / 2, y / 2);
    if (x >= pyramid[0]) colour = Dim(colour, 176);
    return true;
}

// The top panel and the two posts under it, with the posts' inner sides in shade.
bool Woodwork(int x, int y, Rgb& colour) {
    bool front = InRectangle(212, 424, 812, 480, x, y) || InRectangle(232, 480, 352, 836, x, y) ||
                 InRectangle(672, 480, 792, 836, x, y);
    bool side = InRectangle(352, 480, 378, 800, x, y) || InRectangle(646, 480, 672, 800, x, y);
    if (!front && !side) return false;
    colour = Texel(pictures.wood, x / 2, y / 2);
    if (side) colour = Dim(colour, 150);
    return true;
}

// The triangle hanging from the panel, point down, red with a gold border.
constexpr int hanging[6] = {300, 480, 724, 480, 512, 724};
constexpr Rgb gold = {206, 164, 48};
bool HangingTriangle(int x, int y, Rgb& colour) {
    if (!InTriangle(hanging, x, y)) return false;
    int64_t edge = EdgeDistance(hanging[0], hanging[1], hanging[2], hanging[3], x, y);
    int64_t left = EdgeDistance(hanging[4], hanging[5], hanging[0], hanging[1], x, y);
    int64_t right = EdgeDistance(hanging[2], hanging[3], hanging[4], hanging[5], x, y);
    bool border = std::min({edge, left, right}) < 16;
    colour = border ? gold : Texel(pictures.banner, 64 + (x - 300) * 128 / 424, 40 + (y - 480) / 2);
    return true;
}

// The rotor: four blades in an X about the hub, each textured along its length, and the hub.
constexpr int hubX = 512, hubY = 576;
bool Rotor(int x, int y, Rgb& colour) {
    int dx = x - hubX, dy = y - hubY;
    if (int64_t(dx) * dx + int64_t(dy) * dy < 26 * 26) {
        colour = {70, 86, 96};
        return true;
    }
    // Along and across the diagonal blade nearer the point, both scaled by the square root of 2.
    int falling = dx + dy, rising = dx - dy;
    bool onFalling = std::abs(falling) >= std::abs(rising);
    int along = std::abs(onFalling ? falling : rising);
    int across = onFalling ? rising : falling;
    if (along < 30 || along > 340 || across < -22 || across > 22) return false;
    colour = Texel(pictures.blade, 40 + (across + 22) * 3, along * 3 / 4);
    return true;
}

// The scene at one design point: the frontmost of its parts there.
Rgb SceneAt(int x, int y) {
    Rgb colour = {0, 0, 0};
    if (Rotor(x, y, colour) || HangingTriangle(x, y, colour) || Woodwork(x, y, colour) ||
        Pyramid(x, y, colour))
        return colour;
    return Backdrop(x, y);
}

struct Rgba {
    uint8_t red, green, blue, alpha;
};

// One pixel of a size-by-size icon: the average of its samples inside the tile, and the share of
// its samples there as its opacity.
Rgba IconPixel(int size, int px, int py) {
    constexpr int samples = samplesPerSide * samplesPerSide;
    int red = 0, green = 0, blue = 0, inside = 0;
    for (int s = 0; s < samples; ++s) {
        int step = 2 * size * samplesPerSide;
        int x = ((px * samplesPerSide + s % samplesPerSide) * 2 + 1) * design / step;
        int y = ((py * samplesPerSide + s / samplesPerSide) * 2 + 1) * design / step;
        int distance = TileDistance(x, y);
        if (distance >= 0) continue;
        Rgb colour = distance > -tileBorder ? Rgb{24, 24, 64} : SceneAt(x, y);
        red += colour.red;
        green += colour.green;
        blue += colour.blue;
        ++inside;
    }
    if (inside == 0) return {0, 0, 0, 0};
    return {uint8_t(red / inside), uint8_t(green / inside), uint8_t(blue / inside),
            uint8_t(inside * 255 / samples)};
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// A PNG chunk: length, type, data and the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutBigEndian(out, uint32_t(data.size()));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, Crc32(&out[typeAt], out.size() - typeAt));
}

// The zlib stream of the raw rows in stored deflate blocks of at most 65535 bytes.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t length = raw.size() - at < 65535 ? raw.size() - at : 65535;
        bool last = at + length == raw.size();
        out.insert(out.end(), {uint8_t(last ? 1 : 0), uint8_t(length), uint8_t(length >> 8),
                               uint8_t(~length), uint8_t(~length >> 8)});
        out.insert(out.end(), raw.begin() + long(at), raw.begin() + long(at + length));
        at += length;
    } while (at < raw.size());
    PutBigEndian(out, Adler32(raw));
    return out;
}

// The icon's pixels at one size, row by row from the top.
std::vector<Rgba> IconPixels(int size) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) pixels.push_back(IconPixel(size, x, y));
    return pixels;
}

// The icon at one size as a PNG file: 8-bit RGBA, every row unfiltered.
std::vector<uint8_t> EncodePng(int size) {
    std::vector<Rgba> pixels = IconPixels(size);
    std::vector<uint8_t> rows;
    for (int y = 0; y < size; ++y) {
        rows.push_back(0);
        for (int x = 0; x < size; ++x) {
            Rgba pixel = pixels[size_t(y) * size_t(size) + size_t(x)];
            rows.insert(rows.end(), {pixel.red, pixel.green, pixel.blue, pixel.alpha});
        }
    }
    std::vector<uint8_t> header;
    PutBigEndian(header, uint32_t(size));
    PutBigEndian(header, uint32_t(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", StoredZlib(rows));
    PutChunk(out, "IEND", {});
    return out;
}

void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int byte = 0; byte < bytes; ++byte) out.push_back(uint8_t(value >> (8 * byte)));
}

// The icon at one size as an icon resource's bitmap: the header of a bitmap twice as high as
// wide, the BGRA rows from the bottom, then the 1-bit mask, set where a pixel is clear, its rows
// padded to whole 32-bit words.
std::vector<uint8_t> EncodeIconBitmap(int size) {
    std::vector<Rgba> pixels = IconPixels(size);
    size_t maskRowBytes = size_t((size + 31) / 32 * 4);
    std::vector<uint8_t> out;
    for (uint32_t field : {40u, uint32_t(size), uint32_t(2 * size)}) PutLittleEndian(out, field, 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 32, 2);
    uint32_t imageBytes = uint32_t(size_t(size) * size_t(size) * 4 + maskRowBytes * size_t(size));
    for (uint32_t field : {0u, imageBytes, 0u, 0u, 0u, 0u}) PutLittleEndian(out, field, 4);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            Rgba pixel = pixels[size_t(y) * size_t(size) + size_t(x)];
            out.insert(out.end(), {pixel.blue, pixel.green, pixel.red, pixel.alpha});
        }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> mask(maskRowBytes, 0);
        for (int x = 0; x < size; ++x)
            if (pixels[size_t(y) * size_t(size) + size_t(x)].alpha == 0)
                mask[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

// The .ico file: its header, one directory entry an image (a width of 256 written as 0), then
// the images in the same order.
std::vector<uint8_t> EncodeWindowsIcon() {
    std::vector<std::pair<int, std::vector<uint8_t>>> images;
    for (int size : windowsBitmapSizes) images.emplace_back(size, EncodeIconBitmap(size));
    images.emplace_back(windowsPngSize, EncodePng(windowsPngSize));
    std::vector<uint8_t> out;
    for (uint32_t field : {0u, 1u, uint32_t(images.size())}) PutLittleEndian(out, field, 2);
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const auto& [size, bytes] : images) {
        out.insert(out.end(), {uint8_t(size % 256), uint8_t(size % 256), 0, 0});
        PutLittleEndian(out, 1, 2);
        PutLittleEndian(out, 32, 2);
        PutLittleEndian(out, uint32_t(bytes.size()), 4);
        PutLittleEndian(out, offset, 4);
        offset += uint32_t(bytes.size());
    }
    for (const auto& [size, bytes] : images) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-icon IMG_DIR OUT_DIR\n");
        return 2;
    }
    if (!LoadPictures(argv[1])) {
        std::fprintf(stderr, "make-icon: cannot read the pictures in %s\n", argv[1]);
        return 1;
    }
    for (int size : iconSizes) {
        std::string path = std::string(argv[2]) + "/korvintasel-" + std::to_string(size) + ".png";
        if (!WriteFile(path, EncodePng(size))) {
            std::fprintf(stderr, "make-icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::string path = std::string(argv[2]) + "/korvintasel.ico";
    if (!WriteFile(path, EncodeWindowsIcon())) {
        std::fprintf(stderr, "make-icon: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
