/*
 * Connects the render classes to engine start and stop through one static table of hooks. addHooks
 * hands the table to the engine, which then reaches the functions here through its entries. The
 * start entries bind classes, enter named records, create the parameter value pool and compile
 * jobs, and make the default shader groups; the stop entries undo the last three and release the
 * image block types made at run time. Start steps that can fail stop at the first error and return
 * it.
 */
#include "engine/render/PRenderEngine.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRecordingShader.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PDynamicIndexSource.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/data/PTextureImageBlockType.h"
#include "engine/render/scene/PBundleNode.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PCompileNode.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PLightInfluenceNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PPlaceHolder.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSegmentSet.h"
#include "engine/render/scene/PSkeleton.h"
#include "engine/render/scene/PSkinNode.h"
#include "engine/render/scene/PVisiblePortalNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "engine/render/shader/PShaderParameterValue.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "engine/render/text/PUtilityText.h"

namespace Zaviz {

namespace {

// Takes the descriptor, the create function and the object size from the same T, so the three
// cannot disagree for a class.
template <class T> PResult bind()
{
    return PElementSchema::bindClass(T::classDescriptor(), PObject::createInPool<T>, uint32_t(sizeof(T)));
}

// Entries are matched by position, and nullptr fills the slots this subsystem does not use.
// registerClasses, enterNamedRecords and makePools share one signature, so the compiler would not
// notice if two of them were swapped.
const PEngineHooks kHooks = {
    &PRenderEngine::registerClasses,
    &PRenderEngine::enterNamedRecords,
    nullptr,
    &PRenderEngine::makePools,
    nullptr,
    &PRenderEngine::makeBuiltInObjects,
    nullptr,
    nullptr,
    nullptr,
    &PRenderEngine::forgetBuiltInObjects,
    &PRenderEngine::freeRunTimeRecords,
    &PRenderEngine::destroyPools,
};

} // namespace

const PEngineHooks* PRenderEngine::hooks()
{
    return &kHooks;
}

PResult PRenderEngine::addHooks()
{
    const PResult result = addEngineHooks(&kHooks);
    // Other errors than the duplicate one pass through unchanged.
    return result == P_DUPLICATE_NAME ? P_OK : result;
}

PResult PRenderEngine::registerClasses()
{
    // Each binding runs only while result is P_OK, so the first error is kept and returned. If
    // PRenderStream fails, for example, PRenderDataSource and the classes after it are not bound.
    PResult result = bind<PTexture>();
    if (result == P_OK)
        result = bind<PCubeMapTexture>();
    if (result == P_OK)
        result = bind<PRenderIndexSource>();
    if (result == P_OK)
        result = bind<PRenderStream>();
    if (result == P_OK)
        result = bind<PRenderDataSource>();
    if (result == P_OK)
        result = bind<PDynamicIndexSource>();
    if (result == P_OK)
        result = bind<PDataBlock>();
    if (result == P_OK)
        result = bind<PShaderParameterObject>();
    if (result == P_OK)
        result = bind<PShaderGroup>();
    if (result == P_OK)
        result = bind<PShaderProgram>();
    if (result == P_OK)
        result = bind<PShaderInstance>();
    // This class registers its own descriptor through PClassDescriptor instead of being bound by
    // bind, which goes through the element schema.
    if (result == P_OK)
        result = PRecordingShader::registerClass();
    if (result == P_OK)
        result = bind<PCameraNode>();
    if (result == P_OK)
        result = bind<PRenderStreamInstance>();
    if (result == P_OK)
        result = bind<PRenderStreamMultiInstance>();
    if (result == P_OK)
        result = bind<PVisibleRenderNode>();
    if (result == P_OK)
        result = bind<PRenderNode>();
    if (result == P_OK)
        result = bind<PCompileNode>();
    if (result == P_OK)
        result = bind<PLightNode>();
    if (result == P_OK)
        result = bind<PLightInfluenceNode>();
    if (result == P_OK)
        result = bind<PVisiblePortalNode>();
    if (result == P_OK)
        result = bind<PPortalNode>();
    if (result == P_OK)
        result = bind<PPlaceHolder>();
    if (result == P_OK)
        result = bind<PPlaceHolderPoint>();
    if (result == P_OK)
        result = bind<PPlaceHolderCube>();
    if (result == P_OK)
        result = bind<PPlaceHolderSphere>();
    if (result == P_OK)
        result = bind<PSegmentSet>();
    if (result == P_OK)
        result = bind<PJointNode>();
    if (result == P_OK)
        result = bind<PBundleNode>();
    if (result == P_OK)
        result = bind<PSkeleton>();
    if (result == P_OK)
        result = bind<PSkinNode>();
    // The text utility binds the text classes when the utilities start (it
    // is listed already on a later start).
    PUtilityText::instance()->registerUtility();
    // This tells only how the bindings above went. The text utility is registered even when one of
    // them failed, and its outcome is not part of the result.
    return result;
}

PResult PRenderEngine::enterNamedRecords()
{
    PResult result = PRenderDataType::registerBuiltinTypes();
    if (result == P_OK)
        result = PTextureImageBlockType::registerBuiltinTypes();
    if (result == P_OK)
        result = PShaderProgramCodeType::registerBuiltinTypes();
    return result;
}

PResult PRenderEngine::makePools()
{
    PResult result = createShaderParameterValuePool();
    // The callback works on the pool, so it is installed only once the pool has been created. If
    // initCompileNodeJobs then fails, the pool and the callback stay in place; destroyPools is
    // what removes them.
    if (result == P_OK)
        PDatabase::setReleaseMemoryCallback(&compactShaderParameterValuePool);
    if (result == P_OK)
        result = initCompileNodeJobs();
    return result;
}

void PRenderEngine::makeBuiltInObjects()
{
    PShaderGroup::createDefaultShaderGroups();
}

void PRenderEngine::forgetBuiltInObjects()
{
    PShaderGroup::forgetDefaultShaderGroups();
}

void PRenderEngine::destroyPools()
{
    // Takes things down in the reverse order of makePools. The callback has to be cleared before
    // the pool is destroyed, or a later memory release would try to compact a pool that is gone.
    shutdownCompileNodeJobs();
    PDatabase::setReleaseMemoryCallback(nullptr);
    destroyShaderParameterValuePool();
}

void PRenderEngine::freeRunTimeRecords()
{
    PTextureImageBlockType::releaseDynamicTypes();
}

} // namespace Zaviz
