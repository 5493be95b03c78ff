/*
 * Walks the objects of a class and, unless told otherwise, of its subclasses, along one chain in
 * which class table entries and objects are linked together. Construction finds the class's entry
 * and moves to the first object; each increment resumes from the current link. A watched iterator
 * is also a database monitor, so removing its current object moves it on.
 */
#include "engine/core/database/PDatabaseListableIterator.h"

#include <climits>

#include "engine/core/database/PDatabase.h"
#include "engine/core/objects/PClassDescriptor.h"

namespace Zaviz {

void PDatabaseMonitor::objectAdded(PObject*)
{
}

void PDatabaseMonitor::objectRemoved(PObject*)
{
}

PDatabaseListableIteratorBase::PDatabaseListableIteratorBase(PDatabase* database,
                                                             const PClassDescriptor* descriptor,
                                                             bool ownObjectsOnly)
{
    if (!database)
        return;
    database->addMonitor(this);
    start(database, descriptor, ownObjectsOnly);
}

PDatabaseListableIteratorBase::PDatabaseListableIteratorBase(PDatabase* database,
                                                             const PClassDescriptor* descriptor, Unwatched)
{
    // With no monitor registered, the current object must stay chained until the iterator has
    // moved past it.
    if (database)
        start(database, descriptor, false);
}

void PDatabaseListableIteratorBase::start(PDatabase* database, const PClassDescriptor* descriptor,
                                          bool ownObjectsOnly)
{
    PClassTableEntry* entry = PClassDescriptor::getTableEntry(database->getClassTable(), descriptor);
    if (!entry)
        return;
    // No entry is as deep as INT_MAX: the walk stops at the next one.
    m_depth = ownObjectsOnly ? INT_MAX : entry->depth;
    m_link = advanceFrom(entry->next);
}

PDatabaseListableIteratorBase::~PDatabaseListableIteratorBase()
{
    if (m_database)
        m_database->removeMonitor(this);
}

PClassChainLink* PDatabaseListableIteratorBase::advanceFrom(PClassChainLink* link) const
{
    // Past the class's own objects the walk continues through the entries of
    // deeper classes (its subclasses, by the depth-first order) and stops at
    // the first entry that is not deeper.
    for (; link; link = link->next) {
        if (link->object)
            return link;
        const PClassTableEntry* entry = static_cast<const PClassTableEntry*>(link);
        // From a class at depth 2, an entry at depth 3 is a subclass and is passed over, while the
        // next one at depth 2 ends the walk.
        if (!entry->classDescriptor || entry->depth <= m_depth)
            return nullptr;
    }
    return nullptr;
}

PObject* PDatabaseListableIteratorBase::current() const
{
    return linkToObject(m_link);
}

PObject* PDatabaseListableIteratorBase::linkToObject(const PClassChainLink* link)
{
    return link ? link->object : nullptr;
}

PObject* PDatabaseListableIteratorBase::preIncrement()
{
    if (m_link)
        m_link = advanceFrom(m_link->next);
    return current();
}

PObject* PDatabaseListableIteratorBase::postIncrement()
{
    // Taken before the step, so the caller can remove the returned object without disturbing the
    // position.
    PObject* before = current();
    preIncrement();
    return before;
}

void PDatabaseListableIteratorBase::objectRemoved(PObject* object)
{
    // Stepping on reads the removed object's link, so this must run before that link is unchained
    // or freed.
    if (m_link && m_link->object == object)
        preIncrement();
}

} // namespace Zaviz
