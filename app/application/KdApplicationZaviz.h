// The studio framework's application base: keeps the arguments handed to
// InitApplication, creates the render interface there, begins the scene in
// Render (the subclass ends it), and turns onExit into the shut-down hook.
#pragma once

#include "app/application/PApplication.h"
#include "framework/core/KdSingleton.h"

class KdApplicationZaviz : public PApplication, public KdSingleton<KdApplicationZaviz> {
public:
    using KdSingleton<KdApplicationZaviz>::GetInstance;

    void onExit() override;
    bool InitApplication(int32_t argumentCount, char** arguments) override;
    bool Render() override;
    // Called by onExit in place of the engine application's exit sequence.
    virtual void ShutDown() = 0;

    int32_t GetArgumentCount() const { return m_argumentCount; }
    char** GetArguments() const { return m_arguments; }

protected:
    int32_t m_argumentCount = 0;
    char** m_arguments = nullptr;
};
