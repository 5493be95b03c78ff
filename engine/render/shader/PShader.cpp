#include "engine/render/shader/PShader.h"

#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PShader::PShader(PDatabase* database, const char* name) : PObject(database, name) {}

PShader::~PShader() = default;

PClassDescriptor* PShader::classDescriptor()
{
    return PElementSchema::find("SHADER");
}

const PClassDescriptor* PShader::getType() const
{
    return classDescriptor();
}

PResult PShader::setStreamCount(uint32_t count)
{
    m_streamCount = count;
    return P_OK;
}

PResult PShader::setParameterCount(uint32_t count)
{
    m_parameterCount = count;
    return P_OK;
}

} // namespace Zaviz
