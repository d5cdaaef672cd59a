// Decoder throughput on 4096 x 4096 pictures in four forms, beside stb_image and SDL2's BMP
// loader (with its conversion to packed RGB) on the same bytes. After the run, one line per form
// gives the fastest peer's time over ours: 1.00 or more means the decoder is at least as fast.
// The same pictures are also read from files in the page cache, three ways: through the
// backend's mapping with its SIGBUS guard (what the viewer does), through a bare mapping (what it
// did before the guard) and read into the heap; one line per form gives the guarded mapping's
// time over each of the others.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include "bmp_encoder.h"
#include "platform/window_system.h"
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

void CountDecodedBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 3);
}

void DecodeOrSkip(benchmark::State& state, const uint8_t* data, size_t size) {
    BitmapFailure failure = BitmapFailure::None;
    ImageRecord* image = DecodeBitmap(data, size, failure);
    if (!image) state.SkipWithError(BitmapFailureText(failure));
    benchmark::DoNotOptimize(image);
    FreeImageRecord(image);
}

// The viewer's way: the backend's mapping, guarded against a shrinking file.
void DecodeGuardedMapping(benchmark::State& state, const std::string* path) {
    for (auto _ : state) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (!MapFileReadOnly(path->c_str(), data, size)) state.SkipWithError("no mapping");
        DecodeOrSkip(state, data, size);
        if (!UnmapFile(data, size)) state.SkipWithError("the file shrank");
    }
    CountDecodedBytes(state);
}

// The mapping as it was before the guard: open, fstat, mmap, decode, munmap.
void DecodeBareMapping(benchmark::State& state, const std::string* path) {
    for (auto _ : state) {
        int file = open(path->c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status;
        fstat(file, &status);
        size_t size = size_t(status.st_size);
        void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
        close(file);
        if (mapping == MAP_FAILED) state.SkipWithError("no mapping");
        DecodeOrSkip(state, static_cast<const uint8_t*>(mapping), size);
        munmap(mapping, size);
    }
    CountDecodedBytes(state);
}

// The other way out of SIGBUS: the whole file read into a heap block first.
void DecodeReadIntoHeap(benchmark::State& state, const std::string* path) {
    for (auto _ : state) {
        int file = open(path->c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status;
        fstat(file, &status);
        size_t size = size_t(status.st_size);
        uint8_t* block = static_cast<uint8_t*>(std::malloc(size));
        size_t got = 0;
        ssize_t chunk = 0;
        while (got < size && (chunk = read(file, block + got, size - got)) > 0)
            got += size_t(chunk);
        close(file);
        DecodeOrSkip(state, block, got);
        std::free(block);
    }
    CountDecodedBytes(state);
}

// Each form written to a file of its own in a scratch folder, removed at the end of the run.
std::vector<std::string> WriteFormFiles(const std::vector<Form>& forms, std::string& folder) {
    char pattern[] = "/tmp/korvintasel-bench-XXXXXX";
    folder = mkdtemp(pattern);
    std::vector<std::string> paths;
    for (const Form& form : forms) {
        paths.push_back(folder + "/" + form.name + ".bmp");
        FILE* file = std::fopen(paths.back().c_str(), "wb");
        std::fwrite(form.file.data(), 1, form.file.size(), file);
        std::fclose(file);
    }
    return paths;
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
    for (const Form& form : forms) {
        std::string prefix = std::string("file/") + form.name + "/";
        double guarded = secondsPerDecode[prefix + "guarded-mapping"];
        double bare = secondsPerDecode[prefix + "bare-mapping"];
        double heap = secondsPerDecode[prefix + "read-into-heap"];
        if (guarded > 0 && bare > 0 && heap > 0)
            std::printf(
                "bmp_%s_file_guarded_ms: %.2f bare_mapping_ms: %.2f read_into_heap_ms: %.2f "
                "guarded_over_bare: %.3f guarded_over_heap: %.3f\n",
                form.name, guarded * 1e3, bare * 1e3, heap * 1e3, guarded / bare, guarded / heap);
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
    std::string folder;
    std::vector<std::string> paths = WriteFormFiles(forms, folder);
    for (size_t i = 0; i < forms.size(); ++i) {
        std::string prefix = std::string("file/") + forms[i].name + "/";
        benchmark::RegisterBenchmark((prefix + "guarded-mapping").c_str(), DecodeGuardedMapping,
                                     &paths[i])
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "bare-mapping").c_str(), DecodeBareMapping,
                                     &paths[i])
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "read-into-heap").c_str(), DecodeReadIntoHeap,
                                     &paths[i])
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(forms);
    for (const std::string& path : paths) unlink(path.c_str());
    rmdir(folder.c_str());
    return 0;
}
