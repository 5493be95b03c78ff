// The natives of the script classes "RewardFinal" and "RewardNewspaper".
#pragma once

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace RewardNatives {

// The three bindings of each class, in table order.
const KdLSNativeBinding* GetFinalBindings(int& count);
const KdLSNativeBinding* GetNewspaperBindings(int& count);
void RegisterFinal(KdLSVirtualMachineQORV* vm);
void RegisterNewspaper(KdLSVirtualMachineQORV* vm);

} // namespace RewardNatives
