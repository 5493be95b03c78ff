/*
 * Keeps the registered utilities in one linked list sorted by priority and runs their start and
 * stop calls in that order. Registering and unregistering change the links under the registry's
 * mutex. initialiseAll() and shutdownAll() lock only to read the head and then walk without the
 * mutex, so a utility's own call may take it.
 */
#include "engine/core/attributes/PUtility.h"

#include <mutex>

namespace Zaviz {

namespace {

struct UtilityRegistry {
    std::mutex guard;
    PUtility* head = nullptr;
};

// Never destroyed: static utilities leave the list during program exit.
UtilityRegistry& registry()
{
    static UtilityRegistry* const instance = new UtilityRegistry;
    return *instance;
}

} // namespace

PUtility::PUtility(const char* name, uint32_t priority) : m_name(name), m_priority(priority)
{
}

PUtility::~PUtility()
{
    unregisterUtility();
}

PResult PUtility::initialise()
{
    return P_OK;
}

PResult PUtility::shutdown()
{
    return P_OK;
}

PResult PUtility::registerUtility()
{
    UtilityRegistry& list = registry();
    std::lock_guard<std::mutex> lock(list.guard);
    // Only this object's flag decides; names are not compared.
    if (m_registered)
        return P_DUPLICATE_NAME;
    PUtility** link = &list.head;
    // Stops at the first priority that is not lower: a new 20 added to 10, 20, 30 goes between 10
    // and the old 20.
    while (*link && (*link)->m_priority < m_priority)
        link = &(*link)->m_next;
    m_next = *link;
    *link = this;
    m_registered = true;
    return P_OK;
}

void PUtility::unregisterUtility()
{
    UtilityRegistry& list = registry();
    std::lock_guard<std::mutex> lock(list.guard);
    if (!m_registered)
        return;
    // Walking the links rather than the nodes lets the head be replaced like any other link.
    for (PUtility** link = &list.head; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
    m_next = nullptr;
    m_registered = false;
}

PUtility* PUtility::getUtilityList()
{
    UtilityRegistry& list = registry();
    std::lock_guard<std::mutex> lock(list.guard);
    return list.head;
}

PResult PUtility::initialiseAll()
{
    for (PUtility* utility = getUtilityList(); utility; utility = utility->m_next) {
        const PResult result = utility->initialise();
        // Utilities initialised before the failing one are left as they are.
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

void PUtility::shutdownAll()
{
    for (PUtility* utility = getUtilityList(); utility; utility = utility->m_next)
        utility->shutdown();
}

PUtilityUtilTraversal* PUtilityUtilTraversal::instance()
{
    static PUtilityUtilTraversal utility;
    return &utility;
}

} // namespace Zaviz
