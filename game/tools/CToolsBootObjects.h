// The boot-table entries of the investigation tools folder: the create and destroy
// functions of its managers and players, filled once at start-up.
#pragma once

namespace CToolsBootObjects {

void Install();

} // namespace CToolsBootObjects
