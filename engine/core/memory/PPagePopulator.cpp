#include "engine/core/memory/PPagePopulator.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace Zaviz {

namespace {

// Small enough that a stop request is seen soon and that the owner finds
// the front of the range backed early, large enough that one request backs
// many pages.
constexpr std::size_t kSliceSize = std::size_t(2) << 20;

std::size_t pageSize()
{
    static const std::size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? std::size_t(page) : std::size_t(4096);
    }();
    return size;
}

#ifdef MADV_POPULATE_WRITE
// Backs whole pages of [start, start + bytes) as if written. 0, or the
// system's error.
int backPages(uint8_t* start, std::size_t bytes)
{
    return madvise(start, bytes, MADV_POPULATE_WRITE) == 0 ? 0 : errno;
}
#endif

} // namespace

PPagePopulator::~PPagePopulator()
{
    finish();
}

bool PPagePopulator::isSupported()
{
#ifdef MADV_POPULATE_WRITE
    // A kernel without the advice refuses it with EINVAL for any range; one
    // page of our own tells.
    static const bool supported = [] {
        void* page = mmap(nullptr, pageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return false;
        const bool known = backPages(static_cast<uint8_t*>(page), pageSize()) == 0;
        munmap(page, pageSize());
        return known;
    }();
    return supported;
#else
    return false;
#endif
}

bool PPagePopulator::start(void* start, std::size_t bytes)
{
    if (m_thread || !start || !isSupported())
        return false;
    // Only whole pages inside the range are asked for.
    const std::uintptr_t page = pageSize();
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
    if (end <= first)
        return false;
    m_start = reinterpret_cast<uint8_t*>(first);
    m_bytes = end - first;
    m_stopRequested.store(false, std::memory_order_relaxed);
    m_populated.store(0, std::memory_order_relaxed);
    if (createThread(&m_thread, 0, &PPagePopulator::threadEntry, this, P_THREAD_PRIORITY_NORMAL,
                     "PagePopulator") != P_OK) {
        m_thread = nullptr;
        return false;
    }
    return true;
}

uint32_t PPagePopulator::threadEntry(void* argument)
{
    static_cast<PPagePopulator*>(argument)->populate();
    return 0;
}

// Slices in the order the owner uses the range, so that the owner rarely
// catches up with the job. The first refusal ends the job: the rest of the
// range is backed on first use, as without the job.
void PPagePopulator::populate()
{
#ifdef MADV_POPULATE_WRITE
    std::size_t done = 0;
    while (done < m_bytes && !m_stopRequested.load(std::memory_order_relaxed)) {
        // The first slice ends on a slice boundary, so that the later ones
        // start on one.
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(m_start) + done;
        std::size_t slice = kSliceSize - (at & (kSliceSize - 1));
        if (slice > m_bytes - done)
            slice = m_bytes - done;
        if (backPages(m_start + done, slice) != 0)
            break;
        done += slice;
        m_populated.store(done, std::memory_order_release);
    }
#endif
}

void PPagePopulator::finish()
{
    if (!m_thread)
        return;
    m_stopRequested.store(true, std::memory_order_relaxed);
    waitForThread(m_thread, nullptr);
    releaseThread(m_thread);
    m_thread = nullptr;
}

} // namespace Zaviz
