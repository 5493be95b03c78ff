/*
 * Builds a base text, formatted or literal, then has the database turn it into an unused name in a
 * buffer this object owns. All the work happens in the constructor, so afterwards the name is
 * either there or null for good.
 */
#include "engine/core/database/PUniqueObjectName.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

namespace {

// Room beyond the base for the suffix letters and the terminator.
constexpr uint32_t kSuffixRoom = 32;

} // namespace

PUniqueObjectName::PUniqueObjectName(PDatabase* database, const char* pattern, ...)
{
    if (!pattern)
        return;
    if (!std::strchr(pattern, '%')) {
        make(database, pattern);
        return;
    }
    char formatted[kFormatSize];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(formatted, sizeof(formatted), pattern, args);
    va_end(args);
    make(database, formatted);
}

PUniqueObjectName::PUniqueObjectName(PDatabase* database, PLiteralName, const char* name)
{
    if (name)
        make(database, name);
}

PUniqueObjectName::~PUniqueObjectName()
{
    alignedFree(m_heapBlock);
}

void PUniqueObjectName::make(PDatabase* database, const char* base)
{
    if (!database)
        return;
    // A base of 96 characters gives 128 and stays inline; one of 97 gives 129 and goes to the
    // heap.
    const uint32_t size = uint32_t(std::strlen(base)) + kSuffixRoom;
    char* buffer = m_inline;
    if (size > kInlineSize) {
        m_heapBlock = static_cast<char*>(alignedAllocate(size, 16));
        if (!m_heapBlock)
            return;
        buffer = m_heapBlock;
    }
    // m_text is set only on success, so every earlier return leaves getName null.
    if (database->makeUniqueName(buffer, base, size, -1) == 0)
        m_text = buffer;
}

} // namespace Zaviz
