// The boot-table entries and script registrars of the game's common parts:
// the grid pools ("CGridPools"), the "Grid", "GridContainer" and
// "ControllerContainer" natives, the button guide's descriptions (pools,
// natives, the guided contexts' layouts), and the mini-game part's replay hook.
#pragma once

namespace CCommonBootObjects {

void Install();

} // namespace CCommonBootObjects
