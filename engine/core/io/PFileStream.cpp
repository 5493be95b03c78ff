#include "engine/core/io/PFileStream.h"

#include "engine/core/io/PPathName.h"
#include "engine/core/io/PStreamScheme.h"
#include "platform/os/FileSystem.h"

#include <cstdio>
#include <cstring>

namespace Zaviz {

namespace {

constexpr uint32_t FullPathCapacity = 4096;

uint32_t blockSizeFor(const char* name, const char* path)
{
    if (!name)
        return PStream::MinimumBufferSize;
    char fullPath[FullPathCapacity];
    buildFileStreamPath(name, path, fullPath, sizeof fullPath);
    const uint32_t blockSize = qorv::os::fileSystemBlockSize(fullPath);
    return blockSize ? blockSize : PStream::MinimumBufferSize;
}

}  // namespace

void buildFileStreamPath(const char* name, const char* path, char* out, uint32_t size)
{
    if (!out || size == 0)
        return;
    if (!path) {
        std::snprintf(out, size, "%s", name ? name : "");
        return;
    }
    stripSchemePrefix(&path);
    if (path[0] == '/' && path[1] == '/')
        path += 2;
    std::snprintf(out, size, "%s%c%s", path, getPathSeparator(), name ? name : "");
}

PFileStream::PFileStream(const char* name, const char* path, bool forReading)
    : PStream(name, path, blockSizeFor(name, path), nullptr)
{
    if (name)
        open(name, path, forReading);
}

bool PFileStream::open(const char* name, const char* path, bool forReading)
{
    if (!name) {
        m_result = P_NULL_POINTER;
        return false;
    }
    m_file.close();
    m_byteCount = 0;
    m_readCount = 0;
    m_fileSize = 0;
    m_result = P_FILE_NOT_FOUND;
    char fullPath[FullPathCapacity];
    buildFileStreamPath(name, path, fullPath, sizeof fullPath);
    m_forWriting = !forReading;
    if (!m_file.open(fullPath, forReading ? qorv::os::File::Mode::Read : qorv::os::File::Mode::Write)) {
        if (!forReading) {
            qorv::os::File probe;
            if (probe.open(fullPath, qorv::os::File::Mode::Read))
                m_result = P_WRITE_PROTECTED;
        }
        return false;
    }
    const int64_t size = m_file.size();
    m_fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    m_result = P_OK;
    return true;
}

uint32_t PFileStream::readRaw(void* buffer, uint32_t size)
{
    const int64_t got = m_file.read(buffer, size);
    if (got <= 0)
        return 0;
    m_readCount += uint64_t(got);
    return static_cast<uint32_t>(got);
}

uint64_t PFileStream::getRawBytesLeft() const
{
    if (!m_file.isOpen() || m_forWriting)
        return UINT64_MAX;
    return m_readCount < m_fileSize ? m_fileSize - m_readCount : 0;
}

bool PFileStream::skipRaw(uint32_t count)
{
    if (!m_file.isOpen())
        return false;
    m_byteCount += count;
    m_readCount += count;
    return m_file.seekRelative(count);
}

bool PFileStream::writeRaw(const void* buffer, uint32_t size)
{
    if (!m_file.write(buffer, size))
        return false;
    m_byteCount += size;
    return true;
}

bool PFileStream::closeRaw()
{
    if (!m_file.isOpen())
        return true;
    // A rewritten file loses its old tail. Read streams are never cut.
    const bool cut = !m_forWriting || m_file.truncateAtPosition();
    const bool closed = m_file.close();
    return cut && closed;
}

PStream* PFileStream::create(const char* name, const char* path, bool forReading)
{
    return new PFileStream(name, path, forReading);
}

void registerFileStreamSchemes()
{
    // Made once and never destroyed: streams may be opened during exit.
    static PStreamScheme* const schemes[] = {
        new PStreamScheme("file", &PFileStream::create, nullptr),
        new PStreamScheme("filn", &PFileStream::create, nullptr),
        new PStreamScheme("fils", &PFileStream::create, nullptr),
    };
    for (PStreamScheme* scheme : schemes)
        PStream::registerScheme(scheme);
}

}  // namespace Zaviz
