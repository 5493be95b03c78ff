/*
 * Finds the user-attribute lists that carry a "Template" text in an object's user data and reads
 * their attributes. Both walks and FindTemplate go through the user data alike: from the first
 * entry to the next, noting each in a visited set and stopping at a repeat. The getters go through
 * FindAttribute, which matches the name, and FindTyped, which also checks the type, so a wrong
 * type looks the same to the caller as a missing attribute. A KdLLETemplateWalk must be begun
 * before Next finds anything, and can be begun again at any time.
 */
#include "framework/media/KdLLEParser.h"

#include <cstring>
#include <strings.h>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/scene/PRootNode.h"
#include "framework/media/KdResource.h"

using namespace Zaviz;

namespace {

// The attribute when it holds one of the types, else null.
PUserAttribute* FindTyped(const PUserAttributeList* list, const char* name, int32_t type, int32_t otherType)
{
    PUserAttribute* attribute = KdLLEParser::FindAttribute(list, name);
    // Two types are accepted because a string may be static or dynamic; the other getters pass
    // their one type twice.
    if (!attribute || (attribute->getType() != type && attribute->getType() != otherType))
        return nullptr;
    return attribute;
}

const char* StringOf(const PUserAttributeList* list, const char* name)
{
    PUserAttribute* attribute = FindTyped(list, name, PUserAttribute::kStatic, PUserAttribute::kDynamic);
    const char* text = nullptr;
    return attribute && attribute->getStringValue(&text) == P_OK ? text : nullptr;
}

} // namespace

// --- Walks -----------------------------------------------------------------------------------

void KdLLETemplateWalk::Begin(const KdResource* resource, const char* filter, bool exact)
{
    Begin(resource ? resource->GetDatabase() : nullptr, filter, exact);
}

void KdLLETemplateWalk::Begin(PDatabase* database, const char* filter, bool exact)
{
    m_database = database;
    // A null database gives a null root, so the first Next answers false and needs no check of its
    // own.
    m_root = KdLLEParser::FirstRootNode(database);
    m_filtered = filter != nullptr;
    // The text is copied, so the caller's filter need not outlive this call.
    m_filter = filter ? filter : "";
    m_exact = exact;
    m_current = nullptr;
    m_last = nullptr;
    m_visited.clear();
}

bool KdLLETemplateWalk::Passes(PUserAttributeList* list) const
{
    // A list without a "Template" text is refused even when no filter is set.
    const char* kind = KdLLEParser::GetTemplate(list);
    if (!kind)
        return false;
    if (!m_filtered)
        return true;
    // The filter "Door" passes "SlidingDoor" when not exact, and only "Door" when exact. Case
    // counts here, unlike in attribute names.
    return m_exact ? m_filter == kind : std::strstr(kind, m_filter.c_str()) != nullptr;
}

bool KdLLETemplateWalk::Next()
{
    if (!m_root)
        return false;
    // Resumes behind the entry where the previous call stopped; a null m_last means the walk has
    // just begun.
    PObject* object = m_last ? m_root->getNextUserData(m_last) : m_root->getFirstUserData();
    // The insert fails on an entry already seen, which ends the walk instead of skipping that
    // entry: after A, B, a second A stops it, since the successor of A could be B again.
    while (object && m_visited.insert(object).second) {
        m_last = object;
        PUserAttributeList* list = PUserAttributeList::asUserAttributeList(object);
        if (list && Passes(list)) {
            m_current = list;
            return true;
        }
        object = m_root->getNextUserData(object);
    }
    // The end, for good: a later Next answers false too.
    m_current = nullptr;
    // GetRoot answers null too from here until the next Begin.
    m_root = nullptr;
    return false;
}

PObject* KdLLETemplateWalk::GetObject() const
{
    // Without a current template the name is null as well, so this needs no test of m_current.
    const char* name = KdLLEParser::GetObjectName(m_current);
    return name && m_database ? m_database->findObject(name) : nullptr;
}

bool KdLLETemplateIterator::Next()
{
    // There is no Begin here: once the end has cleared m_object, another pass needs a new
    // iterator.
    if (!m_object)
        return false;
    PObject* object = m_last ? m_object->getNextUserData(m_last) : m_object->getFirstUserData();
    while (object && m_visited.insert(object).second) {
        m_last = object;
        PUserAttributeList* list = PUserAttributeList::asUserAttributeList(object);
        if (list && KdLLEParser::HasTemplate(list)) {
            m_current = list;
            return true;
        }
        object = m_object->getNextUserData(object);
    }
    m_current = nullptr;
    m_object = nullptr;
    return false;
}

// --- Parser ----------------------------------------------------------------------------------

PNode* KdLLEParser::FirstRootNode(PDatabase* database)
{
    if (!database)
        return nullptr;
    PDatabaseListableIterator<PRootNode> it(database);
    return it.isValid() ? it.current() : nullptr;
}

PUserAttribute* KdLLEParser::FindAttribute(const PUserAttributeList* list, const char* name)
{
    if (!list || !name)
        return nullptr;
    for (uint32_t i = 0; i < list->getCount(); ++i) {
        PUserAttribute* attribute = list->getAttribute(i);
        const PUserAttributeSemantic* semantic = attribute->getSemantic();
        // Attributes without a semantic or a name are passed over; of two with the same name the
        // earlier one wins.
        if (semantic && semantic->getName() && strcasecmp(semantic->getName(), name) == 0)
            return attribute;
    }
    return nullptr;
}

bool KdLLEParser::GetInt(const PUserAttributeList* list, const char* name, int32_t* value)
{
    const PUserAttribute* attribute = FindTyped(list, name, PUserAttribute::kInt, PUserAttribute::kInt);
    if (!attribute || !value)
        return false;
    *value = attribute->getInt();
    return true;
}

bool KdLLEParser::GetFloat(const PUserAttributeList* list, const char* name, float* value)
{
    // Nothing is converted: an integer attribute of this name makes GetFloat answer false.
    const PUserAttribute* attribute = FindTyped(list, name, PUserAttribute::kFloat, PUserAttribute::kFloat);
    if (!attribute || !value)
        return false;
    *value = attribute->getFloat();
    return true;
}

bool KdLLEParser::GetBool(const PUserAttributeList* list, const char* name, bool* value)
{
    const PUserAttribute* attribute = FindTyped(list, name, PUserAttribute::kBool, PUserAttribute::kBool);
    if (!attribute || !value)
        return false;
    *value = attribute->getBool();
    return true;
}

bool KdLLEParser::GetString(const PUserAttributeList* list, const char* name, const char** value)
{
    const char* text = StringOf(list, name);
    if (!text || !value)
        return false;
    *value = text;
    return true;
}

bool KdLLEParser::GetVector4(const PUserAttributeList* list, const char* name, float value[4])
{
    const PUserAttribute* attribute = FindTyped(list, name, PUserAttribute::kVector, PUserAttribute::kVector);
    if (!attribute || !value)
        return false;
    // Copies four floats, so the caller's array must have room for four.
    std::memcpy(value, attribute->getVector(), 4 * sizeof(float));
    return true;
}

bool KdLLEParser::SetString(const PUserAttributeList* list, const char* name, const char* text)
{
    // Looks the attribute up by name alone and leaves it to setString to accept or refuse. The
    // list is const, but the attribute in it changes.
    PUserAttribute* attribute = FindAttribute(list, name);
    return attribute && text && attribute->setString(text) == P_OK;
}

const char* KdLLEParser::GetTemplate(const PUserAttributeList* list)
{
    return StringOf(list, "Template");
}

bool KdLLEParser::SetTemplate(const PUserAttributeList* list, const char* kind)
{
    // Replaces an existing text only; a list without a "Template" attribute does not gain one.
    return SetString(list, "Template", kind);
}

const char* KdLLEParser::GetObjectName(const PUserAttributeList* list)
{
    return StringOf(list, "ObjectName");
}

const char* KdLLEParser::GetTemplateClass(const PUserAttributeList* list)
{
    return StringOf(list, "TemplateClass");
}

PUserAttributeList* KdLLEParser::FindTemplate(const PObject* object, const char* kind)
{
    if (!object || !kind)
        return nullptr;
    // Each user-data object once, in order (a list entered twice would
    // otherwise send the walk round).
    std::unordered_set<PObject*> visited;
    for (PObject* entry = object->getFirstUserData(); entry && visited.insert(entry).second;
         entry = object->getNextUserData(entry)) {
        PUserAttributeList* list = PUserAttributeList::asUserAttributeList(entry);
        const char* found = list ? GetTemplate(list) : nullptr;
        // The whole text must match, case included, as in an exact walk.
        if (found && std::strcmp(found, kind) == 0)
            return list;
    }
    return nullptr;
}

PUserAttribute* KdLLEParser::GetAttributeByIndex(const PUserAttributeList* list, uint32_t index)
{
    // The bound keeps index + 2 from wrapping: UINT32_MAX - 1 would otherwise become 0 and answer
    // the first attribute.
    return list && index <= UINT32_MAX - 2 ? list->getAttribute(index + 2) : nullptr;
}

uint32_t KdLLEParser::CountParameters(const PUserAttributeList* list)
{
    // Keeps the unsigned subtraction below from wrapping, and makes sure that there is an
    // attribute before the last.
    if (!list || list->getCount() < 3)
        return 0;
    uint32_t count = list->getCount() - 3;
    const PUserAttributeSemantic* collada = PUserAttributeSemantic::find("COLLADANodeName");
    const PUserAttribute* beforeLast = list->getAttribute(list->getCount() - 2);
    // Semantics are compared by pointer, and a failed find matches nothing. Seven attributes give
    // 4 parameters, or 3 when attribute 5 is the "COLLADANodeName" one. With exactly three
    // attributes the count is already 0, and the first test stops it from wrapping.
    if (count > 0 && collada && beforeLast->getSemantic() == collada)
        --count;
    return count;
}
