// The natives of the script classes "ScorePlayer" and "MiniRewardPlayer".
#pragma once

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace ScoreNatives {

// The five "ScorePlayer" and three "MiniRewardPlayer" bindings, in table order.
const KdLSNativeBinding* GetScoreBindings(int& count);
const KdLSNativeBinding* GetMiniRewardBindings(int& count);
void RegisterScore(KdLSVirtualMachineQORV* vm);
void RegisterMiniReward(KdLSVirtualMachineQORV* vm);

} // namespace ScoreNatives
