// make-fuzz-seeds DIR: writes one small bitmap file of every form the decoder accepts, as the
// fuzzer's starting corpus.
#include <cstdio>
#include <string>

#include "bmp_encoder.h"
#include "crafted_bitmaps.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds DIR\n");
        return 2;
    }
    int number = 0;
    for (const AcceptedCase& accepted : AcceptedCases()) {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(++number) + ".bmp";
        if (!SaveFile(path, accepted.file)) {
            std::fprintf(stderr, "make-fuzz-seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
