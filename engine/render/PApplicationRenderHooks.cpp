#include "engine/render/PApplicationRenderHooks.h"

#include <atomic>

namespace Zaviz {

namespace {

// Written at start-up by the debug text renderer, read by the drawing.
std::atomic<int32_t> s_debugTextScreenWidth{0};
std::atomic<int32_t> s_debugTextScreenHeight{0};

} // namespace

PResult useUtility(PUtility*)
{
    return P_OK;
}

void setDebugTextScreenSize(int32_t width, int32_t height)
{
    s_debugTextScreenWidth = width;
    s_debugTextScreenHeight = height;
}

int32_t getDebugTextScreenWidth()
{
    return s_debugTextScreenWidth;
}

int32_t getDebugTextScreenHeight()
{
    return s_debugTextScreenHeight;
}

} // namespace Zaviz
