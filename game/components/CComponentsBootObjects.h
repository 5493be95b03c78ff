// The boot-table entries of the components folder: the create and destroy
// functions of its managers and players, filled once at start-up, and the
// dialogue option handed to the options.
#pragma once

namespace CComponentsBootObjects {

void Install();

} // namespace CComponentsBootObjects
