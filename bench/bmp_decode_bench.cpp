// Decoder throughput on 4096 x 4096 pictures in four forms, beside stb_image and SDL2's BMP
// loader (with its conversion to packed RGB) on the same bytes. After the run, one line per form
// gives the fastest peer's time over ours: 1.00 or more means the decoder is at least as fast.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include "bmp_encoder.h"
#include "render/bmp_decoder.h"

namespace {

constexpr int32_t side = 4096;

uint32_t Hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

// A 256-colour picture with the texture of a photograph's flat areas: spans of one index, 1 to
// 32 pixels long, so that run-length coding gets both repeats and absolute runs.
PictureToEncode SpannedPicture(int colours) {
    PictureToEncode picture;
    picture.width = side;
    picture.height = side;
    for (int i = 0; i < colours; ++i)
        picture.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (int32_t y = 0; y < side; ++y) {
        int32_t x = 0;
        while (x < side) {
            uint32_t h = Hash(uint32_t(x), uint32_t(y));
            int32_t span = int32_t(h % 32) + 1;
            uint8_t index = uint8_t((h >> 8) % uint32_t(colours));
            for (int32_t i = 0; i < span && x < side; ++i, ++x) picture.indexes.push_back(index);
        }
    }
    return picture;
}

PictureToEncode RgbPicture() {
    PictureToEncode picture;
    picture.width = side;
    picture.height = side;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            uint32_t h = Hash(uint32_t(x), uint32_t(y));
            picture.rgb.push_back(
                {uint8_t(x + (h & 15)), uint8_t(y + (h >> 4 & 15)), uint8_t(x ^ y)});
        }
    return picture;
}

struct Form {
    const char* name;
    std::vector<uint8_t> file;
    bool stbReadsIt; // stb_image reads no run-length coding
};

std::vector<Form> MakeForms() {
    PictureToEncode spanned256 = SpannedPicture(256);
    return {
        {"24bit", EncodeBitmapFile(RgbPicture(), EncodedForm::Rgb24), true},
        {"8bit", EncodeBitmapFile(spanned256, EncodedForm::Palette8), true},
        {"rle8", EncodeBitmapFile(spanned256, EncodedForm::RunLength8), false},
        {"4bit", EncodeBitmapFile(SpannedPicture(16), EncodedForm::Palette4), true},
    };
}

void DecodeOurs(benchmark::State& state, const std::vector<uint8_t>* file) {
    for (auto _ : state) {
        BitmapFailure failure = BitmapFailure::None;
        ImageRecord* image = DecodeBitmap(file->data(), file->size(), failure);
        if (!image) state.SkipWithError(BitmapFailureText(failure));
        benchmark::DoNotOptimize(image);
        FreeImageRecord(image);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 3);
}

void DecodeStb(benchmark::State& state, const std::vector<uint8_t>* file) {
    for (auto _ : state) {
        int width = 0, height = 0, channels = 0;
        stbi_uc* pixels =
            stbi_load_from_memory(file->data(), int(file->size()), &width, &height, &channels, 3);
        if (!pixels) state.SkipWithError(stbi_failure_reason());
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 3);
}

void DecodeSdl(benchmark::State& state, const std::vector<uint8_t>* file) {
    for (auto _ : state) {
        SDL_Surface* loaded =
            SDL_LoadBMP_RW(SDL_RWFromConstMem(file->data(), int(file->size())), 1);
        SDL_Surface* rgb =
            loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
        if (!rgb) state.SkipWithError(SDL_GetError());
        benchmark::DoNotOptimize(rgb);
        SDL_FreeSurface(rgb);
        SDL_FreeSurface(loaded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 3);
}

// Keeps each benchmark's time per iteration for the ratios printed after the run.
std::map<std::string, double> secondsPerDecode;

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so that logs and pipes get plain text.
    RecordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                secondsPerDecode[run.benchmark_name()] =
                    run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintRatios(const std::vector<Form>& forms) {
    for (const Form& form : forms) {
        std::string prefix = std::string("decode/") + form.name + "/";
        double ours = secondsPerDecode[prefix + "korvintasel"];
        double best = 0;
        for (const char* peer : {"stb_image", "sdl2"}) {
            auto found = secondsPerDecode.find(prefix + peer);
            if (found != secondsPerDecode.end() && (best == 0 || found->second < best))
                best = found->second;
        }
        if (ours > 0 && best > 0)
            std::printf("bmp_%s_ratio_to_best_peer: %.2f\n", form.name, best / ours);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Form> forms = MakeForms();
    for (const Form& form : forms) {
        std::string prefix = std::string("decode/") + form.name + "/";
        benchmark::RegisterBenchmark((prefix + "korvintasel").c_str(), DecodeOurs, &form.file)
            ->Unit(benchmark::kMillisecond);
        if (form.stbReadsIt)
            benchmark::RegisterBenchmark((prefix + "stb_image").c_str(), DecodeStb, &form.file)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "sdl2").c_str(), DecodeSdl, &form.file)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(forms);
    return 0;
}
