// The script classes of the menus: "UIInteraction" and the generic, pop-up,
// pause and option menus. Each menu's constructor hands the script its one
// context; every other native checks that the object holds a live
// user-interface context (else it does nothing and answers 0 or "", with
// one log line), copies its text arguments before it releases them, and
// leaves at most its result on the stack.
#pragma once

#include <cstdint>

struct KdLSNativeBinding;
class KdLSVirtualMachineQORV;

namespace MenuInteractionNatives {

void UIInteractionNatives(KdLSVirtualMachineQORV* vm);
void MenuInteractionGenericNatives(KdLSVirtualMachineQORV* vm);
void MenuInteractionPopupNatives(KdLSVirtualMachineQORV* vm);
void MenuInteractionPauseNatives(KdLSVirtualMachineQORV* vm);
void MenuInteractionOptionNatives(KdLSVirtualMachineQORV* vm);
void MenuInteractionIndicationNatives(KdLSVirtualMachineQORV* vm);
void UIInteractionLoadedNatives(KdLSVirtualMachineQORV* vm);

// The table of a class ("UIInteraction", "MenuInteractionGeneric",
// "MenuInteractionPopup", "MenuInteractionPause", "MenuInteractionOption",
// "MenuInteractionIndication", "UIInteractionLoaded", and the screens'
// "Explanation", "InputListener", "CreditsPlayer"); null with count 0 for
// another name.
const KdLSNativeBinding* GetBindings(const char* className, int32_t& count);

// Fills the entries of the registrar table of every menus' class.
void InstallRegistrars();

} // namespace MenuInteractionNatives
