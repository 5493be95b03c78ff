// A list of user attributes (element USERATTRIBUTELIST with the count and
// one USERATTRIBUTE record child per attribute). Objects carry lists in
// their user data; the framework finds scene content through them.
#pragma once

#include <cstdint>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PUserAttributeList : public PObject {
public:
    PUserAttributeList(PDatabase* database, const char* name);
    // Frees the array and every dynamic text.
    ~PUserAttributeList() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    // The record element of one attribute.
    static PClassDescriptor* attributeClass();
    // Registers USERATTRIBUTE, then USERATTRIBUTELIST.
    static PResult registerClasses();
    static void unregisterClasses();
    static int32_t s_countAttribute;
    static int32_t s_typeAttribute;
    static int32_t s_semanticAttribute;
    static int32_t s_ivalueAttribute;
    static int32_t s_fvalueAttribute;
    static int32_t s_svalueAttribute;
    static int32_t s_rowAttributes[4];

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // A new array of `count` records taking over the first ones (their
    // dynamic texts move along; those of dropped records are freed): 0, or
    // 13 with the list unchanged. Count 0 leaves no array.
    PResult resize(uint32_t count);
    uint32_t getCount() const { return m_count; }
    // Null outside the list.
    PUserAttribute* getAttribute(uint32_t index) const
    {
        return index < m_count ? &m_attributes[index] : nullptr;
    }
    // The first attribute of the semantic, in list order; null when none.
    PUserAttribute* findAttribute(const PUserAttributeSemantic* semantic) const;

    // The list when the object is-a USERATTRIBUTELIST, else null.
    static PUserAttributeList* asUserAttributeList(PObject* object);

private:
    PUserAttribute* m_attributes = nullptr;
    uint32_t m_count = 0;
};

} // namespace Zaviz
