#include "framework/core/KdWholeFile.h"

#include "platform/os/File.h"
#include "platform/os/FileSystem.h"

#include <new>

namespace {
// Larger files are not data files of this game; refusing them keeps sizes in
// 32 bits and a corrupt size from asking for the whole memory.
constexpr int64_t kLargestFile = 0x40000000;
} // namespace

char* KdReadWholeFile(const char* path, uint32_t& size)
{
    size = 0;
    if (!path || !*path || !qorv::os::fileExists(path))
        return nullptr; // a folder opens like a file on Linux: refuse it first
    qorv::os::File file;
    if (!file.open(path, qorv::os::File::Mode::Read))
        return nullptr;
    const int64_t length = file.size();
    if (length < 0 || length > kLargestFile)
        return nullptr;
    char* buffer = new (std::nothrow) char[static_cast<uint64_t>(length) + 1];
    if (!buffer)
        return nullptr;
    int64_t done = 0;
    while (done < length) {
        const int64_t got = file.read(buffer + done, static_cast<std::size_t>(length - done));
        if (got <= 0)
            break;
        done += got;
    }
    if (done != length) {
        delete[] buffer;
        return nullptr;
    }
    buffer[length] = '\0';
    size = static_cast<uint32_t>(length);
    return buffer;
}

void KdFreeWholeFile(char* buffer)
{
    delete[] buffer;
}
