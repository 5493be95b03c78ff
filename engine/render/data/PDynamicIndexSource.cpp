/*
 * Records what run-time indices look like, without allocating room for them.
 */
#include "engine/render/data/PDynamicIndexSource.h"

#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PClassDescriptor* PDynamicIndexSource::classDescriptor()
{
    return PElementSchema::find("DYNAMICINDEXSOURCE");
}

const PClassDescriptor* PDynamicIndexSource::getType() const
{
    return classDescriptor();
}

PResult PDynamicIndexSource::allocateIndices(const PDataTypeInfo* format, uint32_t count, uint32_t primitive)
{
    // The comparison must come before the assignments below, which would make old and new values
    // equal.
    markChanged(true, format != m_format || count != m_count);
    m_format = format;
    m_count = count;
    m_primitive = primitive;
    return P_OK;
}

} // namespace Zaviz
