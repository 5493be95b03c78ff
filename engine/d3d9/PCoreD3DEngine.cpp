/*
 * Plugs the Direct3D back end into engine start and stop through a table of hooks. addHooks hands
 * over the table, whose start entry runs registerBackEnd and whose stop entry runs
 * unregisterBackEnd. Registration is a chain on one result: a step runs only if those before it
 * succeeded or found their entry listed already, so the engine can be started again in the same
 * process.
 */
#include "engine/d3d9/PCoreD3DEngine.h"

#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/engine/PEngine.h"
#include "engine/d3d9/PCoreD3DCgHandler.h"
#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/d3d9/PCoreD3DShader.h"
#include "engine/d3d9/PUtilityCg.h"
#include "engine/d3d9/PUtilityCoreD3D.h"
#include "engine/render/shader/PShaderParameterSource.h"

namespace Zaviz {

namespace {

PResult startBackEnd()
{
    return PCoreD3DEngine::registerBackEnd();
}

void stopBackEnd()
{
    PCoreD3DEngine::unregisterBackEnd();
}

// The slots go by position: the first is the start function and the last the stop function, and
// those between are left empty.
const PEngineHooks kHooks = {
    &startBackEnd, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,       nullptr, nullptr, nullptr, nullptr, &stopBackEnd,
};

// Read by no one in the back end; listed so that data naming them is known.
PUserAttributeSemantic* vertexOptionsSemantic()
{
    // Made on first use and not deleted, so the registered pointer stays valid until the process
    // ends.
    static PUserAttributeSemantic* const semantic = new PUserAttributeSemantic("ZavizCgcOptionsVertex");
    return semantic;
}

PUserAttributeSemantic* fragmentOptionsSemantic()
{
    static PUserAttributeSemantic* const semantic = new PUserAttributeSemantic("ZavizCgcOptionsFragment");
    return semantic;
}

bool acceptable(PResult result)
{
    // Listed already by an earlier start of the engine.
    return result == P_OK || result == P_DUPLICATE_NAME;
}

} // namespace

const PEngineHooks* PCoreD3DEngine::hooks()
{
    return &kHooks;
}

PResult PCoreD3DEngine::addHooks()
{
    const PResult result = addEngineHooks(&kHooks);
    return result == P_DUPLICATE_NAME ? P_OK : result;
}

PResult PCoreD3DEngine::registerBackEnd()
{
    // The handlers exist from here on; the "CoreD3D" utility lists them.
    PCoreD3DHLSLHandler::instance();
    PCoreD3DCgHandler::instance();
    PResult result = PCoreD3DShader::registerClass();
    if (acceptable(result))
        result = PUtilityCoreD3D::instance()->registerUtility();
    if (acceptable(result))
        result = PUtilityCg::instance()->registerUtility();
    // The Cg utility gives these entries their sources when it starts.
    if (acceptable(result) && !findShaderParameterSource(PUtilityCg::getLocalMatricesEntry()->name))
        result = registerShaderParameterSource(PUtilityCg::getLocalMatricesEntry());
    if (acceptable(result) && !findShaderParameterSource(PUtilityCg::getWorldMatricesEntry()->name))
        result = registerShaderParameterSource(PUtilityCg::getWorldMatricesEntry());
    if (acceptable(result) && !vertexOptionsSemantic()->isRegistered())
        result = vertexOptionsSemantic()->registerSemantic();
    if (acceptable(result) && !fragmentOptionsSemantic()->isRegistered())
        result = fragmentOptionsSemantic()->registerSemantic();
    return acceptable(result) ? P_OK : result;
}

void PCoreD3DEngine::unregisterBackEnd()
{
    // The parameter sources and option semantics are not removed here; registerBackEnd looks them
    // up before adding them, so a second start copes with those still listed.
    PUtilityCg::instance()->unregisterUtility();
    PUtilityCoreD3D::instance()->unregisterUtility();
    PCoreD3DShader::unregisterClass();
}

} // namespace Zaviz
