/*
 * Carries an application from engine start-up to exit around one member-function pointer,
 * m_frameDriver. onInit prepares the engine, picks the driver, runs Init and then binds the input
 * devices. After that each onIdle calls the driver once, and a false answer sets m_quit, which
 * onInputStep reports to the window. The normal driver, Frame, samples the input and then runs
 * Update, the timing, Animate and Render in that order. onExit runs the exit sequence first and
 * deletes the input controls last.
 */
#include "app/application/PApplication.h"

#include "app/application/PApplicationEngine.h"
#include "app/debug/PApplicationScript.h"
#include "app/input/FWInputDevice.h"
#include "app/window/FWWindow.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/diagnostics/PError.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/threads/PThreadPool.h"
#include "engine/render/PRenderInterface.h"
#include "framework/core/KdLog.h"
#include "platform/os/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kScratchEntrySize = 32;
// Borrowed, so this code does not delete it; while it is null, GetEngine falls back to its own
// default engine.
PApplicationEngine* s_engine = nullptr;

void PrintWarning(const char* message, const char*, int, const char*)
{
    // The message goes through "%s" so that a percent sign inside it is not read as a format
    // specifier.
    KdLog::Warning("engine", "%s", message);
}

} // namespace

PApplication::PApplication()
{
    // The engine application's window: 4x multisampled off-screen surfaces,
    // frames presented at once, and its own argument file.
    m_windowParameters.multisample = true;
    m_windowParameters.verticalSync = false;
    m_windowParameters.presentInterval = 1;
    std::snprintf(m_settings.argumentFile, sizeof m_settings.argumentFile, "sampleArg.txt");
}

// The members are null after a complete exit sequence, so nothing is freed twice. ExitScene and
// ExitApplication are not called from here: the subclass part of the object is already gone when
// this body runs.
PApplication::~PApplication()
{
    // An application whose exit sequence did not run still frees what it owns.
    if (m_renderInterface) {
        m_renderInterface->terminate();
        delete m_renderInterface;
    }
    delete m_commandFile;
    FreeAnimationScratch();
    DeleteControls();
}

// Set the engine before onInit and keep it until after the exit sequence, because each step asks
// GetEngine anew and a change in between would initialise one engine and terminate another.
void PApplication::SetEngine(PApplicationEngine* engine)
{
    s_engine = engine;
}

PApplicationEngine& PApplication::GetEngine()
{
    static PApplicationEngine defaults;
    return s_engine ? *s_engine : defaults;
}

double PApplication::CounterSeconds()
{
    return FWWindow::GetCounterSeconds();
}

FWInputDeviceKeyboard* PApplication::GetKeyboard(int32_t index) const
{
    return index >= 0 && index < kKeyboardCount ? m_keyboards[index] : nullptr;
}

FWInputDevicePad* PApplication::GetPad(int32_t index) const
{
    return index >= 0 && index < kPadCount ? m_pads[index] : nullptr;
}

// The order matters: the worker count and buffer choice are set before the engine is initialised,
// the engine is up before the command file and Init use it, and devices are bound last, so that no
// failure path here has controls to delete.
bool PApplication::onInit(int32_t argumentCount, char** arguments)
{
    FWWindow* window = FWWindow::GetInstance();
    // Without a window the size comes from the application's own parameters, and the device record
    // passed on below is null.
    const FWWindowParameters& parameters = window ? window->GetWindowParameters() : m_windowParameters;
    m_quit = false;
    m_viewWidth = static_cast<uint32_t>(parameters.width);
    m_viewHeight = static_cast<uint32_t>(parameters.height);
    m_frameCount = 0;
    m_elapsed = 0.0;
    m_renderInterface = nullptr;
    std::memset(m_keyLastChangedTo, 0, sizeof m_keyLastChangedTo);
    std::memset(m_keyDown, 0, sizeof m_keyDown);
    std::memset(m_padLastChangedTo, 0, sizeof m_padLastChangedTo);
    std::memset(m_padDown, 0, sizeof m_padDown);
    std::memset(m_padAnalog, 0, sizeof m_padAnalog);
    delete m_commandFile;
    m_commandFile = nullptr;

    m_startTime = CounterSeconds();

    PApplicationEngine& engine = GetEngine();
    setWindowDeviceRecord(window ? window->GetWindowRecord() : nullptr);
    setWindowSize(static_cast<uint32_t>(parameters.width), static_cast<uint32_t>(parameters.height));
    m_workingFolder.clear();
    qorv::os::getCurrentDirectory(m_workingFolder);
    engine.setApplicationInitialised(true);
    // The frame's thread works too: workers take the other hardware threads
    // the process may run on, so that the pool never has more threads
    // running than the process has.
    const uint32_t processors = Zaviz::getUsableHardwareThreads();
    // With 8 usable threads this asks for 7 workers; with 1 the engine's worker count is left as
    // it is.
    if (processors > 1)
        engine.setWorkerCount(processors - 1);
    engine.useUtilities();
    engine.setUseDynamicBuffers(m_useDynamicBuffers);
    // The process buffer is needed only when dynamic buffers are off, and one that already exists
    // is kept. The choice is read back from the engine instead of from m_useDynamicBuffers, so the
    // engine's answer decides.
    if (!engine.getUseDynamicBuffers() && !engine.hasProcessBuffer() &&
        engine.allocateProcessBuffer(m_processBufferSize) != 0) {
        KdLog::Error(nullptr, "PApplication::onInit: Unable to allocate process buffer memory\n");
        SetFailed();
        return false;
    }
    m_streamPrefix = m_workingFolder.empty() ? "" : "file:";

    Zaviz::setWarningCallback(PrintWarning);
    if (engine.initialise() != 0) {
        KdLog::Error(nullptr, "PApplication::onInit: Error initializing ZAVZ with error: \"%s\"\n",
                     Zaviz::PError::getLastErrorString());
        SetFailed();
        return false;
    }

    // Set on each start, so that a command-file driver from an earlier run of this object does not
    // remain in place.
    m_frameDriver = &PApplication::Frame;
    // The command file may stand anywhere among the arguments (boot settings
    // often come first); the first "@" argument names it.
    int32_t commandIndex = -1;
    for (int32_t i = 0; arguments && i < argumentCount && commandIndex < 0; ++i)
        if (arguments[i] && arguments[i][0] == '@')
            commandIndex = i;
    // Further "@" arguments are only warned about. They stay in the list, so with "@a @b" the file
    // "a" is played and "@b" is still handed to Init.
    for (int32_t i = commandIndex + 1; commandIndex >= 0 && i < argumentCount; ++i) {
        if (arguments[i] && arguments[i][0] == '@')
            KdLog::Warning("PApplication", "a second command file \"%s\" is ignored; \"%s\" is played",
                           arguments[i] + 1, arguments[commandIndex] + 1);
    }
    if (commandIndex >= 0) {
        // Skips the "@". The pointer refers to the string itself, so moving the argument slots
        // below does not disturb it.
        const char* fileName = arguments[commandIndex] + 1;
        m_commandFile = new PApplicationScriptProxy(this, fileName);
        if (!m_commandFile->IsLoaded()) {
            // A run asked for a command file it cannot play: going on with
            // the normal frame loop would run until someone stops it.
            KdLog::Error(nullptr, "PApplication::onInit: cannot read the command file \"%s\"; the run ends\n",
                         fileName);
            delete m_commandFile;
            m_commandFile = nullptr;
            // The engine was initialised above, and Init has not run yet, so there is no scene or
            // render interface to take down here.
            engine.terminate();
            SetFailed();
            return false;
        }
        // Chosen only once the file has loaded, since RunCommandFileStep uses m_commandFile
        // without a null check.
        m_frameDriver = &PApplication::RunCommandFileStep;
        // The command file is not an argument of the application.
        for (int32_t i = commandIndex + 1; i < argumentCount; ++i)
            arguments[i - 1] = arguments[i];
        // The caller's array is edited in place: {"x", "@run", "y"} with a count of 3 becomes
        // {"x", "y", null} with a count of 2. The null lands in the slot freed by the shift, so it
        // stays inside the array.
        --argumentCount;
        arguments[argumentCount] = nullptr;
    }

    if (!Init(arguments, argumentCount)) {
        // Init may have failed halfway, so the exit sequence must cope with a missing render
        // interface, and the subclass's ExitScene and ExitApplication must cope with a start that
        // never finished.
        RunExitSequence();
        delete m_commandFile;
        m_commandFile = nullptr;
        SetFailed();
        return false;
    }
    BindDevices();
    return true;
}

// Runs the subclass's start-up hooks around the render interface: InitApplication comes before it
// exists, unless the hook makes one itself, and InitScene comes after it and the debug renderer
// are ready. Any false return makes onInit run the exit sequence.
bool PApplication::Init(char** arguments, int32_t argumentCount)
{
    if (!InitApplication(argumentCount, arguments)) {
        // The application has said why; an engine error is added when there is one.
        if (Zaviz::PError::getLastError() != Zaviz::P_OK)
            KdLog::Error(nullptr, "PApplication::Init: App failed during InitApplication with error: \"%s\"",
                         Zaviz::PError::getLastErrorString());
        else
            KdLog::Error(nullptr, "PApplication::Init: App failed during InitApplication");
        return false;
    }
    PApplicationEngine& engine = GetEngine();
    // An interface already made by InitApplication is kept; creating a second one here would lose
    // the first.
    if (!m_renderInterface && m_createRenderInterface) {
        m_renderInterface = engine.createRenderInterface();
        if (!m_renderInterface)
            return false;
        m_renderInterface->initialize(m_windowRecord);
    }
    m_debugRenderer.CreateResources(m_renderInterface, m_viewWidth, m_viewHeight);
    if (!InitScene()) {
        KdLog::Error(nullptr, "PApplication::Init: App failed during InitScene with error: \"%s\"\n",
                     Zaviz::PError::getLastErrorString());
        return false;
    }
    // Binding and the scratch sizing below follow InitScene, so that databases loaded there are
    // taken into account.
    if (m_renderInterface && m_bindDatabasesAtInit && engine.bindAllDatabases(m_renderInterface) != 0)
        return false;
    if (m_sizeScratchFromDatabases) {
        const uint32_t entries = engine.scratchEntriesFromDatabases();
        // Drops a block left from an earlier Init, which the new pointer would otherwise
        // overwrite.
        FreeAnimationScratch();
        if (entries > 0) {
            // Zeroed memory of 32 bytes an entry: 100 entries take 3200 bytes. When no entries are
            // needed, m_scratch stays null and the engine is given a null block with a count of 0.
            m_scratch = static_cast<uint8_t*>(std::calloc(entries, kScratchEntrySize));
            if (!m_scratch)
                return false;
        }
        engine.setAnimationNetworkScratch(m_scratch, entries);
    }
    // The first frame measures from here.
    UpdateTiming();
    // Moves the start past the loading time. If the start was 100 s and the counter now reads 103
    // s, m_elapsed is 3, the start becomes 103 and the elapsed time begins again at 0.
    m_startTime += m_elapsed;
    m_elapsed = 0.0;
    return true;
}

void PApplication::FreeAnimationScratch()
{
    // Makes repeated calls harmless: the exit sequence frees the block and the destructor calls
    // this again.
    if (!m_scratch)
        return;
    // The animation networks evaluate into the block the engine was handed,
    // whatever application is running: the engine lets go of it before it is
    // freed, so that no later frame (of this application or of the next one
    // started in the same process) writes into freed memory. A block that
    // another application has handed over since stays.
    if (Zaviz::getAnimationNetworkScratch().base == m_scratch)
        Zaviz::setAnimationNetworkScratch(nullptr, 0);
    std::free(m_scratch);
    m_scratch = nullptr;
}

bool PApplication::InitApplication(int32_t, char**)
{
    return true;
}

bool PApplication::Render()
{
    if (!m_renderInterface)
        return true;
    if (!m_renderInterface->beginScene(3))
        return false;
    // A database that cannot be drawn this frame (still loading, no camera)
    // leaves the cleared frame; the run goes on.
    if (m_databaseId != 0)
        GetEngine().renderDatabaseThroughPortals(m_databaseId, m_renderInterface, m_viewWidth, m_viewHeight,
                                                 0xFFFFFFFFu);
    return m_renderInterface->endScene();
}

void PApplication::StartFrame()
{
    if (m_renderInterface)
        m_renderInterface->setViewport(0, 0, static_cast<int32_t>(m_viewWidth),
                                       static_cast<int32_t>(m_viewHeight));
}

void PApplication::ReportError(const char* title, const char* text)
{
    KdLog::Error(nullptr, "%s : %s", title ? title : "", text ? text : "");
}

void PApplication::UpdateTiming()
{
    const double now = CounterSeconds() - m_startTime;
    m_lastDuration = now - m_elapsed;
    m_elapsed = now;
}

// Compares each key and button with the state stored a frame earlier. The last-changed byte is
// written only when the two differ, so this loop leaves it alone while a key is held; the down
// byte is refreshed on every pass.
void PApplication::UpdateInputEdges()
{
    for (int32_t k = 0; k < kKeyboardCount; ++k) {
        FWInputDeviceKeyboard* keyboard = m_keyboards[k];
        if (!keyboard)
            continue;
        for (int32_t c = 0; c < 256; ++c) {
            // Only the 128 ASCII codes are looked up; the upper half of the table reads as not
            // pressed.
            const uint8_t down = c < 128 ? keyboard->IsDown(FWInputDevice::GetAsciiCode(c)) : 0;
            if (down != keyboard->m_down[c])
                keyboard->m_lastChangedTo[c] = down;
            keyboard->m_down[c] = down;
        }
    }
    // The application's own copies follow device 0 only. Without that device they keep their
    // previous contents.
    if (m_keyboards[0]) {
        std::memcpy(m_keyLastChangedTo, m_keyboards[0]->m_lastChangedTo, sizeof m_keyLastChangedTo);
        std::memcpy(m_keyDown, m_keyboards[0]->m_down, sizeof m_keyDown);
    }
    for (int32_t p = 0; p < kPadCount; ++p) {
        FWInputDevicePad* pad = m_pads[p];
        if (!pad)
            continue;
        for (int32_t i = 0; i < 16; ++i) {
            const uint8_t down = pad->IsDown(FWInputDevice::kFirstButton + i);
            if (down != pad->m_down[i])
                pad->m_lastChangedTo[i] = down;
            pad->m_down[i] = down;
            pad->m_analogButtons[i] = pad->GetAnalogButton(FWInputDevice::kFirstButton + i);
        }
    }
    if (m_pads[0]) {
        std::memcpy(m_padLastChangedTo, m_pads[0]->m_lastChangedTo, sizeof m_padLastChangedTo);
        std::memcpy(m_padDown, m_pads[0]->m_down, sizeof m_padDown);
        std::memcpy(m_padAnalog, m_pads[0]->m_analogButtons, sizeof m_padAnalog);
    }
}

// A false return ends the run, but only a failure in Animate or Render marks it as failed; a false
// from Update is a normal end. Update runs before UpdateTiming, so it still sees the previous
// duration, while Animate sees the new one.
bool PApplication::Frame()
{
    if (m_quit)
        return false;
    if (m_frameCount == 0)
        StartFrame();
    ++m_frameCount;
    UpdateInputEdges();
    if (!Update())
        return false;
    UpdateTiming();
    ++m_fpsFrames;
    m_fpsDuration += static_cast<float>(m_lastDuration);
    // The rate is an average over a little more than two seconds. With frames of 0.25 s, eight
    // frames give exactly 2.0 and do not pass the test; the ninth gives 2.25, and 9 / 2.25 stores
    // 4 frames per second.
    if (m_fpsDuration > 2.0f) {
        m_fps = m_fpsFrames / m_fpsDuration;
        m_fpsValid = true;
        m_fpsFrames = 0;
        m_fpsDuration = 0.0f;
    }
    if (!Animate()) {
        // An application that decided to stop sets its quit flag first: that
        // is the normal end, not a failure.
        if (!m_quit) {
            KdLog::Error(nullptr, "PApplication::Frame: App failed during Animate with error: \"%s\"\n",
                         Zaviz::PError::getLastErrorString());
            SetFailed();
        }
        return false;
    }
    GetEngine().beginFrame();
    // A run without drawing ends its frame here, after the engine's beginFrame, so the engine
    // still sees each frame start.
    if (!IsDrawing())
        return true;
    if (!Render()) {
        KdLog::Error(nullptr, "PApplication::Frame: App failed during Render with error: \"%s\"\n",
                     Zaviz::PError::getLastErrorString());
        SetFailed();
        return false;
    }
    return true;
}

bool PApplication::RunCommandFileStep()
{
    return m_commandFile->RunNext();
}

double PApplication::GetFramePeriod() const
{
    const float rate = GetPacedFrameRate();
    // At the default rate of 30 the period is about 0.033 s. A rate of zero or less gives 0, which
    // also avoids the division.
    return m_commandFile || rate <= 0.0f ? 0.0 : 1.0 / rate;
}

bool PApplication::onInputStep()
{
    return !m_quit;
}

void PApplication::onIdle()
{
    if (!(this->*m_frameDriver)())
        m_quit = true;
}

// The render interface outlives ExitScene, so the scene can still release what it made with it,
// but it is gone by ExitApplication. Holds are dropped before the databases are unloaded, because
// only unreferenced ones are destroyed, and the engine ends last. A false from either hook stops
// the sequence at that step.
bool PApplication::RunExitSequence()
{
    PApplicationEngine& engine = GetEngine();
    engine.setAnimationNetworkScratch(nullptr, 0);
    FreeAnimationScratch();
    if (!ExitScene())
        return false;
    m_debugRenderer.ReleaseResources();
    if (m_renderInterface) {
        m_renderInterface->terminate();
        delete m_renderInterface;
        m_renderInterface = nullptr;
    }
    if (!ExitApplication())
        return false;
    engine.releaseAllApplicationHolds();
    engine.unloadAllDatabases();
    engine.terminate();
    return true;
}

void PApplication::onExit()
{
    RunExitSequence();
    delete m_commandFile;
    m_commandFile = nullptr;
    DeleteControls();
}

// Creates controls on the devices found and keeps pointers to them for DeleteControls. Each call
// makes new ones, so DeleteControls has to run before a second call or the earlier pointers are
// lost.
void PApplication::BindDevices()
{
    m_mouse = static_cast<FWInputDeviceMouse*>(FWInputDevice::Find(FWInputDevice::kMouse, 0));
    if (m_mouse) {
        m_mouse->SetClientRelative(true);
        m_pointerX = m_mouse->CreateControl();
        m_pointerX->code = 0;
        m_pointerY = m_mouse->CreateControl();
        m_pointerY->code = 1;
        for (int32_t i = 0; i < 3; ++i) {
            m_mouseButtons[i] = m_mouse->CreateControl();
            m_mouseButtons[i]->code = 10 + i;
        }
    }
    // Maps the stick index to the control code, which skips 2: GetPadStick's axis 2 is the control
    // with code 3.
    static constexpr int32_t kStickAxes[4] = {0, 1, 3, 4};
    for (int32_t p = 0; p < kPadCount; ++p) {
        m_pads[p] = static_cast<FWInputDevicePad*>(FWInputDevice::Find(FWInputDevice::kPad, p));
        if (!m_pads[p])
            continue;
        for (int32_t i = 0; i < 4; ++i) {
            FWInputControl* stick = m_pads[p]->CreateControl();
            stick->code = kStickAxes[i];
            stick->deadZone = 0.1f;
            m_pads[p]->m_sticks[i] = stick;
            FWInputControl* analog = m_pads[p]->CreateControl();
            analog->code = 6 + i;
            m_pads[p]->m_analogs[i] = analog;
            // Slots 0 to 3 hold the sticks and 4 to 7 the analog controls. The pointers put on the
            // pad itself are for lookup only; release goes through this table.
            m_padControls[p][i] = stick;
            m_padControls[p][4 + i] = analog;
        }
    }
    if (m_pads[0]) {
        std::memcpy(m_padLastChangedTo, m_pads[0]->m_lastChangedTo, sizeof m_padLastChangedTo);
        std::memcpy(m_padDown, m_pads[0]->m_down, sizeof m_padDown);
    }
    for (int32_t k = 0; k < kKeyboardCount; ++k)
        m_keyboards[k] =
            static_cast<FWInputDeviceKeyboard*>(FWInputDevice::Find(FWInputDevice::kKeyboard, k));
}

void PApplication::DeleteControls()
{
    // A control still bound belongs to a live device (a device unbinds its
    // controls when it goes): remove it there; an unbound one is deleted here.
    auto release = [](FWInputControl*& control) {
        if (!control)
            return;
        if (control->device)
            control->device->RemoveControl(control);
        else
            delete control;
        // Cleared so that the destructor's call after onExit finds nothing left to release.
        control = nullptr;
    };
    release(m_pointerX);
    release(m_pointerY);
    for (FWInputControl*& button : m_mouseButtons)
        release(button);
    for (int32_t p = 0; p < kPadCount; ++p) {
        for (FWInputControl*& control : m_padControls[p])
            release(control);
        // The stored pad may have gone since it was bound, so its pointer is only compared with
        // the registered device and is followed only when they match.
        if (m_pads[p] && FWInputDevice::Find(FWInputDevice::kPad, p) == m_pads[p])
            for (int32_t i = 0; i < 4; ++i)
                m_pads[p]->m_sticks[i] = m_pads[p]->m_analogs[i] = nullptr;
        m_pads[p] = nullptr;
    }
    for (FWInputDeviceKeyboard*& keyboard : m_keyboards)
        keyboard = nullptr;
    m_mouse = nullptr;
}

float PApplication::GetPadAxis(int32_t axis, int32_t pad)
{
    FWInputControl* stick = GetPadStick(axis, pad);
    return stick ? stick->value : 0.0f;
}

// Axis is an index into the controls BindDevices made, not a control code. An absent pad gives
// null, which GetPadAxis turns into 0.
FWInputControl* PApplication::GetPadStick(int32_t axis, int32_t pad)
{
    if (pad < 0 || pad >= kPadCount || axis < 0 || axis > 3 || !m_pads[pad])
        return nullptr;
    return m_pads[pad]->m_sticks[axis];
}

uint8_t PApplication::GetPadAnalogButton(int32_t button, int32_t pad)
{
    if (pad < 0 || pad >= kPadCount || button < 10 || button > 25 || !m_pads[pad])
        return 0;
    // Button codes start at 10, so code 10 reads entry 0 and code 25 reads entry 15, the last one.
    return m_pads[pad]->m_analogButtons[button - 10];
}

uint8_t PApplication::GetPadButtonLastChangedTo(int32_t button, int32_t pad)
{
    if (pad < 0 || pad >= kPadCount || button < 10 || button > 25 || !m_pads[pad])
        return 0;
    return m_pads[pad]->m_lastChangedTo[button - 10];
}
