// The script classes of the screens over the game: "Explanation",
// "InputListener" and "CreditsPlayer". Each constructor hands out its
// singleton; every other native checks that the object holds it (else it
// does nothing and answers false or "", with one log line), copies its text
// arguments before it releases them and leaves at most its result.
#pragma once

#include <cstdint>

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace ExplanationNatives {

// The table of "Explanation", "InputListener" or "CreditsPlayer"; null
// with count 0 for another name.
const KdLSNativeBinding* GetBindings(const char* className, int32_t& count);

void ExplanationRegistrar(KdLSVirtualMachineQORV* vm);
void InputListenerRegistrar(KdLSVirtualMachineQORV* vm);
void CreditsPlayerRegistrar(KdLSVirtualMachineQORV* vm);

} // namespace ExplanationNatives
