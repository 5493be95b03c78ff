// The boot-table entries of the menus folder: the create and destroy
// functions of its managers and players, filled once at start-up.
#pragma once

namespace CMenusBootObjects {

void Install();

} // namespace CMenusBootObjects
