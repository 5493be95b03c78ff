// The boot-table entries of the scene folder: the create and destroy
// functions of its managers and players, filled once at start-up.
#pragma once

namespace CSceneBootObjects {

void Install();

} // namespace CSceneBootObjects
