/*
 * Runs an entry function on a new pthread and keeps its name, ID and niceness. start stores the
 * parameters in the object, creates the thread and blocks until run has applied name and priority
 * and published the ID. After that, one join or detach ends the object's hold on the thread, and
 * start may be used again. The full name lives in thread-local storage, where currentName reads it
 * without a lock.
 */
#include "platform/os/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

static_assert(sizeof(pthread_t) == sizeof(unsigned long), "pthread_t is kept as an unsigned long");

namespace qorv::os {

namespace {

thread_local std::string t_fullName;

void setSystemName(const std::string& name)
{
    // The system refuses a longer name outright instead of shortening it, so it is cut here first.
    const std::string cut = name.substr(0, Thread::SystemNameLength);
    pthread_setname_np(pthread_self(), cut.c_str());
}

} // namespace

Thread::~Thread()
{
    join();
}

bool Thread::start(Entry entry, void* argument, const char* name, std::size_t stackSize, Priority priority)
{
    if (m_started || !entry)
        return false;
    m_entry = entry;
    m_argument = argument;
    m_name = name ? name : "";
    m_priority = priority;
    // start waits for this to leave 0; an ID left from an earlier run would end that wait too
    // soon.
    m_id.store(0);

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    if (stackSize) {
        // A size below the minimum would be rejected and the default size used instead.
        if (stackSize < static_cast<std::size_t>(PTHREAD_STACK_MIN))
            stackSize = PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attributes, stackSize);
    }
    pthread_t handle;
    const int created = pthread_create(&handle, &attributes, &Thread::run, this);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        return false;
    m_handle = handle;
    m_started = true;
    // The ID is published by the thread itself before it runs the entry.
    m_id.wait(0);
    return true;
}

void* Thread::run(void* self)
{
    Thread* thread = static_cast<Thread*>(self);
    t_fullName = thread->m_name;
    setSystemName(thread->m_name);
    // Copied to locals before the ID is published, so a detached thread no longer needs the object
    // once its entry runs.
    Entry entry = thread->m_entry;
    void* argument = thread->m_argument;
    // Below-normal threads are niced one step; raising a thread needs
    // privileges the game does not have, so AboveNormal runs as Normal.
    if (thread->m_priority == Priority::BelowNormal) {
        const id_t tid = static_cast<id_t>(currentId());
        // -1 is a valid niceness, so only errno tells a failure from a result, and it must be
        // cleared beforehand.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, tid);
        if (errno == 0)
            setpriority(PRIO_PROCESS, tid, nice + 1);
    }
    thread->m_id.store(currentId());
    thread->m_id.notify_all();
    entry(argument);
    return nullptr;
}

bool Thread::join()
{
    if (!m_started)
        return false;
    pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    m_started = false;
    return true;
}

bool Thread::detach()
{
    if (!m_started)
        return false;
    pthread_detach(static_cast<pthread_t>(m_handle));
    // Cleared so that the destructor does not join a handle given up here.
    m_started = false;
    return true;
}

uint64_t Thread::currentId()
{
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

std::string Thread::currentName()
{
    // Empty on threads not started through this class, such as the main one, unless setCurrentName
    // was called there.
    if (!t_fullName.empty())
        return t_fullName;
    char systemName[SystemNameLength + 1] = {};
    if (pthread_getname_np(pthread_self(), systemName, sizeof systemName) != 0)
        return std::string();
    return systemName;
}

int Thread::currentNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(currentId()));
    return errno == 0 ? nice : 0;
}

void Thread::setCurrentName(const char* name)
{
    t_fullName = name ? name : "";
    setSystemName(t_fullName);
}

void Thread::sleepMilliseconds(uint32_t milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second.
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal can cut the sleep short; nanosleep then stores the time left, and the loop sleeps
    // just that.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void Thread::yield()
{
    sched_yield();
}

} // namespace qorv::os
