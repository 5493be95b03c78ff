// The parts of an episode save kept by subsystems above the application (the
// item group, the notepad, the information monitor, the world interaction's
// current place). They fill it at start-up; the episode record calls it.
// Without it the record writes those sections empty, so the layout of the
// episode file stays the same.
#pragma once

class KdSerializer;

class CEpisodeServices {
public:
    enum Part : int {
        kItems = 0,   // section "Item" of the group "ItemGame"
        kNotepad,     // section "Notepad"
        kInfoMonitor, // section "InfoMonitor"
        kPartCount
    };

    virtual ~CEpisodeServices() = default;
    // The game area's load, before the episode is reset or loaded, and its
    // unload: the parts load and release their tables.
    virtual void OnGameAreaLoad() {}
    virtual void OnGameAreaUnload() {}
    virtual void ResetPart(Part part) = 0;
    // Writes exactly the one section of the part; false when refused.
    virtual bool SavePart(Part part, KdSerializer& serializer) = 0;
    // A missing section leaves the part's reset state.
    virtual void LoadPart(Part part, KdSerializer& serializer) = 0;
    // The world interaction's current world id and view id ("" when none).
    virtual const char* GetCurrentWorldId() = 0;
    virtual const char* GetCurrentViewId() = 0;

    static void Install(CEpisodeServices* services) { s_services = services; }
    static CEpisodeServices* Get() { return s_services; }

private:
    static inline CEpisodeServices* s_services = nullptr;
};
