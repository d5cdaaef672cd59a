// SDL backend: the bitmap font (BuildFontBitmapLists) on fontconfig and FreeType, compiled into
// OpenGL glBitmap display lists, with fontconfig's configuration loaded ahead on a thread.
#include "platform/sdl/sdl_backend.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <pthread.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

struct ResolvedFont {
    std::string file;
    int index;
    bool embolden;
};

// The face last asked for, as fontconfig resolved it and FreeType opened it, kept for the rest of
// the run together with the FreeType library: every rebuild asks for the same face, so it neither
// asks fontconfig again nor opens the font file anew. fontconfig itself loads its configuration
// and font caches on first use and holds them for the process. Only the glyph lists, which
// belong to a context, are compiled for every call.
struct OpenFace {
    std::string faceName;
    int weight;
    bool italic;
    bool embolden;
    FT_Face face;
};

static FT_Library freeTypeLibrary = nullptr;
static OpenFace openFace = {};

// fontconfig parses its configuration, some fifty XML files, and reads its font caches on first
// use: a few milliseconds. That runs on a thread of its own, started while the program waits for
// the answer to its first message box, or else when the first window is made. It is awaited
// before fontconfig is used and before SDL forks for a later message box, so that no fork copies
// the process with the thread inside (the box's process would inherit any lock the thread held);
// every open that starts it ends in one or the other. Starting the guardian needs no wait: its
// process only execs.
static pthread_t configurationLoader;
static bool configurationLoading = false;
static bool configurationLoadStarted = false;

static void* LoadFontConfiguration(void*) {
    FcInit();
    return nullptr;
}

// The thread is started with the signals that come from outside blocked, so that they still
// reach the main thread (the one whose waits they must interrupt); a fault's signal stays with
// the thread that faults.
void StartFontConfigurationLoad() {
    if (configurationLoadStarted) return;
    configurationLoadStarted = true;
    sigset_t outsideSignals, previous;
    sigfillset(&outsideSignals);
    for (int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&outsideSignals, fault);
    pthread_sigmask(SIG_BLOCK, &outsideSignals, &previous);
    configurationLoading =
        pthread_create(&configurationLoader, nullptr, LoadFontConfiguration, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void AwaitFontConfigurationLoad() {
    if (!configurationLoading) return;
    pthread_join(configurationLoader, nullptr);
    configurationLoading = false;
}

// A weight of 0 asks for the normal weight.
static int RequestedWeight(const FontRequest& font) { return font.weight > 0 ? font.weight : 400; }

// fontconfig maps the face name to an installed face of the weight and slant asked for (for
// "Courier New", its metric-compatible substitute), and says when the weight must be synthesised.
static bool ResolveFont(const FontRequest& font, ResolvedFont& resolved) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    int weight = RequestedWeight(font);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.faceName));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    FcBool embolden = FcFalse;
    bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (found) resolved.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &resolved.index) != FcResultMatch)
        resolved.index = 0;
    FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
    resolved.embolden = embolden == FcTrue;
    FcPatternDestroy(match);
    return found;
}

// Sizes the face as the platform's font mapper does: a negative height is the em height, a
// positive one the cell height (ascent plus descent); a nonzero width is the average character
// width, reached by scaling horizontally.
static bool SizeFace(FT_Face face, const FontRequest& font) {
    const TT_OS2* metrics = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double unitsPerEm = face->units_per_EM;
    if (font.height == 0 || unitsPerEm <= 0) return false;
    double emHeight = -font.height;
    if (font.height > 0) {
        double cell = metrics ? metrics->usWinAscent + metrics->usWinDescent : face->height;
        emHeight = font.height * unitsPerEm / cell;
    }
    double emWidth = emHeight;
    if (font.width > 0) {
        double averageWidth = metrics && metrics->xAvgCharWidth > 0 ? metrics->xAvgCharWidth
                                                                    : face->max_advance_width;
        emWidth = font.width * unitsPerEm / averageWidth;
    }
    FT_F26Dot6 width = std::max<FT_F26Dot6>(1, std::lround(emWidth * 64));
    FT_F26Dot6 height = std::max<FT_F26Dot6>(1, std::lround(emHeight * 64));
    return FT_Set_Char_Size(face, width, height, 72, 72) == 0;
}

// Compiles one glyph into a list that draws its bitmap with the baseline origin at the raster
// position and moves the raster position by the advance rounded to whole pixels. FreeType's rows
// run top-down and OpenGL's bottom-up.
static void CompileGlyphList(GLuint list, FT_GlyphSlot glyph) {
    const FT_Bitmap& bitmap = glyph->bitmap;
    int pitch = std::abs(bitmap.pitch);
    std::vector<GLubyte> rows(static_cast<size_t>(pitch) * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        unsigned sourceRow = bitmap.pitch > 0 ? row : bitmap.rows - 1 - row;
        std::memcpy(&rows[static_cast<size_t>(bitmap.rows - 1 - row) * pitch],
                    bitmap.buffer + static_cast<size_t>(sourceRow) * pitch, pitch);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch * 8);
    glNewList(list, GL_COMPILE);
    glBitmap(static_cast<GLsizei>(bitmap.width), static_cast<GLsizei>(bitmap.rows),
             static_cast<GLfloat>(-glyph->bitmap_left),
             static_cast<GLfloat>(static_cast<int>(bitmap.rows) - glyph->bitmap_top),
             static_cast<GLfloat>((glyph->advance.x + 32) >> 6), 0.0f,
             rows.empty() ? nullptr : rows.data());
    glEndList();
}

// One-bit glyph bitmaps; a character the face lacks gets the face's missing-glyph shape, as the
// platform's default character. The strike-out and underline are never part of the bitmaps.
static void CompileGlyphLists(FT_Face face, bool embolden, uint32_t firstChar, uint32_t count,
                              uint32_t listBase) {
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t k = 0; k < count; ++k) {
        FT_UInt glyphIndex = FT_Get_Char_Index(face, firstChar + k);
        if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_TARGET_MONO) != 0) continue;
        if (embolden) FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) continue;
        CompileGlyphList(listBase + k, face->glyph);
    }
    glPopClientAttrib();
}

static bool IsOpenFace(const FontRequest& font) {
    return openFace.face && openFace.faceName == font.faceName &&
           openFace.weight == RequestedWeight(font) && openFace.italic == font.italic;
}

// The face for the request: the open one when it was asked for the same way, else the one
// fontconfig resolves now, which replaces it. Null when none can be resolved or opened.
static FT_Face FaceFor(const FontRequest& font, bool& embolden) {
    if (!IsOpenFace(font)) {
        ResolvedFont resolved;
        if (!ResolveFont(font, resolved)) return nullptr;
        if (!freeTypeLibrary && FT_Init_FreeType(&freeTypeLibrary) != 0) return nullptr;
        FT_Face face = nullptr;
        if (FT_New_Face(freeTypeLibrary, resolved.file.c_str(), resolved.index, &face) != 0)
            return nullptr;
        if (openFace.face) FT_Done_Face(openFace.face);
        openFace = {font.faceName, RequestedWeight(font), font.italic, resolved.embolden, face};
    }
    embolden = openFace.embolden;
    return openFace.face;
}

// Character codes are taken as Latin-1, which agrees with the ANSI code page on 32 to 127.
bool BuildFontBitmapLists(DeviceContextHandle, const FontRequest& font, uint32_t firstChar,
                          uint32_t count, uint32_t listBase) {
    if (!font.faceName) return false;
    AwaitFontConfigurationLoad();
    bool embolden = false;
    FT_Face face = FaceFor(font, embolden);
    if (!face || !SizeFace(face, font)) return false;
    CompileGlyphLists(face, embolden, firstChar, count, listBase);
    return true;
}
