/*
 * Wraps platform calls in the engine's result codes and caller-supplied buffers. The two name
 * queries read a lookup cached for the process, while the current folder and environment variables
 * are asked for afresh on each call; all four copy through copyWhole, so a text arrives whole or
 * not at all. The clock is one shared start count, which initialiseTime sets and getTimeInSeconds
 * subtracts from the running counter.
 */
#include "engine/core/io/PSystem.h"

#include "platform/os/Clock.h"
#include "platform/os/Environment.h"
#include "platform/os/Thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace Zaviz {

namespace {

std::atomic<uint64_t> s_startTicks{0};

// Bounded copy of a whole text, or 17 when it does not fit.
PResult copyWhole(const std::string& text, char* buffer, uint32_t capacity)
{
    // The extra byte is the terminator: 4 characters need a capacity of 5, and with less the
    // buffer is left untouched.
    if (text.size() + 1 > capacity)
        return P_INSUFFICIENT_DATA;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return P_OK;
}

PResult copyName(bool found, const std::string& text, char* buffer, uint32_t* size)
{
    if (!buffer || !size)
        return P_NULL_POINTER;
    if (!found)
        return P_SYSTEM_ERROR;
    // *size is read as the capacity before it is overwritten: for a 4-character name, 5 in gives 4
    // out, and 4 in gives 5 out.
    const PResult result = copyWhole(text, buffer, *size);
    *size = static_cast<uint32_t>(result == P_OK ? text.size() : text.size() + 1);
    return result;
}

// The user's and the machine's names are asked for once per process: every
// new database records both, and asking costs far more than making a
// database.
struct NameLookup {
    bool found = false;
    std::string name;
};

const NameLookup& userNameLookup()
{
    // A failed lookup is kept too and not retried. The record is never deleted, so the reference
    // stays valid even while statics are destroyed at exit.
    static const NameLookup* const lookup = [] {
        auto* made = new NameLookup;
        made->found = qorv::os::getUserName(made->name);
        return made;
    }();
    return *lookup;
}

const NameLookup& computerNameLookup()
{
    static const NameLookup* const lookup = [] {
        auto* made = new NameLookup;
        made->found = qorv::os::getComputerName(made->name);
        return made;
    }();
    return *lookup;
}

} // namespace

PResult getUserName(char* buffer, uint32_t* size)
{
    const NameLookup& lookup = userNameLookup();
    return copyName(lookup.found, lookup.name, buffer, size);
}

PResult getComputerName(char* buffer, uint32_t* size)
{
    const NameLookup& lookup = computerNameLookup();
    return copyName(lookup.found, lookup.name, buffer, size);
}

void formatTimeStamp(char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return;
    const qorv::os::LocalTime now = qorv::os::localTimeNow();
    // With a four-digit year the text takes 22 characters and a terminator; a size of 9 keeps just
    // the time.
    std::snprintf(buffer, size, "%02d:%02d:%02d on %02d/%02d/%02d", now.hour, now.minute, now.second, now.day,
                  now.month, now.year);
}

void sleep(uint32_t milliseconds)
{
    qorv::os::Thread::sleepMilliseconds(milliseconds);
}

PResult getCurrentDirectory(char* buffer, uint32_t size)
{
    if (!buffer)
        return P_NULL_POINTER;
    std::string path;
    if (!qorv::os::getCurrentDirectory(path))
        return P_SYSTEM_ERROR;
    return copyWhole(path, buffer, size);
}

PResult getEnvironmentVariable(const char* name, char* buffer, uint32_t size)
{
    if (!name || !buffer)
        return P_NULL_POINTER;
    std::string value;
    if (!qorv::os::getEnvironmentVariable(name, value))
        return P_INVALID_ARGUMENT;
    return copyWhole(value, buffer, size);
}

uint32_t getCurrentThreadId()
{
    return static_cast<uint32_t>(qorv::os::Thread::currentId());
}

PResult initialiseTime()
{
    s_startTicks.store(qorv::os::counter());
    return P_OK;
}

void terminateTime()
{
}

double getTimeInSeconds()
{
    // Subtracting as integers first keeps short intervals exact however large the counter is.
    const uint64_t elapsed = qorv::os::counter() - s_startTicks.load();
    return static_cast<double>(elapsed) / static_cast<double>(qorv::os::counterFrequency());
}

uint64_t getRawTime()
{
    return qorv::os::counter();
}

uint64_t getRawTimeFrequency()
{
    return qorv::os::counterFrequency();
}

} // namespace Zaviz
