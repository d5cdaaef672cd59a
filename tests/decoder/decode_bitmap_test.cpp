// The BMP decoder on crafted files: what every accepted form decodes to, which failure every
// refused file gives, and that no cut or overflowing file reads or writes out of bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crafted_bitmaps.h"
#include "render/bmp_decoder.h"

// Under the address sanitizer an allocation beyond its limit must fail as malloc does, not end
// the program, so that the out-of-memory path can be reached.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Takes the size from the record itself and copies width x height x 3 bytes in one go, so it
// relies on rows that follow each other without padding and on BitmapRgb being exactly three
// bytes, which the test below asserts at compile time.
std::vector<BitmapRgb> RecordPixels(const ImageRecord& image) {
    std::vector<BitmapRgb> pixels(size_t(image.width) * size_t(image.height));
    std::memcpy(pixels.data(), image.pixels, pixels.size() * 3);
    return pixels;
}

// Comparing texts rather than vectors makes a mismatch print readable pixels: red and black in a
// row give "(255,0,0)(0,0,0)".
std::string Describe(const std::vector<BitmapRgb>& pixels) {
    std::string text;
    for (BitmapRgb p : pixels)
        text += "(" + std::to_string(p.red) + "," + std::to_string(p.green) + "," +
                std::to_string(p.blue) + ")";
    return text;
}

// The decoder gets its own exact-size copy, so that any read past the end is caught by the
// address sanitizer.
ImageRecord* Decode(const std::vector<uint8_t>& file, size_t length, BitmapFailure& failure) {
    // The length must not exceed the file's size, since the end iterator is computed from it
    // without a check.
    std::vector<uint8_t> copy(file.begin(), file.begin() + long(length));
    // An empty vector's data() may or may not be null, so the empty buffer is passed as null
    // explicitly. The caller has to release the returned record with FreeImageRecord.
    return DecodeBitmap(copy.empty() ? nullptr : copy.data(), copy.size(), failure);
}

TEST(DecodeBitmap, DecodesEveryAcceptedForm) {
    static_assert(sizeof(BitmapRgb) == 3, "pixels compare as packed RGB");
    for (const AcceptedCase& accepted : AcceptedCases()) {
        SCOPED_TRACE(accepted.name);
        // Starts as a failure so that the check for None below proves the decoder sets the value
        // on success too.
        BitmapFailure failure = BitmapFailure::OutOfMemory;
        ImageRecord* image = Decode(accepted.file, accepted.file.size(), failure);
        // An assertion rather than an expectation, because the lines below dereference the record;
        // a refused file therefore ends the test and the cases after it do not run.
        ASSERT_NE(image, nullptr) << BitmapFailureText(failure);
        EXPECT_EQ(failure, BitmapFailure::None);
        EXPECT_EQ(image->width, accepted.width);
        EXPECT_EQ(image->height, accepted.height);
        // A wrong size has been reported by now, and comparing pixels laid out for another size
        // would add only noise.
        if (image->width == accepted.width && image->height == accepted.height) {
            EXPECT_EQ(Describe(RecordPixels(*image)), Describe(accepted.pixels));
        }
        FreeImageRecord(image);
    }
}

// UnknownFormat is expected where the BM signature is missing or the header size is one the
// decoder does not know; ConversionError where the format is recognised but the content is broken,
// cut or unsupported.
struct RefusedCase {
    const char* name;
    std::vector<uint8_t> file;
    BitmapFailure failure;
};

// Each row is rounded up to a multiple of four bytes: width 5 needs 15 and gets 16, width 1 gets
// 4. Taking absolute values lets negative sizes build a file too, but INT32_MIN has no absolute
// value in 32 bits, so the case that needs it sets the height afterwards through With.
BitmapFields Plain24(int32_t width, int32_t height) {
    BitmapFields bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixels.assign(size_t((std::abs(width) * 3 + 3) / 4 * 4) * size_t(std::abs(height)),
                         0x55);
    return bitmap;
}

// Changes the copy after its pixels were built, so a header can claim a huge size while the file
// keeps its few bytes. The plain function pointer accepts only lambdas without captures.
BitmapFields With(BitmapFields bitmap, void (*change)(BitmapFields&)) {
    change(bitmap);
    return bitmap;
}

std::vector<uint8_t> Bytes(const BitmapFields& bitmap) { return WriteBitmapFile(bitmap); }

// Must not drop more bytes than the file has, or the unsigned subtraction wraps. The header keeps
// its old values: a 5 x 4 picture has rows of 16 bytes, so dropping 17 takes the last row and one
// byte of the row before.
std::vector<uint8_t> Cut(std::vector<uint8_t> file, size_t dropped) {
    file.resize(file.size() - dropped);
    return file;
}

// Run-length codes do not tie the file's length to the picture's size: {0, 1} ends the bitmap at
// once and leaves the rest black. That makes this the form for testing size limits, as no missing
// pixel data can cause the refusal.
BitmapFields RunLength8(int32_t width, int32_t height, std::vector<uint8_t> codes) {
    BitmapFields bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = 8;
    bitmap.compression = 1;
    bitmap.colorsUsed = 2;
    bitmap.palette = {{1, 2, 3}, {4, 5, 6}};
    bitmap.pixels = std::move(codes);
    return bitmap;
}

// Each run-length cut stops at a different point: {2} lacks the colour index of its run, {0, 2, 1}
// the upward part of its delta, {0, 4, 1, 1, 1} one of four announced indexes, and {2, 1, 0, 0}
// finishes one row of three.
std::vector<RefusedCase> RefusedCases() {
    using F = BitmapFailure;
    std::vector<uint8_t> notBm = Bytes(Plain24(1, 1));
    // The signature becomes "BA". The bare-header case reuses these bytes from offset 14 on, past
    // the file header, so it does not start with BM either.
    notBm[1] = 'A';
    std::vector<uint8_t> offsetPastEnd = Bytes(Plain24(1, 1));
    // Byte 10 is the low byte of the little-endian pixel offset, which becomes at least 255, far
    // beyond this one-pixel file.
    offsetPastEnd[10] = 0xFF;
    return {
        {"empty buffer", {}, F::UnknownFormat},
        {"one byte", {'B'}, F::UnknownFormat},
        {"not starting with BM", notBm, F::UnknownFormat},
        {"bare info header without file header",
         std::vector<uint8_t>(notBm.begin() + 14, notBm.end()), F::UnknownFormat},
        {"108-byte header", Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.headerSize = 108; })),
         F::UnknownFormat},
        {"124-byte header", Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.headerSize = 124; })),
         F::UnknownFormat},
        {"64-byte header", Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.headerSize = 64; })),
         F::UnknownFormat},
        {"zero header size", Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.headerSize = 0; })),
         F::UnknownFormat},
        {"file header only", {'B', 'M', 14, 0, 0, 0, 0, 0, 0, 0, 14, 0, 0, 0}, F::ConversionError},
        {"zero width", Bytes(Plain24(0, 1)), F::ConversionError},
        {"negative width", Bytes(Plain24(-3, 1)), F::ConversionError},
        {"zero height", Bytes(Plain24(1, 0)), F::ConversionError},
        {"most negative height",
         Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.height = INT32_MIN; })),
         F::ConversionError},
        {"core header, zero width",
         Bytes(With(Plain24(0, 1), [](BitmapFields& b) { b.headerSize = 12; })),
         F::ConversionError},
        {"core header, zero height",
         Bytes(With(Plain24(1, 0), [](BitmapFields& b) { b.headerSize = 12; })),
         F::ConversionError},
        {"0 bits per pixel",
         Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.bitsPerPixel = 0; })),
         F::ConversionError},
        {"2 bits per pixel",
         Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.bitsPerPixel = 2; })),
         F::ConversionError},
        {"64 bits per pixel",
         Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.bitsPerPixel = 64; })),
         F::ConversionError},
        {"JPEG compression", Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.compression = 4; })),
         F::ConversionError},
        {"PNG compression", Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.compression = 5; })),
         F::ConversionError},
        {"RLE8 on 24 bits", Bytes(With(Plain24(1, 1), [](BitmapFields& b) { b.compression = 1; })),
         F::ConversionError},
        {"RLE4 on 8 bits",
         Bytes(With(RunLength8(1, 1, {1, 0, 0, 1}), [](BitmapFields& b) { b.compression = 2; })),
         F::ConversionError},
        {"RLE8 on 4 bits",
         Bytes(With(RunLength8(1, 1, {1, 0, 0, 1}), [](BitmapFields& b) { b.bitsPerPixel = 4; })),
         F::ConversionError},
        {"bit fields on 24 bits",
         Bytes(With(Plain24(1, 1),
                    [](BitmapFields& b) {
                        b.compression = 3;
                        // These masks are whole and do not overlap, which leaves the 24-bit depth
                        // as the reason to refuse.
                        b.masks = {0xFF0000, 0xFF00, 0xFF};
                    })),
         F::ConversionError},
        {"bit fields, broken mask",
         Bytes(With(Plain24(1, 1),
                    [](BitmapFields& b) {
                        b.bitsPerPixel = 16;
                        b.compression = 3;
                        // The green mask 0x0360 has bits 5, 6, 8 and 9 but not 7, so its bits are
                        // not contiguous; 0x03E0 would be.
                        b.masks = {0x7C00, 0x0360, 0x1F};
                    })),
         F::ConversionError},
        {"bit fields, masks cut",
         Cut(Bytes(With(Plain24(1, 1),
                        [](BitmapFields& b) {
                            b.bitsPerPixel = 32;
                            b.compression = 3;
                            // Without pixels the masks are the last bytes of the file, so dropping
                            // two bytes cuts the third mask in half.
                            b.pixels.clear();
                            // Keeps the offset inside the shortened file, so that an offset past
                            // the end is not what gets it refused.
                            b.pixelOffset = 14;
                            b.masks = {0xFF0000, 0xFF00, 0xFF};
                        })),
             2),
         F::ConversionError},
        {"pixel offset past the end", offsetPastEnd, F::ConversionError},
        {"width x height x 3 overflows 32 bits",
         Bytes(With(Plain24(1, 1),
                    [](BitmapFields& b) {
                        // The product is 2^32, which wraps to 0 in 32 bits and would make the
                        // picture look empty to a 32-bit check.
                        b.width = 0x10000;
                        b.height = 0x10000;
                    })),
         F::ConversionError},
        {"width x height overflows 32 bits",
         Bytes(With(Plain24(1, 1),
                    [](BitmapFields& b) {
                        // In 32 bits this product wraps to 1, which would pass for the one pixel
                        // the file really holds. The product itself fits a signed 64-bit integer,
                        // but three times it does not.
                        b.width = INT32_MAX;
                        b.height = INT32_MAX;
                    })),
         F::ConversionError},
        {"top-down width x height overflows",
         Bytes(With(Plain24(1, 1),
                    [](BitmapFields& b) {
                        b.width = INT32_MAX;
                        // Unlike INT32_MIN this height can be negated, so the case tests the size
                        // of the product and not the negation.
                        b.height = -INT32_MAX;
                    })),
         F::ConversionError},
        {"one pixel over the 2^28 cap, even run-length coded",
         Bytes(With(RunLength8(16384, 16384, {0, 1}), [](BitmapFields& b) { b.width = 16385; })),
         F::ConversionError},
        {"colour table cut",
         Cut(Bytes([] {
                 BitmapFields b = Plain24(1, 1);
                 b.bitsPerPixel = 8;
                 b.pixels.clear();
                 // Points at the start of the table, 14 + 40, which stays inside the file once it
                 // is cut. With no pixels after the 256 entries, the dropped byte is the last one
                 // of the table.
                 b.pixelOffset = 54;
                 b.palette.assign(256, {9, 9, 9});
                 return b;
             }()),
             1),
         F::ConversionError},
        {"core colour table cut",
         Cut(Bytes([] {
                 BitmapFields b = Plain24(1, 1);
                 b.headerSize = 12;
                 b.bitsPerPixel = 4;
                 b.pixels.clear();
                 // The same construction for the short header: 14 + 12 = 26, followed by 16
                 // entries of 3 bytes, the last of which loses a byte.
                 b.pixelOffset = 26;
                 b.palette.assign(16, {9, 9, 9});
                 return b;
             }()),
             1),
         F::ConversionError},
        {"pixel rows cut", Cut(Bytes(Plain24(5, 4)), 17), F::ConversionError},
        {"RLE8 run cut", Bytes(RunLength8(2, 1, {2})), F::ConversionError},
        {"RLE8 delta cut", Bytes(RunLength8(2, 2, {0, 2, 1})), F::ConversionError},
        {"RLE8 absolute run cut", Bytes(RunLength8(4, 1, {0, 4, 1, 1, 1})), F::ConversionError},
        {"RLE8 stream ends before the last row", Bytes(RunLength8(2, 3, {2, 1, 0, 0})),
         F::ConversionError},
        {"RLE8 without any codes", Bytes(RunLength8(2, 2, {})), F::ConversionError},
    };
}

// Gives success a word of its own, so that a mismatch prints two readable names whichever way the
// decoder went wrong.
const char* FailureName(BitmapFailure failure) {
    return failure == BitmapFailure::None ? "none" : BitmapFailureText(failure);
}

TEST(DecodeBitmap, RefusesEachBadFileWithItsFailure) {
    for (const RefusedCase& refused : RefusedCases()) {
        SCOPED_TRACE(refused.name);
        // Starts as None, so a decoder that refuses a file without setting the failure is caught
        // by the name comparison.
        BitmapFailure failure = BitmapFailure::None;
        ImageRecord* image = Decode(refused.file, refused.file.size(), failure);
        EXPECT_EQ(image, nullptr);
        EXPECT_STREQ(FailureName(failure), FailureName(refused.failure));
        // Normally this is null; if a file is wrongly accepted, the expectation above does not
        // stop the loop and the record is still released here.
        FreeImageRecord(image);
    }
}

// Every prefix of every accepted file: a failure, or a whole picture of the stated size.
TEST(DecodeBitmap, SurvivesEveryCutOfEveryAcceptedFile) {
    for (const AcceptedCase& accepted : AcceptedCases()) {
        SCOPED_TRACE(accepted.name);
        // Starts with the empty file and stops one byte short of the whole one, which
        // DecodesEveryAcceptedForm covers.
        for (size_t length = 0; length < accepted.file.size(); ++length) {
            BitmapFailure failure = BitmapFailure::None;
            ImageRecord* image = Decode(accepted.file, length, failure);
            // Some cuts may still decode, for example those that take only the last row's padding,
            // so only the size is compared and not the pixels.
            if (image) {
                EXPECT_EQ(failure, BitmapFailure::None) << "cut at " << length;
                EXPECT_EQ(image->width, accepted.width) << "cut at " << length;
                EXPECT_EQ(image->height, accepted.height) << "cut at " << length;
            } else {
                EXPECT_NE(failure, BitmapFailure::None) << "cut at " << length;
                // The accepted pictures have at most twelve pixels, so running out of memory would
                // mean that a size was taken from bytes the cut removed.
                EXPECT_NE(failure, BitmapFailure::OutOfMemory) << "cut at " << length;
            }
            FreeImageRecord(image);
        }
    }
}

// Only the last row may lack its padding: a cut inside the padding still decodes, a cut into
// the pixels does not.
TEST(DecodeBitmap, AcceptsALastRowWithoutItsPadding) {
    // Each row is one 3-byte pixel and one byte of padding. Dropping one byte removes the last
    // row's padding; dropping two also takes the last byte of its pixel.
    std::vector<uint8_t> file = WriteBitmapFile(Plain24(1, 2));
    struct {
        size_t dropped;
        bool decodes;
    } cuts[] = {{0, true}, {1, true}, {2, false}};
    for (auto cut : cuts) {
        BitmapFailure failure = BitmapFailure::None;
        ImageRecord* image = Decode(file, file.size() - cut.dropped, failure);
        EXPECT_EQ(image != nullptr, cut.decodes) << "dropped " << cut.dropped;
        FreeImageRecord(image);
    }
}

// The pixel limit counts width times height, whichever way the rows run.
TEST(DecodeBitmap, PixelLimitIsInclusive) {
    // The limit is a global shared with the other tests, so it is saved here and put back at the
    // end. The loop uses only expectations, which do not return early and skip that.
    int64_t viewerLimit = bitmapPixelLimit;
    // With a limit of 6, 3 x 2 and 1 x -6 reach it exactly and decode, while 7 x 1 and 2 x -4,
    // which counts as 8, are refused.
    bitmapPixelLimit = 6;
    struct {
        int32_t width, height;
        bool decodes;
    } sizes[] = {{3, 2, true}, {6, 1, true}, {1, -6, true}, {7, 1, false}, {2, -4, false}};
    for (auto size : sizes) {
        BitmapFailure failure = BitmapFailure::None;
        // The codes end the bitmap at once, which is valid for any size, so the limit alone
        // decides the result.
        std::vector<uint8_t> file = WriteBitmapFile(RunLength8(size.width, size.height, {0, 1}));
        ImageRecord* image = Decode(file, file.size(), failure);
        EXPECT_EQ(image != nullptr, size.decodes) << size.width << " x " << size.height;
        EXPECT_EQ(failure, size.decodes ? BitmapFailure::None : BitmapFailure::ConversionError);
        FreeImageRecord(image);
    }
    bitmapPixelLimit = viewerLimit;
}

// A pixel block the system cannot give is the one "Out of memory." case: with the limit lifted,
// a few bytes of run-length codes ask for three terabytes.
TEST(DecodeBitmap, FailedAllocationIsOutOfMemory) {
    // Three bytes for each of 2^40 pixels do not fit a 32-bit size_t. The skip returns from the
    // test, so it has to come before the global limit is changed.
    if (sizeof(size_t) < 8) GTEST_SKIP() << "the block size needs a 64-bit size_t";
    int64_t viewerLimit = bitmapPixelLimit;
    // Exactly 2^20 x 2^20, and the limit is inclusive, so the picture passes the check and the
    // decoder gets as far as the allocation. The 64-bit literal is needed because shifting a
    // 32-bit int by 40 is undefined.
    bitmapPixelLimit = int64_t{1} << 40;
    std::vector<uint8_t> file = WriteBitmapFile(RunLength8(1 << 20, 1 << 20, {0, 1}));
    BitmapFailure failure = BitmapFailure::None;
    ImageRecord* image = Decode(file, file.size(), failure);
    EXPECT_EQ(image, nullptr);
    // Tells a failed allocation from a refusal by the limit, which would give ConversionError.
    EXPECT_EQ(failure, BitmapFailure::OutOfMemory);
    FreeImageRecord(image);
    bitmapPixelLimit = viewerLimit;
}

// The texts are compared character by character, so the closing full stop is part of what must
// stay the same.
TEST(DecodeBitmap, FailureTexts) {
    EXPECT_STREQ(BitmapFailureText(BitmapFailure::UnknownFormat), "Unknown DIB file format.");
    EXPECT_STREQ(BitmapFailureText(BitmapFailure::OutOfMemory), "Out of memory.");
    EXPECT_STREQ(BitmapFailureText(BitmapFailure::ConversionError), "Image file conversion error.");
}

// The tests above rely on this: they hand the result of a refused decode to FreeImageRecord
// without checking it. Returning without a crash is the whole test.
TEST(FreeImageRecord, AcceptsNull) { FreeImageRecord(nullptr); }

} // namespace
