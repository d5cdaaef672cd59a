// SDL backend: the readability test and read-only file mapping (FileOpensForReading,
// MapFileReadOnly, UnmapFile) on POSIX, with a SIGBUS guard for a mapped file that shrinks.
#include "platform/sdl/sdl_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

// O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
bool FileOpensForReading(const char* path) {
    int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return false;
    close(file);
    return true;
}

// A mapped file that shrinks takes the pages past its new end with it, and reading one of them
// raises SIGBUS. While a mapping is open, the handler below puts zero pages in their place, from
// the faulting page to the end of the mapping, and notes that the file shrank: the decoder runs
// to its end on those zeros, allocating and freeing as usual, and UnmapFile reports the change.
// A fault anywhere else goes to the action that was in place before. The range and the flag are
// lock-free atomics, so that the handler may read them on whichever thread faults.
static std::atomic<uintptr_t> guardedStart{0};
static std::atomic<uintptr_t> guardedEnd{0};
static std::atomic<bool> guardedFileShrank{false};
static struct sigaction actionBeforeGuard;

static void ForwardBusFault(int signalNumber, siginfo_t* info, void* context) {
    if (actionBeforeGuard.sa_flags & SA_SIGINFO) {
        actionBeforeGuard.sa_sigaction(signalNumber, info, context);
        return;
    }
    if (actionBeforeGuard.sa_handler != SIG_DFL && actionBeforeGuard.sa_handler != SIG_IGN) {
        actionBeforeGuard.sa_handler(signalNumber);
        return;
    }
    // The default action: the faulting access runs again on return and ends the process, as it
    // would have without the guard (a fault cannot be ignored).
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &defaultAction, nullptr);
}

// mmap is a plain system call, safe here: the fault is synchronous, raised by a load of the
// decoder's, never in the middle of a library call that holds a lock.
static void ReplaceVanishedPages(int signalNumber, siginfo_t* info, void* context) {
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    uintptr_t start = guardedStart.load();
    uintptr_t end = guardedEnd.load();
    if (start == 0 || address < start || address >= end) {
        ForwardBusFault(signalNumber, info, context);
        return;
    }
    uintptr_t page = address & ~(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
    void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) {
        ForwardBusFault(signalNumber, info, context);
        return;
    }
    guardedFileShrank.store(true);
}

// The action in place is read first and ours installed after, so that the handler never sees a
// half-written record of the earlier one.
static void GuardMapping(void* mapping, size_t size) {
    uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
    guardedFileShrank.store(false);
    guardedEnd.store(start + (size + pageSize - 1) / pageSize * pageSize);
    guardedStart.store(start);
    sigaction(SIGBUS, nullptr, &actionBeforeGuard);
    struct sigaction guard = {};
    guard.sa_sigaction = ReplaceVanishedPages;
    guard.sa_flags = SA_SIGINFO;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGBUS, &guard, nullptr);
}

// True when the file stayed whole while it was mapped.
static bool ReleaseGuard() {
    sigaction(SIGBUS, &actionBeforeGuard, nullptr);
    guardedStart.store(0);
    guardedEnd.store(0);
    return !guardedFileShrank.load();
}

static bool IsMappable(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_size > 0;
}

// The file is looked up before it is opened, so that no FIFO or device is ever opened, and
// checked again once open, in case something else took its place in between.
bool MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size) {
    if (guardedStart.load() != 0) return false;
    struct stat status;
    if (stat(path, &status) != 0 || !IsMappable(status)) return false;
    int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return false;
    void* mapping = MAP_FAILED;
    if (fstat(file, &status) == 0 && IsMappable(status))
        mapping = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE,
                       file, 0);
    close(file);
    if (mapping == MAP_FAILED) return false;
    data = static_cast<const uint8_t*>(mapping);
    size = static_cast<size_t>(status.st_size);
    GuardMapping(mapping, size);
    return true;
}

bool UnmapFile(const uint8_t* data, size_t size) {
    if (!data) return true;
    bool whole = true;
    if (reinterpret_cast<uintptr_t>(data) == guardedStart.load()) whole = ReleaseGuard();
    munmap(const_cast<uint8_t*>(data), size);
    return whole;
}
