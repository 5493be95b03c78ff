// The menu area's scenes (app/areas/CAreaMenuScene.h) as CScene objects of
// kind 2: the boot installs the maker.
#pragma once

class CScene;

namespace CSceneMenu {

void InstallMaker();
// The scene of the menu area's scene of that name; null when the menu area
// holds none (or one another maker made).
CScene* FindAreaScene(const char* name);

} // namespace CSceneMenu
