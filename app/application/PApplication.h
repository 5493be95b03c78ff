// The engine application: starts the engine, owns the render interface,
// measures frame time and frames per second, keeps the input-device lists
// and their edge bytes, and runs one frame per idle tick, either the normal
// frame or the next command of a command file.
#pragma once

#include "app/application/FWApplication.h"
#include "app/debug/PApplicationDebugFontRenderer.h"

#include <cstdint>
#include <string>

namespace Zaviz {
class PRenderInterface;
}
class PApplicationEngine;
class PApplicationScriptProxy;
class FWInputDevice;
class FWInputDeviceKeyboard;
class FWInputDevicePad;
class FWInputDeviceMouse;
struct FWInputControl;
struct FWD3DWindowRecord;

class PApplication : public FWApplication {
public:
    static constexpr int32_t kPadCount = 7;
    static constexpr int32_t kKeyboardCount = 7;
    static constexpr float kPacedFrameRate = 30.0f;

    PApplication();
    ~PApplication() override;

    bool onInit(int32_t argumentCount, char** arguments) override;
    void onExit() override;
    bool onInputStep() override;
    void onIdle() override;
    // A command file runs as fast as it can; otherwise one frame per period
    // of the paced frame rate.
    double GetFramePeriod() const override;
    virtual float GetPacedFrameRate() const { return kPacedFrameRate; }
    // Waits until what the application loads in the background has
    // finished; false when the seconds pass first. A command file's frame
    // waits for it, so that a run sees the same frames on a busy machine.
    virtual bool WaitForBackgroundLoads(double seconds)
    {
        (void)seconds;
        return true;
    }

    virtual bool InitApplication(int32_t argumentCount, char** arguments);
    virtual bool InitScene() { return true; }
    virtual bool Animate() { return true; }
    virtual bool Update() { return true; }
    // Begins the scene with colour and depth cleared, draws the
    // application's database (when it has one) through its portals at the
    // view size, then ends the scene.
    virtual bool Render();
    // Sets the viewport to the view size; run once, before the first frame.
    virtual void StartFrame();
    virtual bool ExitScene() { return true; }
    virtual bool ExitApplication() { return true; }
    virtual void ReportError(const char* title, const char* text);
    // Pad stick value (axis 0-3 of pad 0-6); 0 when absent or out of range.
    virtual float GetPadAxis(int32_t axis, int32_t pad);
    virtual FWInputControl* GetPadStick(int32_t axis, int32_t pad);
    // Pad button bytes (button codes 10-25 of pad 0-6); 0 out of range.
    virtual uint8_t GetPadAnalogButton(int32_t button, int32_t pad);
    virtual uint8_t GetPadButtonLastChangedTo(int32_t button, int32_t pad);

    bool Init(char** arguments, int32_t argumentCount);
    // The default frame: false ends the program.
    bool Frame();
    // Runs the exit sequence (scratch, scene, debug renderer, render
    // interface, application, databases, engine); false when a step fails.
    bool RunExitSequence();

    float GetLastFrameDuration() const { return static_cast<float>(m_lastDuration); }
    // The same for the engine-bound frame clock's duration source, the
    // context being the application.
    static double LastFrameDurationSource(void* application)
    {
        return application ? static_cast<PApplication*>(application)->m_lastDuration : 0.0;
    }
    Zaviz::PRenderInterface* getRenderInterface() const { return m_renderInterface; }
    // Start-up: the window's device record, handed to the render interface
    // that Init makes, and the view size.
    void setWindowDeviceRecord(FWD3DWindowRecord* record) { m_windowRecord = record; }
    void setWindowSize(uint32_t width, uint32_t height)
    {
        m_viewWidth = width;
        m_viewHeight = height;
    }
    // The database the default Render draws; 0 for none.
    void SetDatabase(uint32_t databaseId) { m_databaseId = databaseId; }
    uint32_t GetDatabase() const { return m_databaseId; }
    uint32_t getWidth() const { return m_viewWidth; }
    uint32_t getHeight() const { return m_viewHeight; }
    uint32_t GetFrameCount() const { return m_frameCount; }
    bool IsFpsValid() const { return m_fpsValid; }
    float GetFps() const { return m_fps; }
    double GetElapsed() const { return m_elapsed; }
    const char* GetWorkingFolder() const { return m_workingFolder.c_str(); }
    const char* GetStreamPrefix() const { return m_streamPrefix; }
    PApplicationScriptProxy* GetCommandFile() const { return m_commandFile; }
    FWInputDeviceKeyboard* GetKeyboard(int32_t index) const;
    FWInputDevicePad* GetPad(int32_t index) const;
    FWInputDeviceMouse* GetMouse() const { return m_mouse; }
    // Keyboard 0 and pad 0 edge bytes copied at each frame.
    const uint8_t* GetKeyboardLastChangedTo() const { return m_keyLastChangedTo; }
    const uint8_t* GetKeyboardDown() const { return m_keyDown; }

    // Where the engine services come from (borrowed; null: the defaults).
    static void SetEngine(PApplicationEngine* engine);
    static PApplicationEngine& GetEngine();

    // Command-file steps change the timing, the frame count and keyboard 0.
    friend class PApplicationScript;

protected:
    // The counter sampled at the window's last update, in seconds.
    static double CounterSeconds();
    void UpdateTiming();
    void UpdateInputEdges();
    void BindDevices();
    void DeleteControls();
    // Frees the animation scratch block, taking it from the engine first
    // when the engine still evaluates into it.
    void FreeAnimationScratch();

    PApplicationScriptProxy* m_commandFile = nullptr;
    PApplicationDebugFontRenderer m_debugRenderer;
    std::string m_workingFolder;
    const char* m_streamPrefix = "";
    uint8_t m_keyLastChangedTo[256] = {};
    uint8_t m_keyDown[256] = {};
    uint8_t m_padLastChangedTo[16] = {};
    uint8_t m_padDown[16] = {};
    uint8_t m_padAnalog[16] = {};
    uint32_t m_viewWidth = 0;
    uint32_t m_viewHeight = 0;
    uint32_t m_frameCount = 0;
    bool m_createRenderInterface = true;
    bool m_bindDatabasesAtInit = true;
    bool m_sizeScratchFromDatabases = true;
    bool m_addHddGamePath = false;
    // Streamed render instances go to the device's dynamic buffers; an
    // application that turns them off before start-up gets a process buffer
    // of the given size instead.
    bool m_useDynamicBuffers = true;
    uint32_t m_processBufferSize = 4u << 20;
    uint32_t m_databaseId = 0;
    double m_elapsed = 0.0;
    double m_lastDuration = 0.0;
    double m_startTime = 0.0;
    Zaviz::PRenderInterface* m_renderInterface = nullptr;
    uint8_t* m_scratch = nullptr; // 32-byte animation scratch entries
    FWD3DWindowRecord* m_windowRecord = nullptr;
    bool (PApplication::*m_frameDriver)() = &PApplication::Frame;
    FWInputControl* m_pointerX = nullptr;
    FWInputControl* m_pointerY = nullptr;
    FWInputControl* m_mouseButtons[3] = {};
    // The stick and analog controls made on each pad (owned, like the mouse ones).
    FWInputControl* m_padControls[kPadCount][8] = {};
    FWInputDevicePad* m_pads[kPadCount] = {};
    FWInputDeviceKeyboard* m_keyboards[kKeyboardCount] = {};
    FWInputDeviceMouse* m_mouse = nullptr;
    float m_fps = 0.0f;
    bool m_fpsValid = false;
    // Frames and seconds counted towards the next frames-per-second value.
    int32_t m_fpsFrames = 0;
    float m_fpsDuration = 0.0f;

private:
    bool RunCommandFileStep();
};
