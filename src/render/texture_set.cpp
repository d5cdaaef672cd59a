// Loads the six scene images from img/ into textures of the current rendering context.
#include "render/texture_set.h"

#include <cstring>
#include <filesystem>

#include "platform/window_system.h"
#include "render/bmp_reader.h"
#include "render/gl.h"

uint32_t textureIds[6] = {};

enum class TextureUpload { SingleLevel, Mipmapped };

struct TextureEntry {
    const char* path;
    int slot;
    TextureUpload upload;
    GLint minFilter;
    GLint magFilter;
};

// Loading order; img6.bmp comes before img4.bmp and fills slot 2.
static const TextureEntry textureTable[6] = {
    {"img/img.bmp", 0, TextureUpload::SingleLevel, GL_LINEAR, GL_LINEAR},
    {"img/img2.bmp", 1, TextureUpload::SingleLevel, GL_LINEAR, GL_LINEAR},
    {"img/img6.bmp", 2, TextureUpload::SingleLevel, GL_LINEAR, GL_LINEAR},
    {"img/img4.bmp", 3, TextureUpload::SingleLevel, GL_NEAREST, GL_LINEAR},
    {"img/mir.bmp", 4, TextureUpload::Mipmapped, GL_LINEAR, GL_LINEAR},
    {"img/pir.bmp", 5, TextureUpload::Mipmapped, GL_LINEAR, GL_LINEAR},
};

ImageRecord* LoadBitmapImage(const char* path) {
    if (!path) return nullptr;
    // Tests only that the file exists and can be read: a missing file is no error, nor one that
    // does not open. Only a regular file is opened here, and that open never waits. Anything else
    // (a directory, a FIFO, a device, a socket) is not opened, since a FIFO's open would wait for
    // a writer, but handed to the reader, which refuses it with its message.
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return nullptr;
    if (std::filesystem::is_regular_file(status) && !FileOpensForReading(path)) return nullptr;
    return ReadBitmapFile(path);
}

// Every texture is square with the picture's width as its side, taken from the first (bottom)
// rows of the block. A picture wider than tall has fewer rows than that, so the upload would read
// past the block: such a picture is cropped in place to its left square of side height, which
// shows the picture instead of losing it. Returns the side.
static int32_t SquareImageSide(ImageRecord& image) {
    if (image.width <= image.height) return image.width;
    const int32_t side = image.height;
    for (int32_t row = 1; row < side; ++row) {
        std::memmove(image.pixels + static_cast<size_t>(row) * side * 3,
                     image.pixels + static_cast<size_t>(row) * image.width * 3,
                     static_cast<size_t>(side) * 3);
    }
    return side;
}

static void UploadTexture(const TextureEntry& entry, ImageRecord& image) {
    if (!image.pixels || image.width <= 0 || image.height <= 0) return;
    const int32_t side = SquareImageSide(image);
    if (entry.upload == TextureUpload::SingleLevel) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, image.pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, entry.minFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, entry.magFilter);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, entry.minFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, entry.magFilter);
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, side, side, GL_RGB, GL_UNSIGNED_BYTE, image.pixels);
    }
}

bool LoadTextureSet() {
    bool loaded = false;
    ImageRecord* textureImage[6] = {};
    // Names from an earlier context mean nothing in this one: a slot whose image fails now must
    // draw untextured rather than bind a stale name.
    for (uint32_t& id : textureIds) id = 0;
    // The pixel block's rows are packed, so OpenGL's default 4-byte row alignment would read past
    // the block for a width whose row is not a multiple of 4 bytes.
    GLint unpackAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < 6; ++i) {
        const TextureEntry& entry = textureTable[i];
        textureImage[i] = LoadBitmapImage(entry.path);
        if (!textureImage[i]) continue;
        loaded = true;
        GLuint name = 0;
        glGenTextures(1, &name);
        textureIds[entry.slot] = name;
        glBindTexture(GL_TEXTURE_2D, name);
        UploadTexture(entry, *textureImage[i]);
        // Only one decoded picture is held at a time.
        FreeImageRecord(textureImage[i]);
        textureImage[i] = nullptr;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    return loaded;
}
