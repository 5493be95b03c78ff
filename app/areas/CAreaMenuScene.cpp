/*
 * Holds one process-wide function pointer and routes scene creation through it, so that menu code
 * needs no scene library.
 */
#include "app/areas/CAreaMenuScene.h"

namespace {

CAreaMenuScene::Maker g_maker = nullptr;

} // namespace

void CAreaMenuScene::SetMaker(Maker maker)
{
    g_maker = maker;
}

CAreaMenuScene::Maker CAreaMenuScene::GetMaker()
{
    return g_maker;
}

CAreaMenuScene* CAreaMenuScene::Make(const char* name, CContext* owner, KdLSVirtualMachineQORV* machine)
{
    return g_maker ? g_maker(name, owner, machine) : nullptr;
}
