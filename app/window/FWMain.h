// The program's entry: builds the window for the application and runs the
// message loop until the quit message.
#pragma once

#include <cstdint>

class FWApplication;
class PlatformWindow;
class D3D9Object;

// arguments: the program's arguments without its name. A null window or
// Direct3D object gets the headless default (both are taken over). Returns
// the exit status: 0 for a normal end, 1 when the application or the window
// failed.
int FWMain(FWApplication& application, int32_t argumentCount, char** arguments, PlatformWindow* window = nullptr,
           D3D9Object* direct3D = nullptr);
