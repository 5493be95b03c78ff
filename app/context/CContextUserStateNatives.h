// The script class "ContextUserState": its object holds the user-state
// context's address; the natives replay the sequence or parts of it.
#pragma once

#include <cstdint>

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace CContextUserStateNatives {

const KdLSNativeBinding* GetBindings(int32_t& count);
void Register(KdLSVirtualMachineQORV* vm);

} // namespace CContextUserStateNatives
