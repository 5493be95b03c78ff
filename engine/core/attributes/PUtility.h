// Named engine utilities: parts of the engine that the engine start
// initialises and the engine stop shuts down. The registered utilities form
// one list in ascending priority; among equal priorities the most recently
// registered comes first.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PUtility {
public:
    // Registers nothing.
    PUtility(const char* name, uint32_t priority);
    // Leaves the list when listed.
    virtual ~PUtility();
    PUtility(const PUtility&) = delete;
    PUtility& operator=(const PUtility&) = delete;

    virtual PResult initialise();
    virtual PResult shutdown();

    // Enters the utility in front of the first listed one of equal or higher
    // priority: 0, or 18 when it is listed already.
    PResult registerUtility();
    void unregisterUtility();

    const char* getName() const { return m_name; }
    uint32_t getPriority() const { return m_priority; }
    PUtility* getNext() const { return m_next; }

    static PUtility* getUtilityList();
    // Initialises every utility in list order and stops at the first
    // non-zero result, which it returns.
    static PResult initialiseAll();
    // Shuts every utility down in list order; results are not used.
    static void shutdownAll();

private:
    PUtility* m_next = nullptr;
    const char* m_name;
    uint32_t m_priority;
    bool m_registered = false;
};

// "UtilTraversal" (priority 255): the traversal utilities need no start or
// stop work.
class PUtilityUtilTraversal : public PUtility {
public:
    PUtilityUtilTraversal() : PUtility("UtilTraversal", 255) {}

    static PUtilityUtilTraversal* instance();
};

} // namespace Zaviz
