// Hostile objects in img/ against the real POSIX file services of the SDL backend and the real
// reader: FIFOs, directories, devices and sockets never block and are refused with the reader's
// message, and a file that shrinks while it is mapped fails to open instead of raising SIGBUS.
// Message boxes are recorded instead of shown, so no display is needed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bmp_encoder.h"
#include "platform/window_system.h"
#include "render/bmp_reader.h"
#include "render/texture_set.h"

namespace {

std::vector<std::string> shownBoxes;
// When set, the next mapping's file is cut to this many bytes right after it is mapped, before
// anything of it is read.
off_t cutMappedFileTo = -1;

} // namespace

extern "C" {

int __real_ShowMessageBox(WindowHandle owner, const char* text, const char* caption,
                          uint32_t flags);
bool __real_MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size);

int __wrap_ShowMessageBox(WindowHandle, const char* text, const char* caption, uint32_t) {
    shownBoxes.push_back(std::string(caption) + "|" + text);
    return AnswerOk;
}

bool __wrap_MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size) {
    bool mapped = __real_MapFileReadOnly(path, data, size);
    if (mapped && cutMappedFileTo >= 0) {
        EXPECT_EQ(truncate(path, cutMappedFileTo), 0);
        cutMappedFileTo = -1;
    }
    return mapped;
}

} // extern "C"

namespace {

const std::string imagePath = "img/img.bmp";
const std::string openFailure = "Error|Failed to open DIB file img/img.bmp.\n";

// A 512 x 512 24-bit picture, 768 KiB of pixel rows: many pages past the first.
std::vector<uint8_t> LargeBitmapBytes() {
    BitmapFields fields;
    fields.width = 512;
    fields.height = 512;
    fields.pixels.resize(size_t(512) * 512 * 3);
    for (size_t i = 0; i < fields.pixels.size(); ++i) fields.pixels[i] = uint8_t(i * 7);
    return WriteBitmapFile(fields);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
}

// A listening Unix socket bound at path; the descriptor stays open for the test's life.
void MakeSocket(const std::string& path) {
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string absolute = std::filesystem::absolute(path).string();
    ASSERT_LT(absolute.size(), sizeof address.sun_path);
    absolute.copy(address.sun_path, absolute.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
}

class HostileFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvintasel-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        previousDirectory = std::filesystem::current_path();
        std::filesystem::create_directory(scratch / "img");
        std::filesystem::current_path(scratch);
        shownBoxes.clear();
        cutMappedFileTo = -1;
    }

    void TearDown() override {
        std::filesystem::current_path(previousDirectory);
        std::filesystem::remove_all(scratch);
    }

    std::filesystem::path scratch;
    std::filesystem::path previousDirectory;
};

struct ObjectCase {
    const char* name;
    std::function<void()> make; // puts the object at img/img.bmp
    std::vector<std::string> boxes;
};

// Every object is looked at twice: by the existence test and the reader together, and by the
// mapping alone, as when the object takes a regular file's place after the existence test. A
// FIFO that blocked either would hold the test until its time-out.
TEST_F(HostileFilesTest, ObjectsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
    const ObjectCase cases[] = {
        {"a FIFO with no writer", [] { ASSERT_EQ(mkfifo(imagePath.c_str(), 0644), 0); },
         {openFailure}},
        {"a directory", [] { std::filesystem::create_directory(imagePath); }, {openFailure}},
        {"a symbolic link to /dev/zero",
         [] { std::filesystem::create_symlink("/dev/zero", imagePath); }, {openFailure}},
        {"a listening socket", [] { MakeSocket(imagePath); }, {openFailure}},
        {"a dangling symbolic link, which is a missing file",
         [] { std::filesystem::create_symlink("nowhere.bmp", imagePath); }, {}},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("img");
        std::filesystem::create_directory("img");
        shownBoxes.clear();
        c.make();

        EXPECT_EQ(LoadBitmapImage(imagePath.c_str()), nullptr);
        EXPECT_EQ(shownBoxes, c.boxes);

        const uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_FALSE(MapFileReadOnly(imagePath.c_str(), data, size));
    }
}

// The mapped file is cut to its headers before a pixel row is read: the rows' pages are gone.
TEST_F(HostileFilesTest, AFileThatShrinksWhileReadFailsToOpen) {
    WriteFile(imagePath, LargeBitmapBytes());
    cutMappedFileTo = 100;

    EXPECT_EQ(ReadBitmapFile(imagePath.c_str()), nullptr);
    EXPECT_EQ(shownBoxes, std::vector<std::string>{openFailure});

    // The file as it now stands, 100 bytes, is refused by the decoder's own rules.
    shownBoxes.clear();
    EXPECT_EQ(ReadBitmapFile(imagePath.c_str()), nullptr);
    EXPECT_EQ(shownBoxes, std::vector<std::string>{"Error|Image file conversion error."});
}

TEST_F(HostileFilesTest, AWholeFileStillDecodes) {
    WriteFile(imagePath, LargeBitmapBytes());
    ImageRecord* image = ReadBitmapFile(imagePath.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 512);
    EXPECT_TRUE(shownBoxes.empty());
    FreeImageRecord(image);
}

// The same handler, called the same way. The other flags are left out: glibc marks every action
// it installs with a flag of its own (SA_RESTORER), so an action put back differs in that flag
// from one that was never set.
bool SameAction(const struct sigaction& a, const struct sigaction& b) {
    const bool withInfo = (a.sa_flags & SA_SIGINFO) != 0;
    if (withInfo != ((b.sa_flags & SA_SIGINFO) != 0)) return false;
    return withInfo ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
}

// The guard is in place only while a mapping is open, and only one mapping is open at a time.
TEST_F(HostileFilesTest, TheGuardHoldsOnlyWhileAMappingIsOpen) {
    WriteFile(imagePath, LargeBitmapBytes());
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &before), 0);

    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(MapFileReadOnly(imagePath.c_str(), data, size));
    struct sigaction during = {};
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &during), 0);
    EXPECT_FALSE(SameAction(before, during));
    const uint8_t* second = nullptr;
    size_t secondSize = 0;
    EXPECT_FALSE(MapFileReadOnly(imagePath.c_str(), second, secondSize));
    EXPECT_TRUE(UnmapFile(data, size));

    struct sigaction after = {};
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &after), 0);
    EXPECT_TRUE(SameAction(before, after));
}

// A shrunk file's vanished pages read as zeros while mapped, and the release reports it.
TEST_F(HostileFilesTest, VanishedPagesReadAsZerosAndTheReleaseSaysSo) {
    WriteFile(imagePath, LargeBitmapBytes());
    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(MapFileReadOnly(imagePath.c_str(), data, size));
    ASSERT_EQ(truncate(imagePath.c_str(), 100), 0);
    unsigned sum = 0;
    for (size_t at = 8192; at < size; at += 4096) sum += data[at];
    EXPECT_EQ(sum, 0u);
    EXPECT_FALSE(UnmapFile(data, size));
}

// A SIGBUS that is not about the open mapping still ends the process as it would without the
// guard: here the read of another mapping of a file that shrank.
TEST_F(HostileFilesTest, AFaultElsewhereStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteFile(imagePath, LargeBitmapBytes());
    WriteFile("img/other.bmp", LargeBitmapBytes());
    EXPECT_DEATH(
        {
            const uint8_t* data = nullptr;
            size_t size = 0;
            if (!MapFileReadOnly(imagePath.c_str(), data, size)) std::exit(0);
            int other = open("img/other.bmp", O_RDWR);
            void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, other, 0);
            if (mapping == MAP_FAILED || ftruncate(other, 0) != 0) std::exit(0);
            const volatile uint8_t* vanished = static_cast<const uint8_t*>(mapping) + 65536;
            std::exit(*vanished);
        },
        "");
}

} // namespace
