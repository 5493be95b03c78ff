// The dialogue components' one process-wide option, AutoNextDialog: a
// dialogue may run on to its next line by itself once the voice has ended.
// It is saved with the options in the section "ComponentDialogSection"; the
// dialogue steps themselves join this class when they land.
#pragma once

#include "app/options/CDialogOptionServices.h"

class KdSerializer;

class CComponentDialog {
public:
    static bool GetAutoNextDialog() { return s_autoNextDialog; }
    static void SetAutoNextDialog(bool flag) { s_autoNextDialog = flag; }
    // The configuration's "ComponentDialog_AutoNextDialog", false by default.
    static bool GetDefaultAutoNext();

    static bool SaveOptions(KdSerializer& serializer);
    // Reads the option when the section, its object "Parameters" and the
    // field are there; otherwise leaves it.
    static void LoadOptions(KdSerializer& serializer);
    static void ResetOptions() { s_autoNextDialog = GetDefaultAutoNext(); }

    // Hands these operations to the options.
    static void InstallOptionServices();

private:
    static inline bool s_autoNextDialog = false;
};
