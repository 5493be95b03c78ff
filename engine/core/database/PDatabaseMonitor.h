// An observer of one database's objects, told when an object is entered or
// taken out. Class-walk iterators are monitors so that they can step off an
// object that goes away.
#pragma once

#include "engine/core/containers/PSimpleListElement.h"

namespace Zaviz {

class PDatabase;
class PObject;

class PDatabaseMonitor : public PSimpleListElement<PDatabaseMonitor> {
public:
    virtual void objectAdded(PObject* object);
    // Called before the object leaves the class chain and the name index.
    virtual void objectRemoved(PObject* object);

    // Null once the database is destroyed.
    PDatabase* getDatabase() const { return m_database; }

protected:
    friend class PDatabase;
    PDatabase* m_database = nullptr;
};

} // namespace Zaviz
