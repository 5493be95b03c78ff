// Class walks over a database: an iterator visits the objects of a class and
// of all its subclasses, grouped by class in class order (its own objects
// first, the newest of each class first). It is a monitor of the database,
// so an object taken out while the walk stands on it is stepped over.
#pragma once

#include <cstdint>

#include "engine/core/database/PDatabaseMonitor.h"

namespace Zaviz {

class PClassDescriptor;
struct PClassChainLink;

class PDatabaseListableIteratorBase : public PDatabaseMonitor {
public:
    // With `ownObjectsOnly` the walk ends with the objects chained at the
    // class's own entry, before those of its subclasses.
    PDatabaseListableIteratorBase(PDatabase* database, const PClassDescriptor* descriptor,
                                  bool ownObjectsOnly = false);
    ~PDatabaseListableIteratorBase() override;
    PDatabaseListableIteratorBase(const PDatabaseListableIteratorBase&) = delete;
    PDatabaseListableIteratorBase& operator=(const PDatabaseListableIteratorBase&) = delete;

    bool isValid() const { return m_link != nullptr; }
    PObject* current() const;
    // The object whose class-chain link this is (null for a class entry).
    static PObject* linkToObject(const PClassChainLink* link);
    // Moves on; returns the object it now stands on (null at the end).
    PObject* preIncrement();
    // Moves on; returns the object it stood on.
    PObject* postIncrement();

    void objectRemoved(PObject* object) override;

private:
    friend class PDatabase;
    struct Unwatched {};
    // A walk that is no monitor: the database steps it over an object that
    // leaves itself (its destructor's walks, which need no lock per object).
    PDatabaseListableIteratorBase(PDatabase* database, const PClassDescriptor* descriptor, Unwatched);
    void start(PDatabase* database, const PClassDescriptor* descriptor, bool ownObjectsOnly);
    PClassChainLink* advanceFrom(PClassChainLink* link) const;

    PClassChainLink* m_link = nullptr;
    int32_t m_depth = 0;
};

// A walk over T (and its subclasses), T supplying its descriptor.
template <class T> class PDatabaseListableIterator : public PDatabaseListableIteratorBase {
public:
    explicit PDatabaseListableIterator(PDatabase* database)
        : PDatabaseListableIteratorBase(database, T::classDescriptor())
    {
    }
    T* current() const { return static_cast<T*>(PDatabaseListableIteratorBase::current()); }
};

} // namespace Zaviz
