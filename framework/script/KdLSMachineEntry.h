// A virtual machine is entered by one thread at a time: the main thread, or
// the loading thread while a load callback runs it and the main thread leaves
// it alone. Debug builds check it: every entry point holds a
// KdLSMachineEntry for its duration, re-entry from the same thread nests, and
// an entry from a second thread while the first is inside asserts.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class KdLSMachineEntryState {
public:
    // Whether the calling thread may enter (nobody inside, or itself).
    bool Enter();
    void Leave();
    int32_t GetDepth() const { return m_depth.load(); }

private:
    std::atomic<std::thread::id> m_owner{};
    std::atomic<int32_t> m_depth{0};
};

class KdLSMachineEntry {
public:
    explicit KdLSMachineEntry(KdLSMachineEntryState& state);
    ~KdLSMachineEntry();
    KdLSMachineEntry(const KdLSMachineEntry&) = delete;
    KdLSMachineEntry& operator=(const KdLSMachineEntry&) = delete;

private:
#ifndef NDEBUG
    KdLSMachineEntryState& m_state;
#endif
};
