// The script class "ContextSaveLoad": its object holds the save/load
// context's address; the natives start its operations and read its flags.
#pragma once

#include <cstdint>

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace CContextSaveLoadNatives {

const KdLSNativeBinding* GetBindings(int32_t& count);
void Register(KdLSVirtualMachineQORV* vm);

} // namespace CContextSaveLoadNatives
