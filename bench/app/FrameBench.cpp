// Headless frames of the program at 1280 x 720: the demo's Animate step and
// the window's present, then the same with the scene cleared and rendered
// each frame. frames_per_second is the loop rate of one whole iteration
// (window update, the frame, present).
#include <benchmark/benchmark.h>

#include "app/application/KdApplicationZaviz.h"
#include "app/debug/PApplicationScript.h"
#include "app/window/FWD3DWindow.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/render/PRenderInterface.h"
#include "framework/core/KdLog.h"

#include <cstdarg>

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietPrint : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// The program's application, whose idle frame is either the demo's Animate
// command or the normal frame (which renders).
class FrameApplication : public KdApplicationZaviz {
public:
    explicit FrameApplication(bool animateOnly) : m_animateOnly(animateOnly) {}
    bool Render() override
    {
        Zaviz::PRenderInterface* renderInterface = getRenderInterface();
        return KdApplicationZaviz::Render() && (!renderInterface || renderInterface->endScene());
    }
    void onIdle() override
    {
        if (m_animateOnly) {
            if (!PApplicationScript::Animate(this, "0.0166667"))
                SetQuit();
        } else {
            KdApplicationZaviz::onIdle();
        }
    }
    void ShutDown() override { RunExitSequence(); }

private:
    bool m_animateOnly;
};

void RunFrames(benchmark::State& state, bool animateOnly)
{
    QuietLog log;
    KdLog::SetCurrent(&log);
    QuietPrint print;
    Zaviz::setPrintCallback(&print);
    {
        FrameApplication application(animateOnly);
        FWD3DWindow window(0, nullptr, &application);
        if (!window.IsInitialised()) {
            state.SkipWithError("the window did not start");
        } else {
            for (auto _ : state) {
                window.Update();
                window.Tick();
            }
            state.counters["frames_per_second"] =
                benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
            // The frame with the demo's drawing (through the software
            // rasteriser), as the speed goal names it.
            if (!animateOnly)
                state.counters["frame_fps_with_drawing"] =
                    benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        }
        window.Close();
    }
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(nullptr);
}

void BM_HeadlessFrame_AnimateAndPresent(benchmark::State& state)
{
    RunFrames(state, true);
}
BENCHMARK(BM_HeadlessFrame_AnimateAndPresent)->UseRealTime();

void BM_HeadlessFrame_RenderAndPresent(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_HeadlessFrame_RenderAndPresent)->UseRealTime();

} // namespace
