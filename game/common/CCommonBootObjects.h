// The boot-table entries and script registrars of the game's common parts:
// the grid pools ("CGridPools"), the "Grid", "GridContainer" and
// "ControllerContainer" natives, and the mini-game part's replay hook.
#pragma once

namespace CCommonBootObjects {

void Install();

} // namespace CCommonBootObjects
