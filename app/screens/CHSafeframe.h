// The safe-frame screen "HSafeframe": a resource screen that the application
// creates, shows and hides, whose initialise, release, update and render do
// nothing, so that it never loads or draws content.
#pragma once

#include "framework/core/KdSingleton.h"
#include "framework/media/KdResourceUserInterface.h"

class CHSafeframe : public KdResourceUserInterface, public KdSingleton<CHSafeframe> {
public:
    static constexpr const char* kName = "HSafeframe";

    CHSafeframe() : KdResourceUserInterface(kName, 0, 1280, 1280) {}
    ~CHSafeframe() override = default;

    bool Init() override { return true; }
    void Release() override {}
    void Update() override {}
    using KdResourceUserInterface::Render;
    void Render() override {}
};
