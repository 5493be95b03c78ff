// PDatabase::enterObject, inline in the code that enters objects one after
// another: addObject, and a load's runs of plain root nodes.
#pragma once

#include "engine/core/database/PDatabase.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

inline PResult PDatabase::enterObject(PObject* object, PClassTableEntry* chain)
{
    // Every name an object takes is hashed as it is stored. A name that is
    // taken changes nothing, so that a caller can try a name with this one
    // look-up. A scratch database only records the entry: the name is
    // looked up once, when its part is taken back.
    if (m_loadingApart) {
        if (!m_entryOrder.add(object, object->getNameHash()))
            return P_OUT_OF_MEMORY;
    } else {
        // Most names go to the free slot that ends their run, decided inline.
        const PResult inserted = m_names.insertInline(object, object->getNameHash());
        if (inserted != P_OK)
            return inserted;
    }
    object->m_entered = PObject::kEntered;
    if (!object->m_classLink.previous)
        chainObjectAt(object, chain);
    if (object->getName() == PObject::kObjectBeingLoaded)
        ++m_placeholderNames;
    notifyMonitors(object, true);
    return P_OK;
}

} // namespace Zaviz
