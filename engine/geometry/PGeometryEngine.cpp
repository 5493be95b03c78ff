#include "engine/geometry/PGeometryEngine.h"

#include "engine/core/engine/PEngine.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/geometry/PABTriangleTree.h"
#include "engine/geometry/PIndexConversion.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PShaderSemantic.h"
#include "engine/geometry/PVertexAttributeTable.h"
#include "engine/geometry/extras/PSkyBoxNode.h"

namespace Zaviz {

namespace {

const PEngineHooks kHooks = {
    &PGeometryEngine::registerClasses,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

const PEngineHooks* PGeometryEngine::hooks()
{
    return &kHooks;
}

PResult PGeometryEngine::addHooks()
{
    const PResult result = addEngineHooks(&kHooks);
    return result == P_DUPLICATE_NAME ? P_OK : result;
}

PResult PGeometryEngine::registerClasses()
{
    // The tables have no element; registered for their is-a tests.
    PResult result = PClassDescriptor::registerClass(PVertexAttributeTable::classDescriptor());
    if (result != P_OK)
        return result;
    // The convenience layer's scene element.
    result = Extra::PSkyBoxNode::registerClass();
    if (result != P_OK)
        return result;
    // registerUtility answers 18 for a utility listed by an earlier start.
    PUtilitySemantic::instance()->registerUtility();
    PUtilityUnique::instance()->registerUtility();
    PUtilityIndex::instance()->registerUtility();
    PUtilityMesh::instance()->registerUtility();
    // Triangle trees come from the heap (no object size, so no class pool)
    // and are made only in code, through their descriptor.
    const PResult trees =
        PElementSchema::bindClass(PABTriangleTree::classDescriptor(), PABTriangleTree::create, 0);
    if (trees != P_OK)
        return trees;
    PUtilityIntersectMesh::instance()->registerUtility();
    return P_OK;
}

} // namespace Zaviz
