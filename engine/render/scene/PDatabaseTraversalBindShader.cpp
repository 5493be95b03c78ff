/*
 * Tests the type of a visited object before casting it, then follows a group's shaders through
 * their next pointers; null and other objects are passed over without ending the traversal.
 */
#include "engine/render/scene/PDatabaseTraversalBindShader.h"

#include "engine/render/shader/PShader.h"
#include "engine/render/shader/PShaderGroup.h"

namespace Zaviz::Extra {

bool PDatabaseTraversalBindShader::visit(PObject* object)
{
    if (!object || !object->isA(PShaderGroup::classDescriptor()))
        return true;
    for (PShader* shader = static_cast<PShaderGroup*>(object)->getFirstShader(); shader;
         shader = shader->next)
        shader->bindToRenderInterface(m_renderInterface);
    return true;
}

} // namespace Zaviz::Extra
