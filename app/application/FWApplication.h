// The framework's application interface that the window drives: one
// application object, reached through GetInstance, carrying the window
// parameters, the application settings and the quit flag.
#pragma once

#include "app/window/FWWindowParameters.h"

#include <atomic>
#include <cstdint>

class FWApplication {
public:
    FWApplication();
    virtual ~FWApplication();
    FWApplication(const FWApplication&) = delete;
    FWApplication& operator=(const FWApplication&) = delete;

    // Start: answers whether the application runs.
    virtual bool onInit(int32_t argumentCount, char** arguments) = 0;
    virtual void onExit() = 0;
    // Every window update: false ends the run.
    virtual bool onInputStep() { return !m_quit; }
    // Every window tick: one frame.
    virtual void onIdle() {}
    // The window's size or parameters changed.
    virtual void onWindowParametersChanged(const FWWindowParameters&) {}
    // Seconds a frame should last when nothing else paces the loop (a
    // headless window has no display to wait for); 0 runs frames as fast as
    // they come.
    virtual double GetFramePeriod() const { return 0.0; }

    // Whether frames are drawn: a run whose frames nobody sees and no
    // command reads (headless, without a command file) updates them only.
    void SetDrawing(bool drawing) { m_drawing = drawing; }
    bool IsDrawing() const { return m_drawing; }

    FWWindowParameters& GetWindowParameters() { return m_windowParameters; }
    FWApplicationSettings& GetSettings() { return m_settings; }
    bool IsQuitting() const { return m_quit; }
    void SetQuit() { m_quit = true; }

    // Set by a real failure (start-up, a failed frame); the program then
    // exits with a failure status. A normal end leaves it clear.
    // Any thread may set it (a fatal load on the loading thread).
    void SetFailed() { m_failed.store(true); }
    bool HasFailed() const { return m_failed.load(); }

    // The one application object (null when none exists).
    static FWApplication* GetInstance();

protected:
    FWWindowParameters m_windowParameters;
    FWApplicationSettings m_settings;
    bool m_quit = false;
    bool m_drawing = true;
    std::atomic<bool> m_failed{false};
};
