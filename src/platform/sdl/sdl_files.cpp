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
// A cut inside the last page raises nothing (the bytes past the new end read as zeros), and a
// cut filled again before the release leaves no trace in the size; so the release also looks at
// the file through the descriptor kept with the mapping: a size below the mapping's, or a change
// time other than the one at the mapping, reports the file as changed too. Only a fault that the
// kernel raised for an address inside the mapping is handled here; any other SIGBUS, a fault
// elsewhere or a signal sent by kill or sigqueue, goes to the action that was in place before.
// The range and the flag are lock-free atomics, so that the handler may read them on whichever
// thread faults.
static std::atomic<uintptr_t> guardedStart{0};
static std::atomic<uintptr_t> guardedEnd{0};
static std::atomic<bool> guardedFileShrank{false};
static int guardedFile = -1;
static struct timespec guardedChangeTime;
static struct sigaction actionBeforeGuard;

// Runs the earlier handler with the signals it asked to have blocked, as a delivery would.
static void RunHandlerBeforeGuard(int signalNumber, siginfo_t* info, void* context) {
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &actionBeforeGuard.sa_mask, &saved);
    if (actionBeforeGuard.sa_flags & SA_SIGINFO)
        actionBeforeGuard.sa_sigaction(signalNumber, info, context);
    else actionBeforeGuard.sa_handler(signalNumber);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// A SIGBUS that is not about the mapping, handled as it would have been without the guard. The
// default action ends the process: a fault by running the faulting access again on return, a
// sent signal by being raised again, which takes effect once this handler returns. A sent signal
// that was ignored is dropped; a fault cannot be ignored, and ends the process too.
static void ForwardBusSignal(int signalNumber, siginfo_t* info, void* context, bool fault) {
    // The two fields share their storage, so SIG_DFL and SIG_IGN read the same through
    // sa_handler whether or not SA_SIGINFO is set.
    void (*handler)(int) = actionBeforeGuard.sa_handler;
    if (handler != SIG_DFL && handler != SIG_IGN) {
        RunHandlerBeforeGuard(signalNumber, info, context);
        return;
    }
    if (handler == SIG_IGN && !fault) return;
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &defaultAction, nullptr);
    if (!fault) raise(signalNumber);
}

// A page of a mapped file that vanished raises BUS_ADRERR at the address read; a signal sent by
// kill, sigqueue or tgkill carries a code of its own and an address its sender chose.
static bool IsFaultInGuardedMapping(const siginfo_t* info) {
    if (info->si_code != BUS_ADRERR) return false;
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    uintptr_t start = guardedStart.load();
    return start != 0 && address >= start && address < guardedEnd.load();
}

// mmap is a plain system call, safe here: the fault is synchronous, raised by a load of the
// decoder's, never in the middle of a library call that holds a lock.
static void ReplaceVanishedPages(int signalNumber, siginfo_t* info, void* context) {
    bool fault = info->si_code > 0 && info->si_code != SI_KERNEL;
    if (!IsFaultInGuardedMapping(info)) {
        ForwardBusSignal(signalNumber, info, context, fault);
        return;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    uintptr_t end = guardedEnd.load();
    uintptr_t page = address & ~(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
    void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) {
        ForwardBusSignal(signalNumber, info, context, fault);
        return;
    }
    guardedFileShrank.store(true);
}

// The action in place is read first and ours installed after, so that the handler never sees a
// half-written record of the earlier one. The guard owns the file's descriptor from here on.
static void GuardMapping(void* mapping, size_t size, int file, const struct stat& status) {
    uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
    guardedFile = file;
    guardedChangeTime = status.st_ctim;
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

// True when the file kept at least its mapped size and was not changed while it was mapped.
static bool FileUnchangedSinceMapping(size_t size) {
    struct stat status;
    if (fstat(guardedFile, &status) != 0) return false;
    return status.st_size >= 0 && static_cast<size_t>(status.st_size) >= size &&
           status.st_ctim.tv_sec == guardedChangeTime.tv_sec &&
           status.st_ctim.tv_nsec == guardedChangeTime.tv_nsec;
}

// True when the file stayed whole while it was mapped.
static bool ReleaseGuard(size_t size) {
    sigaction(SIGBUS, &actionBeforeGuard, nullptr);
    guardedStart.store(0);
    guardedEnd.store(0);
    bool unchanged = FileUnchangedSinceMapping(size);
    close(guardedFile);
    guardedFile = -1;
    return unchanged && !guardedFileShrank.load();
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
        mapping =
            mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
    if (mapping == MAP_FAILED) {
        close(file);
        return false;
    }
    data = static_cast<const uint8_t*>(mapping);
    size = static_cast<size_t>(status.st_size);
    GuardMapping(mapping, size, file, status);
    return true;
}

bool UnmapFile(const uint8_t* data, size_t size) {
    if (!data) return true;
    bool whole = true;
    if (reinterpret_cast<uintptr_t>(data) == guardedStart.load()) whole = ReleaseGuard(size);
    munmap(const_cast<uint8_t*>(data), size);
    return whole;
}
