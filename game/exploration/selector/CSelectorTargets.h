// Where a validated item leads when no script takes its "OnInteract": another
// world, another view, a headquarters tool or the conclusion book. The
// exploration library owns this table; the libraries that own those places
// fill it at boot (the world interaction fills World and View, the HQ tool
// player HQTool, the conclusion book Conclusion). A target left unfilled is
// logged by the selector and ignored.
#pragma once

struct CSelectorTargets {
    // The world id and the view id of a "world_view" target, each a bounded,
    // terminated copy.
    using WorldTarget = void (*)(const char* worldId, const char* viewId);
    // The view id of a "View" target.
    using ViewTarget = void (*)(const char* viewId);
    // The tool's name of an "HQTool" target; false when no tool has it.
    using HQToolTarget = bool (*)(const char* toolName);
    // Starts the conclusion book.
    using ConclusionTarget = void (*)();

    WorldTarget world = nullptr;
    ViewTarget view = nullptr;
    HQToolTarget hqTool = nullptr;
    ConclusionTarget conclusion = nullptr;

    // The one table of the running program.
    static CSelectorTargets& Get()
    {
        static CSelectorTargets targets;
        return targets;
    }
};
