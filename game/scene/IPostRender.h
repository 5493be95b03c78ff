// Stands in for the post-render pass until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class IPostRender : public KdSingleton<IPostRender> {
public:
    IPostRender() = default;
    ~IPostRender() override = default;
};
