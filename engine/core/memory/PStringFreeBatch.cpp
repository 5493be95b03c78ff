#include "engine/core/memory/PStringFreeBatch.h"

#include "engine/core/memory/PStringHeap.h"

namespace Zaviz {

PStringFreeBatch::PStringFreeBatch(const char** array, uint32_t capacity)
    : m_array(array), m_capacity(array ? capacity : 0)
{
}

PStringFreeBatch::~PStringFreeBatch()
{
    flush();
}

void PStringFreeBatch::add(const char* text)
{
    if (!text)
        return;
    if (m_capacity == 0) {
        PStringHeap::free(text);
        return;
    }
    if (m_count == m_capacity)
        flush();
    m_array[m_count++] = text;
}

void PStringFreeBatch::flush()
{
    if (m_count == 0)
        return;
    PStringHeap::freeBatch(m_array, m_count);
    m_count = 0;
}

} // namespace Zaviz
