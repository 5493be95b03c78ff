/*
 * Appends markers, begins and matched ends to one function-local static log, whose depth counts
 * the events still open.
 */
#include "platform/d3d9/D3D9Perf.h"

namespace {

// Callers are on the render thread only, as the profiler calls require.
struct PerfState {
    std::vector<D3D9PerfEvent> log;
    int32_t depth = 0;
};

PerfState& State()
{
    static PerfState state;
    return state;
}

std::u16string Text(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

} // namespace

void D3DPERF_SetMarker(uint32_t argb, const char16_t* text)
{
    State().log.push_back({D3D9PerfEvent::Kind::Marker, argb, Text(text)});
}

int32_t D3DPERF_BeginEvent(uint32_t argb, const char16_t* text)
{
    PerfState& state = State();
    state.log.push_back({D3D9PerfEvent::Kind::Begin, argb, Text(text)});
    return state.depth++;
}

int32_t D3DPERF_EndEvent()
{
    PerfState& state = State();
    if (state.depth == 0)
        return -1;
    // An unmatched end has already returned, so the log holds no End without its Begin.
    state.log.push_back({D3D9PerfEvent::Kind::End, 0, {}});
    // Pre-decrement here mirrors the post-increment in BeginEvent: an event nested once gets 1
    // from both.
    return --state.depth;
}

const std::vector<D3D9PerfEvent>& D3D9GetPerfLog()
{
    return State().log;
}

void D3D9ClearPerfLog()
{
    State().log.clear();
    State().depth = 0;
}
