// SDL backend: read-only file mapping (MapFileReadOnly, UnmapFile) on POSIX.
#include "platform/sdl/sdl_backend.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size) {
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    struct stat status;
    bool mappable = fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    void* mapping = MAP_FAILED;
    if (mappable)
        mapping = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE,
                       file, 0);
    close(file);
    if (mapping == MAP_FAILED) return false;
    data = static_cast<const uint8_t*>(mapping);
    size = static_cast<size_t>(status.st_size);
    return true;
}

void UnmapFile(const uint8_t* data, size_t size) {
    if (data) munmap(const_cast<uint8_t*>(data), size);
}
