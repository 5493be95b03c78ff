// The timed moves that bring a group of hints on screen and take it off:
// a slide of the group's anchor node (CGuideEffectTranslate) or a fade of
// its hints (CGuideEffectAlpha). Both run 300 ms on a count-down timer of
// the frame clock; mode 0 brings the group in, 1 takes it out.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"

class CGuideGroupUI;
class IGuideHud;
class IGuideHudAnchor;

class CGuideEffect {
public:
    static constexpr float kDuration = 300.0f;
    enum Mode : int32_t { Mode_Stopped = -1, Mode_In = 0, Mode_Out = 1 };

    explicit CGuideEffect(IGuideHud* hud);
    virtual ~CGuideEffect() = default;
    CGuideEffect(const CGuideEffect&) = delete;
    CGuideEffect& operator=(const CGuideEffect&) = delete;

    void SetHud(IGuideHud* hud) { m_hud = hud; }
    virtual void SetTarget(IGuideHudAnchor* target) { m_target = target; }
    virtual void Start(int32_t mode) { m_mode = mode; }
    virtual void Stop() { m_mode = Mode_Stopped; }
    virtual void Update() = 0;
    virtual bool IsFinished() const = 0;

    IGuideHudAnchor* GetTarget() const { return m_target; }
    int32_t GetMode() const { return m_mode; }

protected:
    IGuideHud* m_hud;
    IGuideHudAnchor* m_target = nullptr;
    KdTimer m_timer;
    int32_t m_mode = Mode_Stopped;
};

// Slides the anchor node between its template's place and that place less
// the offset: in from the offset, out towards it.
class CGuideEffectTranslate : public CGuideEffect, public KdStateGraph {
public:
    explicit CGuideEffectTranslate(IGuideHud* hud);

    // Slides around the anchor template's place.
    void Setup(IGuideHudAnchor* target, const Vector3& offset);
    // Slides around this place instead (a floating group's point), until
    // the next Setup.
    void SetPlace(const Vector3& place);
    void Start(int32_t mode) override;
    void Stop() override;
    void Update() override { UpdateState(); }
    // The timer stops at 0, so the last update gives exactly 1.
    bool IsFinished() const override { return m_progress == 1.0f; }

    float GetProgress() const { return m_progress; }

private:
    void RunningEnter();
    void RunningUpdate();
    void RunningExit();

    KdState m_running;
    float m_progress = 0.0f;
    Vector3 m_from = Vector3::constructSplat(0.0f);
    Vector3 m_to = Vector3::constructSplat(0.0f);
    Vector3 m_offset = Vector3::constructSplat(0.0f);
    Vector3 m_place = Vector3::constructSplat(0.0f);
    bool m_hasPlace = false;
};

// Fades every hint of the group from transparent to opaque (in) or back.
class CGuideEffectAlpha : public CGuideEffect, public KdStateGraph {
public:
    explicit CGuideEffectAlpha(IGuideHud* hud);

    void Setup(IGuideHudAnchor* target, CGuideGroupUI* group);
    void Start(int32_t mode) override;
    void Stop() override;
    void Update() override { UpdateState(); }
    bool IsFinished() const override { return m_progress == 1.0f; }

    float GetProgress() const { return m_progress; }

private:
    void RunningEnter();
    void RunningUpdate();
    void RunningExit();
    void SetGroupAlpha(float alpha);

    KdState m_running;
    CGuideGroupUI* m_group = nullptr;
    float m_progress = 0.0f;
    float m_from = 0.0f;
    float m_to = 0.0f;
};
