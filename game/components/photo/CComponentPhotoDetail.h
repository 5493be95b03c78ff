// The photo detail: a question page on which the player points at a detail
// of a photograph. A selector follows the mouse but stays on the photo; a
// click of the left button answers with the selector's position in the
// photo's own coordinates, -1 to 1 on both axes. The simple player hands the
// answer to the script as a "Grid" of (x, y, 0, 0).
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "game/components/book/CComponentBookPageQuestion.h"
#include "game/components/manager/KdResourceGroupUserInterface.h"
#include "game/components/talk/CTalkComponent.h"

class CGrid;
class CHPhotoDetail;

// The photo's coordinate frame: the orientation R (the frame centre's world
// axes made unit length) and translation t of the frame centre, and the world
// lengths of one unit to the right and one unit up. Screen positions are -1..1; the UI plane is the
// scene's x/z plane over a virtual screen of 1280 by 720 units.
struct CPhotoFrame {
    Matrix4 rotation = Matrix4::constructIdentity();
    Matrix4 inverse = Matrix4::constructIdentity();
    Vector3 translation = Vector3::constructSplat(0.0f);
    float lengthRight = 1.0f;
    float lengthUp = 1.0f;

    // From the frame's world matrix and the world translations of its right
    // and up points. False (the frame unusable) when a length or an axis is
    // 0 or not finite, or when the axes have no inverse.
    bool Set(const Matrix4& world, const Vector3& right, const Vector3& up);
    void ScreenToPhoto(float sx, float sy, float& u, float& v) const;
    void PhotoToScreen(float u, float v, float& sx, float& sy) const;
};

class CComponentPhotoDetail : public CComponentBookPageQuestion {
public:
    static constexpr float kValidatedDelay = 2000.0f;
    static constexpr const char* kValidateSound = "Menu_Validate";

    CComponentPhotoDetail();
    ~CComponentPhotoDetail() override;

    CStepComponent* CreateStep() override;
    void DestroyStep(CStepComponent* step) override;
    void Start() override;
    void Stop() override;
    int32_t GetType() const override { return 10; }
    void ShowGuide() override;
    void HideGuide() override;
    // A "Grid" of (x, y, 0, 0) of the step's result as the end event's second
    // parameter. The grid stays the component's until its next use.
    void PushResult(KdLSTriggerParamGroup& parameters) override;
    // A validated step puts the selector on its stored position, orange.
    void RestoreAnswer() override;
    void EnterEndState() override { EnterMainState(); }
    bool CanTimerRun() const override { return IsInMainState(); }

    void SlideIn() override;
    void EnterMain() override;
    void UpdateMain() override;
    void ExitMain() override;

    // Through the HUD's frame; false (outputs untouched) without a HUD or
    // with a frame that cannot be used.
    bool ScreenToPhoto(float sx, float sy, float& u, float& v) const;
    bool PhotoToScreen(float u, float v, float& sx, float& sy) const;
    // The selector on the photo node's screen position.
    void CentreSelector();
    // The selector follows the mouse, held on the photo.
    void MoveSelector();
    // The selector at the screen position, also on the HUD.
    void PlaceSelector(float x, float y);
    float GetSelectorX() const { return m_selectorX; }
    float GetSelectorY() const { return m_selectorY; }
    CHPhotoDetail* GetPhotoHud() const;
    bool IsInAnswer() const { return IsInMainState(); }
    bool IsInValidated() const { return GetState() == &m_validated; }
    const CGrid* GetResultGrid() const { return m_resultGrid; }

protected:
    // The mouse as -1..1 and the left button's pressed edge; the tests script them.
    virtual void ReadMouse(float& x, float& y);
    virtual bool IsClickPressed();

private:
    void ValidatedEnter();
    void ValidatedUpdate();
    void NoExit() {}
    // The frame of the HUD now; false without one or with a bad one.
    bool GetFrame(CPhotoFrame& frame) const;
    void WriteResult();
    void ReleaseResultGrid();

    KdState m_validated;
    KdResourceGroupUserInterface<CHPhotoDetail>* m_group = nullptr;
    float m_selectorX = 0.0f;
    float m_selectorY = 0.0f;
    CTalkComponent m_talk;
    CGrid* m_resultGrid = nullptr;
    // One log line per use for a frame that cannot be used.
    bool m_badFrameLogged = false;
};
