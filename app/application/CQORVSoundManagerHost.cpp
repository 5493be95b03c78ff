/*
 * Answers the sound manager's questions about the window and the active contexts through one
 * static host object.
 */
#include "app/application/CQORVSoundManagerHost.h"

#include "app/context/CContext.h"
#include "app/context/CContextManager.h"
#include "app/window/FWWindow.h"
#include "framework/media/QORVSoundManager.h"

namespace {

CQORVSoundManagerHost& TheHost()
{
    static CQORVSoundManagerHost host;
    return host;
}

} // namespace

void CQORVSoundManagerHost::Install()
{
    QORVSoundManager::SetHost(&TheHost());
}

void CQORVSoundManagerHost::Uninstall()
{
    // A different host set after Install is left in place.
    if (QORVSoundManager::GetHost() == &TheHost())
        QORVSoundManager::SetHost(nullptr);
}

bool CQORVSoundManagerHost::IsWindowInactive()
{
    return FWWindow::IsInactive();
}

const char* CQORVSoundManagerHost::GetActiveContextName(int32_t depth)
{
    CContextManager* manager = CContextManager::GetInstance();
    // Depth counts down from the top: with top position 3, depth 1 reads position 2, and depth 4
    // answers null, which marks the end of the stack.
    if (!manager || depth < 0 || depth > manager->GetTopPosition())
        return nullptr;
    const CContext* context = manager->GetActive(manager->GetTopPosition() - depth);
    // A hole in the stack is passed over like a context without effects.
    return context ? context->GetName() : "";
}
