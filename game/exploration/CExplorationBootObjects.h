// The boot-table entries of the exploration folder: the create and destroy
// functions of its managers and players, filled once at start-up.
#pragma once

namespace CExplorationBootObjects {

void Install();

} // namespace CExplorationBootObjects
