// The menu area's scenes (app/areas/CAreaMenuScene.h) as CScene objects of
// kind 2: the boot installs the maker.
#pragma once

namespace CSceneMenu {

void InstallMaker();

} // namespace CSceneMenu
