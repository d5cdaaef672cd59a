// Win32 backend: the readability test and read-only file mapping on kernel32.
#include "platform/win32/win32_backend.h"

#include <cstdint>

// Shared as the C library's buffered open shares a file.
bool FileOpensForReading(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The view keeps the file and its mapping alive, so both handles are closed once it exists.
bool MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file, &fileSize) || fileSize.QuadPart <= 0 ||
        static_cast<unsigned long long>(fileSize.QuadPart) > SIZE_MAX) {
        CloseHandle(file);
        return false;
    }
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(file);
    if (!mapping) return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (!view) return false;
    data = static_cast<const uint8_t*>(view);
    size = static_cast<size_t>(fileSize.QuadPart);
    return true;
}

// The platform refuses to shorten a file while a view of it is mapped, so a mapped file stays
// whole.
bool UnmapFile(const uint8_t* data, size_t) {
    UnmapViewOfFile(data);
    return true;
}
