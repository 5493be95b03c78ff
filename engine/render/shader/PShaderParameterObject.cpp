/*
 * Joins a database object and a shader parameter value in one class, so load, save, clone and link
 * release each handle the PObject part first and then the value. A failing object part ends load,
 * save and clone early.
 */
#include "engine/render/shader/PShaderParameterObject.h"

#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PShaderParameterObject::PShaderParameterObject(PDatabase* database, const char* name)
    : PObject(database, name)
{
}

PShaderParameterObject::~PShaderParameterObject()
{
    // Runs before either base is destroyed, while this object can still be passed as the link
    // owner.
    PShaderParameterValue::releaseLinks(this);
}

PClassDescriptor* PShaderParameterObject::classDescriptor()
{
    return PElementSchema::find("SHADERPARAMETEROBJECT");
}

const PClassDescriptor* PShaderParameterObject::getType() const
{
    return classDescriptor();
}

PResult PShaderParameterObject::load(PParser* parser)
{
    PResult result = PObject::load(parser);
    if (result == P_OK)
        result = read(parser, this);
    return result;
}

PResult PShaderParameterObject::save(PParser* parser)
{
    PResult result = PObject::save(parser);
    if (result == P_OK)
        result = write(parser, 0);
    return result;
}

PResult PShaderParameterObject::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The cast below is valid only for this class or one derived from it.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PShaderParameterObject* copy = static_cast<PShaderParameterObject*>(clone);
    return copyInto(copy->getValue(), copy, handler);
}

PResult PShaderParameterObject::releaseLinks()
{
    const PResult result = PObject::releaseLinks();
    // The value's links are released even when the object part failed; the first failure is the
    // one returned.
    const PResult released = PShaderParameterValue::releaseLinks(this);
    return result != P_OK ? result : released;
}

} // namespace Zaviz
