// The boot-table entries and script registrars of the game's common parts:
// the grid pools ("CGridPools") and the "Grid" and "GridContainer" natives.
#pragma once

namespace CCommonBootObjects {

void Install();

} // namespace CCommonBootObjects
