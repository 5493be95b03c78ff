// The cost of showing the frames in a window: the program's frame at
// 1280 x 720 (the scene cleared and rendered, then presented), run on the
// headless window and on the SDL window, the same number of frames each.
// window_present_cost_vs_headless is the window's frame time over the
// headless one (the aim: 1.5 or less). On a display ($DISPLAY) the window is
// a real one; without one SDL's dummy video driver stands in, which still
// uploads and scales every frame through the software renderer.
#include <benchmark/benchmark.h>

#include "app/application/KdApplicationZaviz.h"
#include "app/window/FWD3DWindow.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/render/PRenderInterface.h"
#include "framework/core/KdLog.h"
#include "platform/window/PlatformWindowHeadless.h"
#include "platform/window/PlatformWindowSdl.h"

#include <chrono>
#include <cstdarg>
#include <cstdlib>

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietPrint : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

class FrameApplication : public KdApplicationZaviz {
public:
    bool Render() override
    {
        Zaviz::PRenderInterface* renderInterface = getRenderInterface();
        return KdApplicationZaviz::Render() && (!renderInterface || renderInterface->endScene());
    }
    void ShutDown() override { RunExitSequence(); }
};

constexpr int kFrames = 120;

// Seconds per frame over kFrames frames on the window (taken over); a
// negative answer when the window did not start.
double SecondsPerFrame(PlatformWindow* platformWindow)
{
    FrameApplication application;
    FWD3DWindow window(0, nullptr, &application, platformWindow);
    double seconds = -1.0;
    if (window.IsInitialised()) {
        PlatformWindow* platform = window.GetPlatformWindow();
        PlatformWindowMessage message;
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            while (platform->PeekMessage() && platform->GetMessage(message))
                platform->DispatchMessage(message);
            window.Update();
            window.Tick();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames;
    }
    window.Close();
    return seconds;
}

void WindowPresentCost(benchmark::State& state)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string reason;
    if (!PlatformWindowSdl::CanOpen(reason)) {
        state.SkipWithError(("no window can open: " + reason).c_str());
        return;
    }
    QuietLog log;
    KdLog::SetCurrent(&log);
    QuietPrint print;
    Zaviz::setPrintCallback(&print);
    double headless = 0.0;
    double shown = 0.0;
    for (auto _ : state) {
        // Alternated, so that both see the machine alike.
        headless += SecondsPerFrame(new PlatformWindowHeadless());
        shown += SecondsPerFrame(new PlatformWindowSdl());
    }
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(nullptr);
    if (headless <= 0.0 || shown <= 0.0) {
        state.SkipWithError("a window did not start");
        return;
    }
    const double iterations = double(state.iterations());
    state.counters["headless_ms_per_frame"] = headless * 1e3 / iterations;
    state.counters["window_ms_per_frame"] = shown * 1e3 / iterations;
    state.counters["window_present_cost_vs_headless"] = shown / headless;
    state.SetLabel(std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "display");
}

} // namespace

BENCHMARK(WindowPresentCost)
    ->Name("window_present_cost_vs_headless")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
