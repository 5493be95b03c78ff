// The program's entry: builds the window for the application and runs the
// message loop until the quit message.
#pragma once

#include <cstdint>

class FWApplication;
class PlatformWindow;
class D3D9Object;

// Boot setting choosing the window when FWMain is given none: "headless" (the
// default: nothing is shown) or "sdl" (a real window with its keyboard, mouse,
// game pads and sound output).
constexpr const char* kFWWindowSetting = "Window";

// arguments: the program's arguments without its name. A null window gets
// the one the "Window" setting chooses, a null Direct3D object the default
// (both are taken over). Returns the exit status: 0 for a normal end, 1 when
// the application or the window failed, or when the chosen window cannot be
// opened (with a line saying how to run headless).
//
// While it runs, SIGINT and SIGTERM ask for a clean quit: the window closes
// (the application's exit runs as usual) and the loop ends. A second signal
// of the same kind ends the process the default way. An exit that a signal
// began and that has not finished within the quit grace (a worker blocked
// in a system call holds it) ends the process with status 0.
int FWMain(FWApplication& application, int32_t argumentCount, char** arguments,
           PlatformWindow* window = nullptr, D3D9Object* direct3D = nullptr);

// Asks the running loop to close the window at its next iteration. Safe to
// call from a signal handler or another thread.
void FWRequestQuit();
bool FWIsQuitRequested();

// How long the exit a quit signal begins may take before the process ends
// anyway; 10 seconds unless set.
void FWSetQuitGrace(uint32_t milliseconds);
