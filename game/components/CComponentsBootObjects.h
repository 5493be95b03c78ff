// The boot-table entries of the components folder: the create and destroy
// functions of its managers and players, filled once at start-up.
#pragma once

namespace CComponentsBootObjects {

void Install();

} // namespace CComponentsBootObjects
