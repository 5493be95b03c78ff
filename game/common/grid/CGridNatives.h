// The script classes "Grid" (one grid: a grid of the scene found by name, or
// one the script builds, often from a literal), "GridContainer" (the scene's
// container, reached through the global "GridContainer") and "VectorInt2"
// (pooled integer vectors). A missing grid, cell or vector answers 0, "" or
// false, or does nothing, with one log line.
#pragma once

class KdLSVirtualMachineQORV;

namespace CGridNatives {

// The "Grid" natives, then VectorInt2Natives.
void GridNatives(KdLSVirtualMachineQORV* vm);
void GridContainerNatives(KdLSVirtualMachineQORV* vm);
void VectorInt2Natives(KdLSVirtualMachineQORV* vm);

// Fills the "Grid" and "GridContainer" entries of the registrar table; the
// "Grid" entry also binds "VectorInt2", which has no entry of its own.
void InstallRegistrars();

} // namespace CGridNatives
