#include "game/scene/scene/CSceneMenu.h"

#include "app/areas/CAreaMenu.h"
#include "app/areas/CAreaMenuScene.h"
#include "framework/media/KdResourceUserInterface.h"
#include "game/scene/scene/CScene.h"

namespace {

class CMenuScene final : public CAreaMenuScene {
public:
    CScene& GetScene() { return m_scene; }

    void Appear() override
    {
        // The menu's scripts reach the scene they see through "Scene", and
        // its controlled nodes stand where the level design put them.
        if (m_scene.GetMachine())
            m_scene.SetScriptObject(m_scene.GetMachine());
        m_scene.ResetControlledNodes();
        if (KdResourceUserInterface* screen = m_scene.GetUserInterface())
            screen->Appear();
        m_scene.StartEntities();
    }
    void Disappear() override
    {
        m_scene.StopEntities();
        if (KdResourceUserInterface* screen = m_scene.GetUserInterface())
            screen->Disappear();
    }
    void Update() override { m_scene.Update(); }
    void Render() override { m_scene.Render(false); }

private:
    CScene m_scene;
};

CAreaMenuScene* MakeMenuScene(const char* name, CContext* owner, KdLSVirtualMachineQORV* machine)
{
    auto* scene = new CMenuScene();
    if (!scene->GetScene().Load(CScene::kKindUserInterface, name, owner, machine)) {
        delete scene;
        return nullptr;
    }
    // The menu shows its scenes again after they disappear: the screen keeps
    // what it holds when it has disappeared.
    scene->GetScene().GetUserInterface()->SetDisappearHookEnabled(false);
    return scene;
}

} // namespace

namespace CSceneMenu {

void InstallMaker()
{
    CAreaMenuScene::SetMaker(&MakeMenuScene);
}

CScene* FindAreaScene(const char* name)
{
    CAreaMenu* menu = CAreaMenu::GetInstance();
    auto* scene = dynamic_cast<CMenuScene*>(menu ? menu->GetMenuScene(name) : nullptr);
    return scene ? &scene->GetScene() : nullptr;
}

} // namespace CSceneMenu
