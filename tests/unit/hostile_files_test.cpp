// Hostile objects in img/ against the real POSIX file services of the SDL backend and the real
// reader: FIFOs, directories, devices and sockets never block and are refused with the reader's
// message, a file that shrinks while it is mapped fails to open instead of raising SIGBUS or
// decoding from zeros, and a SIGBUS that is not the mapping's goes to the action before it.
// Message boxes are recorded instead of shown, so no display is needed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bmp_encoder.h"
#include "platform/window_system.h"
#include "render/bmp_reader.h"
#include "render/texture_set.h"
#include "scratch_folder.h"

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

// A 24-bit picture whose rows' bytes are never all zero.
std::vector<uint8_t> BitmapBytes(int32_t width, int32_t height) {
    BitmapFields fields;
    fields.width = width;
    fields.height = height;
    fields.pixels.resize(size_t((width * 3 + 3) / 4 * 4) * size_t(height));
    for (size_t i = 0; i < fields.pixels.size(); ++i) fields.pixels[i] = uint8_t(i * 7 + 1);
    return WriteBitmapFile(fields);
}

// A 512 x 512 24-bit picture, 768 KiB of pixel rows: many pages past the first.
std::vector<uint8_t> LargeBitmapBytes() { return BitmapBytes(512, 512); }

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
    // Relative to the scratch folder, whose own path may be longer than a socket's may be.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
}

class HostileFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = MakeScratchFolder("korvintasel-hostile");
        ASSERT_FALSE(scratch.empty());
        previousDirectory = std::filesystem::current_path();
        std::filesystem::create_directory(scratch / "img");
        std::filesystem::current_path(scratch);
        shownBoxes.clear();
        cutMappedFileTo = -1;
    }

    void TearDown() override {
        if (!previousDirectory.empty()) std::filesystem::current_path(previousDirectory);
        RemoveScratchFolder(scratch);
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

// Whether an open of path was seen by the watch since the last call.
bool OpenSeen(int watch) {
    alignas(inotify_event) char events[4096];
    return read(watch, events, sizeof events) > 0;
}

// The reader looks at what the path names before it opens it: a FIFO is never opened, so that a
// writer waiting for a reader is not let through, and no open of it is seen by a watch on it.
TEST_F(HostileFilesTest, AFifoIsNeverOpenedByTheReader) {
    ASSERT_EQ(mkfifo(imagePath.c_str(), 0644), 0);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, imagePath.c_str(), IN_OPEN), 0);

    EXPECT_EQ(ReadBitmapFile(imagePath.c_str()), nullptr);
    EXPECT_EQ(shownBoxes, std::vector<std::string>{openFailure});
    const uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_FALSE(MapFileReadOnly(imagePath.c_str(), data, size));
    EXPECT_FALSE(OpenSeen(watch)) << "the FIFO was opened";

    // The watch does see an open of the FIFO.
    int reader = open(imagePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    close(reader);
    EXPECT_TRUE(OpenSeen(watch));
    close(watch);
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

struct CutCase {
    const char* name;
    std::vector<uint8_t> bytes;
    off_t cutTo;
};

// A cut that leaves every page of the mapping in place raises no fault: the bytes past the new
// end read as zeros, and the picture would decode from them. The release sees the smaller file.
TEST_F(HostileFilesTest, AFileCutWithinItsLastPageFailsToOpen) {
    const CutCase cases[] = {
        {"a 2 x 2 picture, 70 bytes, cut to its headers", BitmapBytes(2, 2), 54},
        {"a 16 x 84 picture, 4086 bytes (one page), cut to half", BitmapBytes(16, 84), 2043},
        {"a 512 x 512 picture cut by its last 10 bytes", LargeBitmapBytes(),
         off_t(LargeBitmapBytes().size()) - 10},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(imagePath, c.bytes);
        shownBoxes.clear();
        cutMappedFileTo = c.cutTo;

        ImageRecord* image = ReadBitmapFile(imagePath.c_str());
        EXPECT_EQ(image, nullptr);
        FreeImageRecord(image);
        EXPECT_EQ(shownBoxes, std::vector<std::string>{openFailure});
    }
}

// The coarse clock the file system stamps changes with has moved past the file's last change, so
// that the next change gets a change time of its own.
void WaitForTheNextChangeTime(const std::string& path) {
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    for (int tries = 0; tries < 2000; ++tries) {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > status.st_ctim.tv_sec ||
            (now.tv_sec == status.st_ctim.tv_sec && now.tv_nsec > status.st_ctim.tv_nsec))
            return;
        usleep(1000);
    }
    FAIL() << "the coarse clock did not move on";
}

// A cut that is filled again before the release leaves the size as it was, but what was read
// while the file was short was zeros.
TEST_F(HostileFilesTest, AFileCutAndFilledAgainWhileMappedFailsToOpen) {
    const std::vector<uint8_t> bytes = BitmapBytes(16, 84);
    WriteFile(imagePath, bytes);
    WaitForTheNextChangeTime(imagePath);
    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(MapFileReadOnly(imagePath.c_str(), data, size));
    ASSERT_EQ(truncate(imagePath.c_str(), 100), 0);
    EXPECT_EQ(data[size - 1], 0);
    WriteFile(imagePath, bytes);
    EXPECT_FALSE(UnmapFile(data, size));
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

// The earlier SIGBUS action of the tests below: how often it ran, and with which code.
std::atomic<int> earlierActionRuns{0};
std::atomic<int> earlierActionCode{0};

void EarlierSigInfoAction(int, siginfo_t* info, void*) {
    earlierActionCode.store(info->si_code);
    earlierActionRuns.fetch_add(1);
}

void EarlierPlainHandler(int) { earlierActionRuns.fetch_add(1); }

// Sends SIGBUS to this process from a child process: by kill, or queued by rt_sigqueueinfo with
// a fault's address that its sender chose.
void SendBusFromOutside(const void* forgedAddress) {
    const pid_t target = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!forgedAddress) _exit(kill(target, SIGBUS) == 0 ? 0 : 1);
        siginfo_t info = {};
        info.si_signo = SIGBUS;
        info.si_code = SI_QUEUE;
        info.si_addr = const_cast<void*>(forgedAddress);
        _exit(syscall(SYS_rt_sigqueueinfo, target, SIGBUS, &info) == 0 ? 0 : 1);
    }
    // The signal may interrupt the wait.
    int status = 0;
    pid_t waited = -1;
    do waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    ASSERT_EQ(waited, child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void WaitForEarlierActionRuns(int runs) {
    for (int tries = 0; tries < 2000 && earlierActionRuns.load() < runs; ++tries) usleep(1000);
}

struct SentSignalCase {
    const char* name;
    struct sigaction earlier;
    bool forgeAddress; // queued with an address inside the mapping, instead of sent by kill
    int runs;          // of the earlier action
};

struct sigaction SigInfoAction() {
    struct sigaction action = {};
    action.sa_sigaction = EarlierSigInfoAction;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return action;
}

struct sigaction PlainAction(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return action;
}

// A SIGBUS sent from outside while a mapping is open is not a fault of the mapping: it reaches
// the action that was there before, the file stays mapped as it is, and the guard stays armed
// for a page that really vanishes afterwards.
TEST_F(HostileFilesTest, ASentSigbusReachesTheEarlierActionAndTheGuardStaysArmed) {
    const SentSignalCase cases[] = {
        {"kill, to a handler with signal information", SigInfoAction(), false, 1},
        {"kill, to a plain handler", PlainAction(EarlierPlainHandler), false, 1},
        {"queued with an address in the mapping, to a handler", SigInfoAction(), true, 1},
        {"kill, ignored", PlainAction(SIG_IGN), false, 0},
        {"queued with an address in the mapping, ignored", PlainAction(SIG_IGN), true, 0},
    };
    struct sigaction original = {};
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &original), 0);
    for (const SentSignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(imagePath, LargeBitmapBytes());
        const std::vector<uint8_t> bytes = LargeBitmapBytes();
        earlierActionRuns.store(0);
        earlierActionCode.store(0);
        ASSERT_EQ(sigaction(SIGBUS, &c.earlier, nullptr), 0);
        const uint8_t* data = nullptr;
        size_t size = 0;
        ASSERT_TRUE(MapFileReadOnly(imagePath.c_str(), data, size));
        struct sigaction guard = {};
        ASSERT_EQ(sigaction(SIGBUS, nullptr, &guard), 0);

        SendBusFromOutside(c.forgeAddress ? data + 8192 : nullptr);
        WaitForEarlierActionRuns(c.runs);

        EXPECT_EQ(earlierActionRuns.load(), c.runs);
        if (c.runs > 0 && c.earlier.sa_flags & SA_SIGINFO) {
            EXPECT_EQ(earlierActionCode.load(), c.forgeAddress ? SI_QUEUE : SI_USER);
        }
        EXPECT_EQ(data[8192], bytes[8192]);
        struct sigaction after = {};
        ASSERT_EQ(sigaction(SIGBUS, nullptr, &after), 0);
        ASSERT_TRUE(SameAction(after, guard)) << "the guard is no longer in place";
        ASSERT_EQ(truncate(imagePath.c_str(), 100), 0);
        EXPECT_EQ(data[65536], 0);
        EXPECT_FALSE(UnmapFile(data, size));
        ASSERT_EQ(sigaction(SIGBUS, nullptr, &after), 0);
        EXPECT_TRUE(SameAction(after, c.earlier));
    }
    ASSERT_EQ(sigaction(SIGBUS, &original, nullptr), 0);
}

// With the default action before the guard, a SIGBUS sent from outside ends the process as it
// would have without the guard.
TEST_F(HostileFilesTest, ASentSigbusWithTheDefaultActionEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteFile(imagePath, LargeBitmapBytes());
    EXPECT_EXIT(
        {
            signal(SIGBUS, SIG_DFL);
            const uint8_t* data = nullptr;
            size_t size = 0;
            if (!MapFileReadOnly(imagePath.c_str(), data, size)) std::exit(2);
            SendBusFromOutside(nullptr);
            // The signal is delivered at the latest on the return from the wait for the sender;
            // the pause only bounds a signal that went astray.
            usleep(100000);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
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


// Every case of the fixture, the death tests' children included, run by this program again with
// its temporary folder in a fresh folder, leaves that folder empty.
TEST(HostileFilesCleanUpTest, TheCasesLeaveNoFolderBehind) {
    std::filesystem::path check = MakeScratchFolder("korvintasel-hostile-check");
    ASSERT_FALSE(check.empty());
    std::filesystem::path temporary = check / "tmp";
    std::filesystem::create_directory(temporary);
    // The death tests start the program again by its first argument.
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv(scratchParentVariable);
        setenv("TMPDIR", temporary.c_str(), 1);
        std::string log = (check / "cases.log").string();
        int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) _exit(126);
        execl(program.c_str(), program.c_str(), "--gtest_filter=HostileFilesTest.*",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream log(check / "cases.log");
    std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the cases failed, status " << status << ":\n" << output;

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    RemoveScratchFolder(check);
}

} // namespace
