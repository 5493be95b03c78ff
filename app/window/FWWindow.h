// The framework window: owns the argument table, and drives the
// application once per loop iteration, Update (time, input, the input step)
// then Tick (one frame, then presentation). The one window is reached
// through GetInstance.
#pragma once

#include "app/window/FWWindowParameters.h"

#include <cstdint>
#include <vector>

class FWApplication;
struct FWD3DWindowRecord;

class FWWindow {
public:
    // Takes the arguments (without the program name). The application's
    // argument file, when it exists in the working folder, replaces them.
    FWWindow(int32_t argumentCount, char** arguments, FWApplication* application);
    virtual ~FWWindow();
    FWWindow(const FWWindow&) = delete;
    FWWindow& operator=(const FWWindow&) = delete;

    virtual uintptr_t GetHandle() const = 0;
    // The window's own copy of the parameters.
    virtual FWWindowParameters& GetWindowParameters() = 0;
    virtual void BeginFrame() {}
    virtual void Present() {}
    virtual FWD3DWindowRecord* GetWindowRecord() { return nullptr; }
    // Where the picture lands in the client area, in its pixels (left, top,
    // right, bottom); false when the window shows no picture of its own.
    virtual bool GetPictureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const
    {
        left = top = right = bottom = 0;
        return false;
    }

    // Answers whether the application still runs; closes the window once it
    // does not.
    bool Update();
    void Tick();
    // Ends the application and frees what the window holds; only the first
    // call does anything.
    virtual void Close();
    virtual void Resize(int32_t width, int32_t height);

    // Off: Tick draws the frame but does not present it (a headless window
    // whose frames nothing reads).
    void SetPresenting(bool presenting) { m_presenting = presenting; }
    bool IsPresenting() const { return m_presenting; }
    bool IsInitialised() const { return m_initialised; }
    bool IsRunning() const { return m_running; }
    int32_t GetArgumentCount() const { return static_cast<int32_t>(m_arguments.size()) - 1; }
    char** GetArguments() { return m_arguments.data(); }
    FWApplication* GetApplication() const { return m_application; }

    // Splits text in place into arguments separated by blanks, tabs and
    // newlines; double quotes group (see the .cpp for the quote rules).
    static void SplitArguments(char* text, std::vector<char*>& arguments);

    static FWWindow* GetInstance();
    // Set while the window is deactivated (read by the sound manager).
    static bool IsInactive();
    static void SetInactive(bool inactive);

    // The high-resolution counter, replaceable for tests; the window samples
    // it once per update and every reader of the frame uses that sample.
    static void SetCounter(uint64_t (*counter)(), uint64_t frequency);
    static void SampleCounter();
    static double GetCounterSeconds();

protected:
    // Starts the timer and the debug text, then the application's onInit.
    void Initialise();

    FWApplication* m_application;
    std::vector<char*> m_arguments;   // the arguments, then a null entry
    std::vector<char> m_argumentFile; // owned text of the argument file
    bool m_debugText = false;
    bool m_initialised = true;
    bool m_running = true;
    bool m_closed = false;
    bool m_presenting = true;
};
