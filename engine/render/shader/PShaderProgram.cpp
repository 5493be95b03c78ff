#include "engine/render/shader/PShaderProgram.h"

#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PShaderProgram::PShaderProgram(PDatabase* database, const char* name) : PObject(database, name) {}

PShaderProgram::~PShaderProgram() = default;

PClassDescriptor* PShaderProgram::classDescriptor()
{
    return PElementSchema::find("SHADERPROGRAM");
}

const PClassDescriptor* PShaderProgram::getType() const
{
    return classDescriptor();
}

} // namespace Zaviz
