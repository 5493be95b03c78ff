// The script classes "GuideGroup" and "GuideLayout". Scripts cannot make
// either: contexts bind theirs to script globals, and a layout hands out its
// groups ("GuideLayout::AddGroup", "GuideLayout::FindGroup"). Names from
// scripts are looked up in the guide's tables; an object that holds no
// group or layout (or a group given back) does nothing and answers 0, ""
// or null, with one log line.
#pragma once

class KdLSVirtualMachineQORV;

namespace CGuideNatives {

void GuideGroupNatives(KdLSVirtualMachineQORV* vm);
void GuideLayoutNatives(KdLSVirtualMachineQORV* vm);

// Fills the "GuideGroup" and "GuideLayout" entries of the registrar table.
void InstallRegistrars();

} // namespace CGuideNatives
