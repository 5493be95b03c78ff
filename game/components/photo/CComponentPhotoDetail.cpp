/*
 * Runs the photo page from its start to the stored answer. Start chooses the HUD and photo, the
 * main state moves the selector with the mouse, and a click enters the validated state, which
 * stores the position, waits and marks the page finished. CPhotoFrame converts between screen and
 * photo coordinates; it is rebuilt from the HUD's nodes at each use, so it follows them when they
 * move. The stored answer later serves to restore the selector and to fill the grid handed to the
 * script, which the component keeps until its next use or its destruction.
 */
#include "game/components/photo/CComponentPhotoDetail.h"

#include <cmath>

#include "app/config/CConfigManager.h"
#include "app/context/CContext.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdTimer.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "game/common/grid/CGrid.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/photo/CHPhotoDetail.h"
#include "game/components/steps/CStepComponent.h"

namespace {

// The virtual screen's half extents.
constexpr float kHalfWidth = 640.0f;
constexpr float kHalfHeight = 360.0f;
// The guide: "SelectorControl" with the four-way gesture, and "ActionControl".
constexpr int32_t kMoveCommand = 29;
constexpr int32_t kMoveGesture = 10;
constexpr int32_t kValidateCommand = 30;

// Null without a step, so callers must test the result; ParamOut works the same way.
CComponentParamIn* ParamIn(const CComponent& component)
{
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamIn() : nullptr;
}

CComponentParamOut* ParamOut(const CComponent& component)
{
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamOut() : nullptr;
}

float Clamp(float value)
{
    return value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value;
}

// The lengths are used as divisors, so zero is refused as well as infinity and NaN.
bool IsUsableLength(float length)
{
    return std::isfinite(length) && length > 0.0f;
}

// The world matrix is updated before it is read, so a node that has just moved gives its present
// place.
Vector3 WorldTranslation(Zaviz::PNode* node)
{
    node->updateWorldMatrix();
    return node->getWorldMatrix().getTranslation();
}

} // namespace

// ---- the frame ----

bool CPhotoFrame::Set(const Matrix4& world, const Vector3& right, const Vector3& up)
{
    // Fields are filled before the checks, so after a false return the frame is partly set and
    // must not be used.
    translation = world.getTranslation();
    // The frame's orientation without its scale: the unit points already
    // carry the scale in their world distances, which must not count twice
    // (a scaled frame would otherwise put u = 1 past "PhotoScaleRight").
    rotation = Matrix4::constructIdentity();
    for (int column = 0; column < 3; ++column) {
        const Vector3 axis = world.col[column].getXYZ();
        const float length = lengthVector3(axis);
        if (!IsUsableLength(length))
            return false;
        // Dividing by the length leaves a direction: (0, 0, 2) becomes (0, 0, 1). The zero w marks
        // an axis, and the translation is kept apart.
        rotation.col[column] =
            Vector4::constructXYZW(axis.x / length, axis.y / length, axis.z / length, 0.0f);
    }
    inverse = affineInverse(rotation);
    const Vector3 toRight = Vector3::sub(right, translation);
    const Vector3 toUp = Vector3::sub(up, translation);
    // Only the distances of the two points from the centre count; the directions come from the
    // centre's own axes. A right point 400 units away makes u = 1 mean 400 units along the local x
    // axis.
    lengthRight = lengthVector3(toRight);
    lengthUp = lengthVector3(toUp);
    if (!IsUsableLength(lengthRight) || !IsUsableLength(lengthUp))
        return false;
    // Axes can each have a usable length and still be parallel, which leaves no finite inverse;
    // this catches that case.
    for (const Vector4& column : inverse.col)
        if (!std::isfinite(column.x) || !std::isfinite(column.y) || !std::isfinite(column.z) ||
            !std::isfinite(column.w))
            return false;
    return true;
}

void CPhotoFrame::ScreenToPhoto(float sx, float sy, float& u, float& v) const
{
    // With no rotation, a centre at the origin and lengths 400 and 200, the screen position (0.5,
    // 0.5) becomes the point (320, 0, 180), and then u = 0.8 and v = 0.9. The translation is
    // subtracted first because transformVector turns directions only.
    const Vector3 point =
        Vector3::sub(Vector3::constructXYZ(sx * kHalfWidth, 0.0f, sy * kHalfHeight), translation);
    const Vector3 local = inverse.transformVector(point);
    u = local.x / lengthRight;
    v = local.z / lengthUp;
}

void CPhotoFrame::PhotoToScreen(float u, float v, float& sx, float& sy) const
{
    // The steps of ScreenToPhoto in reverse: scale by the lengths, rotate, then add the
    // translation. With the lengths 400 and 200, (0.8, 0.9) leads back to (320, 0, 180) and the
    // screen position (0.5, 0.5).
    const Vector3 world = Vector3::add(
        rotation.transformVector(Vector3::constructXYZ(u * lengthRight, 0.0f, v * lengthUp)), translation);
    sx = world.x / kHalfWidth;
    sy = world.z / kHalfHeight;
}

// ---- the component ----

CComponentPhotoDetail::CComponentPhotoDetail()
{
    SetName("PhotoDetail");
    // Only a starting value; Start sets it again from the configuration.
    SetSpeak(false);
    m_validated.Init(this, &CComponentPhotoDetail::ValidatedEnter, &CComponentPhotoDetail::ValidatedUpdate,
                     &CComponentPhotoDetail::NoExit);
}

CComponentPhotoDetail::~CComponentPhotoDetail()
{
    // The state is left while the members its handlers use, such as the talk and the grid, still
    // exist.
    LeaveState();
    ReleaseResultGrid();
}

CStepComponent* CComponentPhotoDetail::CreateStep()
{
    // The output kind has to be the photo detail: the other result classes ignore SetPosX and
    // SetPosY, and the answer would be lost.
    return MakeStepOf(CComponentParamInKind::kPhotoDetail, CComponentParamOutKind::kPhotoDetail);
}

void CComponentPhotoDetail::DestroyStep(CStepComponent* step)
{
    FreeStepOf(step);
}

CHPhotoDetail* CComponentPhotoDetail::GetPhotoHud() const
{
    // The unchecked cast relies on Start, which sets only a CHPhotoDetail or null as the HUD.
    return static_cast<CHPhotoDetail*>(GetHud());
}

bool CComponentPhotoDetail::GetFrame(CPhotoFrame& frame) const
{
    const CHPhotoDetail* hud = GetPhotoHud();
    Zaviz::PNode* centre = hud ? hud->GetFrameCentre() : nullptr;
    Zaviz::PNode* right = hud ? hud->GetFrameRight() : nullptr;
    Zaviz::PNode* up = hud ? hud->GetFrameUp() : nullptr;
    // All three nodes are needed, one for the origin and axes and two for the lengths.
    if (!centre || !right || !up)
        return false;
    centre->updateWorldMatrix();
    return frame.Set(centre->getWorldMatrix(), WorldTranslation(right), WorldTranslation(up));
}

bool CComponentPhotoDetail::ScreenToPhoto(float sx, float sy, float& u, float& v) const
{
    CPhotoFrame frame;
    if (!GetFrame(frame))
        return false;
    frame.ScreenToPhoto(sx, sy, u, v);
    return true;
}

bool CComponentPhotoDetail::PhotoToScreen(float u, float v, float& sx, float& sy) const
{
    CPhotoFrame frame;
    if (!GetFrame(frame))
        return false;
    frame.PhotoToScreen(u, v, sx, sy);
    return true;
}

void CComponentPhotoDetail::PlaceSelector(float x, float y)
{
    // The position is kept even without a HUD, and WriteResult reads it from here, not from the
    // HUD node.
    m_selectorX = x;
    m_selectorY = y;
    if (const CHPhotoDetail* hud = GetPhotoHud())
        KdUIManager::SetNodeScreenPosition(hud->GetSelector(), x, y);
}

void CComponentPhotoDetail::CentreSelector()
{
    const CHPhotoDetail* hud = GetPhotoHud();
    float x = 0.0f;
    float y = 0.0f;
    // Without a photo node the selector goes to (0, 0), the middle of the screen.
    if (hud && hud->GetPhotoNode())
        KdUIManager::GetNodeScreenPosition(hud->GetPhotoNode(), x, y);
    PlaceSelector(x, y);
}

void CComponentPhotoDetail::MoveSelector()
{
    float x = 0.0f;
    float y = 0.0f;
    ReadMouse(x, y);
    CPhotoFrame frame;
    if (!GetFrame(frame))
        return;
    float u = 0.0f;
    float v = 0.0f;
    frame.ScreenToPhoto(x, y, u, v);
    // The limit is applied in photo coordinates, so it also holds on a tilted photo: u = 1.3
    // becomes 1.0, the photo's edge, before going back to the screen. With an unusable frame the
    // selector stays where it was.
    frame.PhotoToScreen(Clamp(u), Clamp(v), x, y);
    PlaceSelector(x, y);
}

void CComponentPhotoDetail::ReadMouse(float& x, float& y)
{
    // Without an input manager the caller's values stay as they were, so they must be set
    // beforehand.
    if (KdInputManager* input = KdInputManager::GetInstance())
        input->GetMousePosition(x, y, 1280.0f, 720.0f);
}

bool CComponentPhotoDetail::IsClickPressed()
{
    KdInputManager* input = KdInputManager::GetInstance();
    return input && input->IsMouseButtonPressed(0);
}

void CComponentPhotoDetail::Start()
{
    // The grid of the previous use is given back here, because Stop leaves it in place.
    ReleaseResultGrid();
    CComponentManager* manager = CComponentManager::GetInstance();
    m_group = manager ? manager->GetPhotoDetailGroup() : nullptr;
    const CComponentParamIn* in = ParamIn(*this);
    CHPhotoDetail* hud = nullptr;
    if (m_group) {
        // The variant must be selected before GetCurrent, which otherwise would answer for the
        // layout chosen earlier.
        m_group->SelectVariant(in ? in->GetLayout() : "");
        hud = m_group->GetCurrent();
    }
    SetHud(hud);
    CComponentBookPageQuestion::Start();
    KdDatabaseLoaderTexture* loader = manager ? manager->GetTextureLoader() : nullptr;
    const char* photo = in ? in->GetId() : "";
    if (hud) {
        // SetPhoto is called even without a usable id or loader, then with null, so the choice
        // never depends on the previous step.
        hud->SetPhoto(loader && photo && *photo ? loader->FindTexture(photo) : nullptr);
        // Removes the mark of an earlier use; RestoreAnswer sets it again when this step was
        // already validated.
        hud->SetSelectorValidated(false);
        hud->ShowBack(GetPlayerMode() == kPlayerSimple);
    }
    m_badFrameLogged = false;
    SetFinished(false);
    bool speak = false;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetBoolDefault("ComponentPhotoDetail_TalkActive", speak, false);
    SetSpeak(speak);
    // Entered last, since the states rely on the HUD, the speak flag and the finished flag set
    // above.
    EnterSlideInState();
}

void CComponentPhotoDetail::Stop()
{
    // Ended whatever the speak flag says: SlideIn uses the talk when the flag is off, and ExitMain
    // ends it only when it is on.
    m_talk.End();
    LeaveState();
    CComponentBookPageQuestion::Stop();
    // The group and the HUD are dropped only after the state and the base class have finished with
    // them.
    m_group = nullptr;
    SetHud(nullptr);
}

void CComponentPhotoDetail::SlideIn()
{
    CComponentBookPageQuestion::SlideIn();
    if (!IsSpeak())
        m_talk.PoseLine(this, 0);
}

void CComponentPhotoDetail::EnterMain()
{
    CHPhotoDetail* hud = GetPhotoHud();
    if (hud && hud->GetSelector())
        hud->GetSelector()->setEnabled(true);
    // Centring comes first, so that the stored position of a validated step replaces it and not
    // the reverse.
    CentreSelector();
    RestoreAnswer();
    // Start clears this too, but EnterEndState leads to the main state again, and UpdateMain takes
    // no answer while the page is finished.
    SetFinished(false);
    if (IsSpeak())
        m_talk.Begin(this, 0, true);
}

void CComponentPhotoDetail::UpdateMain()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    // Tested before the finished flag, so that a finished page can still be closed.
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    if (IsFinished())
        return;
    // Updated before the focus test, so the talk goes on while the page is on top without focus.
    if (IsSpeak())
        m_talk.Update();
    if (!owner->HasFocus(true, 0, true))
        return;
    // Moving before the click test makes the click answer at this frame's mouse position, not the
    // last one's.
    MoveSelector();
    // The pressed edge: a button held over from the previous screen does not answer.
    if (!IsClickPressed())
        return;
    CPhotoFrame frame;
    // The frame is tried before the state changes, because WriteResult would otherwise store its
    // starting values (0, 0) as a validated answer.
    if (!GetFrame(frame)) {
        if (!m_badFrameLogged)
            KdLog::Printf("CComponentPhotoDetail: the photo frame of \"%s\" has no usable size; the click "
                          "answers nothing\n",
                          GetHud() ? GetHud()->GetName() : "");
        m_badFrameLogged = true;
        return;
    }
    SetState(&m_validated);
}

void CComponentPhotoDetail::ExitMain()
{
    if (IsSpeak())
        m_talk.End();
}

void CComponentPhotoDetail::WriteResult()
{
    float u = 0.0f;
    float v = 0.0f;
    // The selector was already held on the photo by MoveSelector, so apart from rounding u and v
    // lie within -1 to 1.
    ScreenToPhoto(m_selectorX, m_selectorY, u, v);
    CComponentParamOut* out = ParamOut(*this);
    if (out) {
        out->SetPosX(u);
        out->SetPosY(v);
    }
    if (CHPhotoDetail* hud = GetPhotoHud())
        hud->SetSelectorValidated(true);
    // Flagged after the position is stored, so the flag never stands beside an older position.
    if (out)
        out->SetValidated(true);
}

void CComponentPhotoDetail::ValidatedEnter()
{
    // Stored before the wait begins, so closing the page during the delay does not lose the
    // answer.
    WriteResult();
    KdTimer* delay = GetDelayTimer();
    delay->SetDuration(kValidatedDelay);
    delay->Start();
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(kValidateSound, false, false);
}

void CComponentPhotoDetail::ValidatedUpdate()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    // A close request ends the wait early; the finished flag is then not set here.
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    if (IsFinished())
        return;
    KdTimer* delay = GetDelayTimer();
    delay->Update();
    if (delay->IsFinished()) {
        delay->Stop();
        // Set only after the delay, which leaves the player time to see the validated selector.
        SetFinished(true);
    }
}

void CComponentPhotoDetail::RestoreAnswer()
{
    const CComponentParamOut* out = ParamOut(*this);
    // An unanswered step keeps the selector where it is, which in EnterMain is the centre.
    if (!out || !out->IsValidated())
        return;
    float x = 0.0f;
    float y = 0.0f;
    // The answer is stored in photo coordinates, so it lands on the same detail even when the
    // frame now has another place or size on the screen.
    if (PhotoToScreen(out->GetPosX(), out->GetPosY(), x, y))
        PlaceSelector(x, y);
    if (CHPhotoDetail* hud = GetPhotoHud())
        hud->SetSelectorValidated(true);
}

void CComponentPhotoDetail::ReleaseResultGrid()
{
    // Asking the pool first keeps a grid that is no longer in use from being given back again.
    if (CGridPools::IsInUse(m_resultGrid)) {
        // The cells are dealt with before the grid, since after GiveGrid the pool may hand it to
        // someone else.
        m_resultGrid->FreeCells();
        m_resultGrid->ClearCells();
        CGridPools::GiveGrid(m_resultGrid);
    }
    m_resultGrid = nullptr;
}

void CComponentPhotoDetail::PushResult(KdLSTriggerParamGroup& parameters)
{
    const CComponentParamOut* out = ParamOut(*this);
    if (!out)
        return;
    // Released before a new one is taken, so the component holds at most one grid however often
    // the result is pushed.
    ReleaseResultGrid();
    // Not the script's own: the objects the event makes of it leave it to the
    // component, which gives it back at its next use.
    m_resultGrid = CGridPools::TakeGrid();
    if (!m_resultGrid)
        return;
    m_resultGrid->SetName("PhotoDetail");
    // A stored position of (0.5, -0.25) is passed as (0.5, -0.25, 0, 0).
    m_resultGrid->SetFromColor(Vector4::constructXYZW(out->GetPosX(), out->GetPosY(), 0.0f, 0.0f));
    parameters.SetTriggerParamObject(1, "Grid", m_resultGrid);
}

void CComponentPhotoDetail::ShowGuide()
{
    CGuideGroupParam* group = FindGuideGroup("ComponentAction");
    if (!group)
        return;
    // Both slots share one layout, chosen by the group's style and by whether the page's layout is
    // not on the right.
    const int32_t layout = GetGuideSlotLayout(group->GetSlotStyle(), IsLayoutNotRight() ? 1 : 0);
    group->AddSlot(kMoveCommand, "HGuide_Move", kMoveGesture, layout);
    group->AddSlot(kValidateCommand, "HGuide_Validate", GuideGesture_None, layout);
    PlaceGuideAtAction(group, GetHud());
    SetGuideSideFromLayout(group);
    // Enabled last, once the slots, the place and the side are set.
    group->SetEnabled(true);
}

void CComponentPhotoDetail::HideGuide()
{
    // Must look up the same group name as ShowGuide, or the slots added there would stay.
    if (CGuideGroupParam* group = FindGuideGroup("ComponentAction"))
        group->DisableAndUnbuild();
}
