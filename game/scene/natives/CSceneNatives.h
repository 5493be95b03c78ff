// The script class "Scene": scripts turn, place and reparent the nodes of
// the scene bound to the global "Scene" (CScene::SetScriptObject), read and
// write their translations as 3 x 1 "Grid" objects, choose the camera that
// renders a scene texture and put controlled nodes back.
//
// Node arguments are COLLADA names. A name the scene does not hold, or a
// call while no loaded scene is bound, changes nothing and answers the
// empty text or a zero translation, with one log line; an axis other than
// "X", "Y" or "Z" and degrees that are no finite number are ignored; a node
// is never made a child of itself or of one of its descendants.
#pragma once

class KdLSVirtualMachineQORV;

namespace CSceneNatives {

// Binds the seventeen "Scene::" natives on the machine.
void Register(KdLSVirtualMachineQORV* vm);
// Fills the "Scene" entry of the game machine's registrar table.
void InstallRegistrar();

} // namespace CSceneNatives
