/*
 * Holds the part of a shader that back ends share: its link to the owning group, its two counts on
 * file and in clones, and the pass test. The counts follow the group: attachToGroup takes them
 * over through the virtual setters, which lets a derived shader size its own data.
 */
#include "engine/render/shader/PShader.h"

#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/shader/PShaderGroup.h"

namespace Zaviz {

namespace {

int32_t shaderAttribute(const char* name)
{
    return PRenderFile::attribute(PShader::classDescriptor(), name);
}

} // namespace

PShader::PShader(PDatabase* database, const char* name) : PObject(database, name)
{
}

PShader::~PShader() = default;

PClassDescriptor* PShader::classDescriptor()
{
    return PElementSchema::find("SHADER");
}

const PClassDescriptor* PShader::getType() const
{
    return classDescriptor();
}

PResult PShader::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t streamCount = 0;
    if (!parser->readAttribute(shaderAttribute("streamCount"), &streamCount))
        return P_CORRUPT_DATA;
    // Goes through the virtual setter rather than the field, and before PObject::load, so a
    // derived shader hears of both counts before the object part is read.
    setStreamCount(uint32_t(streamCount));
    int32_t parameterCount = 0;
    if (!parser->readAttribute(shaderAttribute("parameterCount"), &parameterCount))
        return P_CORRUPT_DATA;
    setParameterCount(uint32_t(parameterCount));
    return PObject::load(parser);
}

PResult PShader::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t streamCount = int32_t(m_streamCount);
    const int32_t parameterCount = int32_t(m_parameterCount);
    PResult result = parser->writeAttribute(shaderAttribute("streamCount"), P_ATTRIBUTE_INT, &streamCount);
    if (result == P_OK)
        result = parser->writeAttribute(shaderAttribute("parameterCount"), P_ATTRIBUTE_INT, &parameterCount);
    if (result == P_OK)
        result = PObject::save(parser);
    return result;
}

// The counts are copied as plain fields here. When a group clones its shaders, the addShader call
// that follows runs the copy's setters through attachToGroup.
PResult PShader::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PShader* copy = static_cast<PShader*>(clone);
    copy->m_streamCount = m_streamCount;
    copy->m_parameterCount = m_parameterCount;
    return P_OK;
}

PResult PShader::attachToGroup(PShaderGroup* group)
{
    // With a null group this changes the owner and leaves the counts as they were.
    const PResult result = setOwner(group);
    if (result != P_OK || !group)
        return result;
    setStreamCount(group->getParameterStreamCount());
    setParameterCount(group->getParameterCount());
    return P_OK;
}

PShaderGroup* PShader::getGroup() const
{
    PObject* owner = getOwner();
    return owner && owner->isA(PShaderGroup::classDescriptor()) ? static_cast<PShaderGroup*>(owner) : nullptr;
}

bool PShader::isPassEnabled(PShaderContext* context, uint32_t pass)
{
    const PShaderGroup* group = getGroup();
    const PShaderGroupPass* groupPass = group ? group->getPass(pass) : nullptr;
    // A pass mask of 6 and a context mask of 2 share bit 2, so the pass is drawn; against a
    // context mask of 1 it is not.
    return context && groupPass && (groupPass->passConfigMask & context->passMask) != 0;
}

} // namespace Zaviz
