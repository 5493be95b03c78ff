// The natives of the script class "ComponentPlayerBookNotepad".
#pragma once

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace NotepadNatives {

// The twelve bindings, in table order.
const KdLSNativeBinding* GetBindings(int& count);
void Register(KdLSVirtualMachineQORV* vm);

} // namespace NotepadNatives
