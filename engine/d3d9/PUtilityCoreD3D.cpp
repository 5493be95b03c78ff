#include "engine/d3d9/PUtilityCoreD3D.h"

#include "engine/d3d9/PCoreD3DCgHandler.h"
#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/render/shader/PShaderProgramCodeHandler.h"

namespace Zaviz {

PUtilityCoreD3D* PUtilityCoreD3D::instance()
{
    // Never destroyed: the utility list may still be walked at exit.
    static PUtilityCoreD3D* const utility = new PUtilityCoreD3D();
    return utility;
}

PResult PUtilityCoreD3D::initialise()
{
    // 18 (listed already) is not a failure: a later engine start finds them in.
    registerShaderProgramCodeHandler(PCoreD3DCgHandler::instance());
    registerShaderProgramCodeHandler(PCoreD3DHLSLHandler::instance());
    return P_OK;
}

PResult PUtilityCoreD3D::shutdown()
{
    unregisterShaderProgramCodeHandler(PCoreD3DCgHandler::instance());
    unregisterShaderProgramCodeHandler(PCoreD3DHLSLHandler::instance());
    return P_OK;
}

} // namespace Zaviz
