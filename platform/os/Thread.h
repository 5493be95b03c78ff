// A named thread of the OS layer. The system keeps at most 15 characters of a
// thread name; the full name stays readable here and through currentName().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qorv::os {

class Thread {
public:
    using Entry = void (*)(void* argument);

    enum class Priority { AboveNormal = 0, Normal = 1, BelowNormal = 2 };

    // Longest name the system keeps for a thread.
    static constexpr std::size_t SystemNameLength = 15;

    Thread() = default;
    // A thread still running is joined: its owner must have asked it to stop.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts entry(argument) on a new thread. stackSize 0 takes the system's
    // default; smaller sizes are raised to the system minimum. Priorities
    // other than Normal are best effort (an unprivileged process cannot raise
    // its threads). False when a thread is already running here or the
    // system refuses one.
    bool start(Entry entry, void* argument, const char* name, std::size_t stackSize = 0,
               Priority priority = Priority::Normal);
    // Waits for the thread to end; false when none was started.
    bool join();
    // Lets the thread run on unjoined: the system frees it when it ends, and
    // this object no longer refers to it. False when none was started. The
    // object must still outlive the thread's start, until its entry runs.
    bool detach();
    bool isStarted() const { return m_started; }

    const std::string& name() const { return m_name; }
    // The system's ID of the thread (as getCurrentId() reports it inside).
    uint64_t id() const { return m_id.load(); }

    static uint64_t currentId();
    // Full name of the calling thread: the one given to start() or
    // setCurrentName(), else the system's name.
    static std::string currentName();
    static void setCurrentName(const char* name);
    // The calling thread's scheduling niceness (0 normal, higher runs
    // later). A thread starts with its maker's, and an unprivileged thread
    // can raise its own but never lower it again.
    static int currentNice();

    static void sleepMilliseconds(uint32_t milliseconds);
    static void yield();

private:
    static void* run(void* self);

    unsigned long m_handle = 0;
    bool m_started = false;
    Entry m_entry = nullptr;
    void* m_argument = nullptr;
    std::string m_name;
    Priority m_priority = Priority::Normal;
    std::atomic<uint64_t> m_id{0};
};

} // namespace qorv::os
