// The input controller (kind 3, "ControllerInput"): lets the scripts wait
// for gestures. It holds up to twenty input-pattern references, each a
// control kind, a direction and a user command, steps them every frame while
// the player may interact, and tells the scripts which matched, began or
// ended. Requests made by the scripts while the references are being
// checked wait until the check is over. It also gives the button guide the
// hint for the gestures it waits for.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"
#include "framework/media/patterns/CInputPatternRef.h"
#include "game/common/controllers/CController.h"

// A script's request, kept while the references are being checked.
struct CControllerInputRequest {
    enum Kind : int32_t { kNone = 0, kAdd = 1, kRemove = 2, kStart = 3, kStop = 4 };

    int32_t kind = kNone;
    // Empty for start and stop.
    KdStringStatic<64> kindName;
    KdStringStatic<64> directionName;
    KdStringStatic<64> commandName;
};

// The references an input controller lends itself: built once, handed out
// and given back without allocation.
class CInputPatternRefPool {
public:
    static constexpr int32_t kSize = 20;

    CInputPatternRefPool();
    // A free reference, null when all are out.
    CInputPatternRef* Acquire();
    // A reference of this pool goes back; anything else is ignored.
    void Release(CInputPatternRef* reference);
    int32_t GetFreeCount() const { return m_freeCount; }

private:
    CInputPatternRefWin32 m_references[kSize];
    // The indices of the free references; the first m_freeCount are free.
    int32_t m_free[kSize];
    int32_t m_freeCount = kSize;
};

class CControllerInput : public CController, public KdStateGraph {
public:
    static constexpr int32_t kMaxReferences = CInputPatternRefPool::kSize;
    static constexpr int32_t kMaxRequests = 8;

    CControllerInput();
    ~CControllerInput() override;

    // The pattern manager reads for the active user; every reference's
    // patterns start; Watching from the next update.
    void Start() override;
    void Stop() override;
    void SetForeground(bool foreground) override;
    // At the end of a mode whose context wants to finish every reference is
    // given back and the controller stops.
    void SetModeActive(bool active) override;
    void Update() override;
    // The guide command of the first reference that has one, and the
    // references' gestures combined (CGuideGestureSet).
    void GetGuideSlot(int& commandIndex, int& gestureIndex) override;
    // Never keeps its context waiting.
    bool IsIdle() override { return true; }
    int GetIndex() const override { return ControllerKindInput; }

    // Script requests: run at once, or after the check when one is running.
    // A ninth pending request is refused (a log line).
    bool QueueAdd(const char* kind, const char* direction, const char* command);
    bool QueueRemove(const char* kind, const char* direction, const char* command);
    bool QueueStart();
    bool QueueStop();
    // Runs the pending requests in order. An add with every reference held,
    // and a remove whose names match no reference, are refused (a log line).
    void ProcessRequests();

    // Forwarded to every pattern of the reference of the three names; names
    // that match no reference are refused (a log line).
    bool SetTimeRequired(const char* kind, const char* direction, const char* command, float seconds);
    bool SetAccelerationRequired(const char* kind, const char* direction, const char* command, float value);
    bool SetSpeedLimit(const char* kind, const char* direction, const char* command, float value);
    // Degrees.
    bool SetAngleRequired(const char* kind, const char* direction, const char* command, float degrees);
    bool SetTolerance(const char* kind, const char* direction, const char* command, float value);

    // The direction (0 up, 1 right, 2 down, 3 left) now held on the control
    // kind, -1 when none is, or when no reference is free to ask.
    int32_t GetCurrentDirection(const char* kindName);

    int32_t GetReferenceCount() const { return m_referenceCount; }
    CInputPatternRef* GetReference(int32_t index) const;
    int32_t GetPendingRequestCount() const { return m_requestCount; }
    bool IsWatching() const { return GetState() == &m_watching; }

    // Fills the kind table's slot: the factory and "ControllerInput"'s natives.
    static void Install();

private:
    struct Held {
        CInputPatternRef* reference = nullptr;
        // The names the script added it with, which its remove must repeat.
        KdStringStatic<64> kindName;
        KdStringStatic<64> directionName;
        KdStringStatic<64> commandName;
    };

    void OnIdleUpdate();
    void OnWatchingUpdate();
    void CheckReference(CInputPatternRef* reference);
    bool PushRequest(int32_t kind, const char* kindName, const char* directionName, const char* commandName);
    void AddReference(const CControllerInputRequest& request);
    void RemoveReference(const CControllerInputRequest& request);
    // The index of the held reference of the three names, -1 when none.
    int32_t FindReference(const char* kind, const char* direction, const char* command) const;
    CInputPatternRef* FindForSetting(const char* kind, const char* direction, const char* command,
                                     const char* operation) const;
    void ReleaseAll();
    void RaiseReferenceEvent(const char* eventName, const CInputPatternRef* reference);

    KdState m_idle;
    KdState m_watching;
    Held m_references[kMaxReferences];
    int32_t m_referenceCount = 0;
    CInputPatternRefPool m_pool;
    CControllerInputRequest m_requests[kMaxRequests];
    int32_t m_requestCount = 0;
    bool m_applyNow = true;
};

// Registers the natives of "ControllerInput".
void ControllerInputNatives(KdLSVirtualMachineQORV* vm);
