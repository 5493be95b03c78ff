// The profiler marker calls. There is no profiler to send them to: the
// markers and events are kept in a process-wide log that tests read.
// Texts are UTF-16, as the callers widen them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct D3D9PerfEvent {
    enum class Kind {
        Marker,
        Begin,
        End,
    };
    Kind kind = Kind::Marker;
    uint32_t argb = 0;
    std::u16string text;
};

void D3DPERF_SetMarker(uint32_t argb, const char16_t* text);
// The nesting level of the event begun (0 for the outermost); negative on error.
int32_t D3DPERF_BeginEvent(uint32_t argb, const char16_t* text);
// The nesting level left; negative when no event was open.
int32_t D3DPERF_EndEvent();

// The events so far, and a fresh start (for tests).
const std::vector<D3D9PerfEvent>& D3D9GetPerfLog();
void D3D9ClearPerfLog();
