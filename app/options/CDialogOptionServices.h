// The dialogue component's part of the options: it writes and reads its own
// section of "OPTIONS.SAV" and resets its option to the configured default.
// The components fill it at start-up; the options call it.
#pragma once

class KdSerializer;

class CDialogOptionServices {
public:
    virtual ~CDialogOptionServices() = default;
    // Writes the section "ComponentDialogSection"; false when refused.
    virtual bool SaveOptions(KdSerializer& serializer) = 0;
    // Reads that section; an absent section or field leaves the option.
    virtual void LoadOptions(KdSerializer& serializer) = 0;
    virtual void ResetOptions() = 0;

    static void Install(CDialogOptionServices* services) { s_services = services; }
    static CDialogOptionServices* Get() { return s_services; }

private:
    static inline CDialogOptionServices* s_services = nullptr;
};
