/*
 * Makes the render interface before PApplication::Init reaches its own creation step, which then
 * finds one and skips it.
 */
#include "app/application/KdApplicationZaviz.h"

#include "app/application/PApplicationEngine.h"
#include "engine/render/PRenderInterface.h"

void KdApplicationZaviz::onExit()
{
    ShutDown();
}

bool KdApplicationZaviz::InitApplication(int32_t argumentCount, char** arguments)
{
    m_argumentCount = argumentCount;
    m_arguments = arguments;
    m_renderInterface = GetEngine().createRenderInterface();
    if (!m_renderInterface)
        return false;
    m_renderInterface->initialize(m_windowRecord);
    return true;
}

bool KdApplicationZaviz::Render()
{
    // Without a render interface there is no scene to begin, and that counts as success.
    return !m_renderInterface || m_renderInterface->beginScene(3);
}
