/*
 * Builds and edits groups of button hints: pooled slots plus an anchor, an alignment and a
 * visibility state. The build functions turn script texts into ids and enum values and reach
 * AddSlot, which checks them, takes a slot from CGuidePools and appends it; RemoveAllSlots gives
 * the slots back. The pools can be destroyed while a group still points into them, so slot access
 * first compares the generation noted with the first slot against the pools' current one.
 */
#include "game/common/guide/CGuideGroup.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/context/CContextGuideServices.h"
#include "app/context/CContextGuided.h"
#include "app/context/CScenario.h"
#include "framework/core/KdLog.h"
#include "game/common/controllers/CController.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/common/guide/IGuideSceneContext.h"

namespace {

// Half the virtual screen (1280 by 720) on each axis.
constexpr float kHalfWidth = 640.0f;
constexpr float kHalfHeight = 360.0f;
// The "Auto(c,r)" grid cells on that screen: x = c * 100 - 500 and
// z = 250 - r * 50.
constexpr long kFirstColumn = -1;
// Column 11 gives x = 600; column 12 would give 700, past the half width of 640.
constexpr long kLastColumn = 11;
constexpr long kFirstRow = -2;
// Row 12 gives z = -350; row 13 would give -400, past the half height of 360.
constexpr long kLastRow = 12;

// Reads an integer the way the script texts write it (optional blanks and
// sign, then digits); false when there are no digits or it does not fit.
bool ReadInteger(const char*& at, long& value)
{
    while (*at == ' ' || *at == '\t')
        ++at;
    const char* start = at;
    if (*at == '-' || *at == '+')
        ++at;
    // A sign must be followed directly by a digit, so "- 5" is refused. The cast matters because
    // isdigit is undefined for negative char values.
    if (!std::isdigit(static_cast<unsigned char>(*at)))
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a failure here.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(start, &end, 10);
    if (errno == ERANGE)
        return false;
    at = end;
    while (*at == ' ' || *at == '\t')
        ++at;
    return true;
}

} // namespace

// ---- CGuideGroup ----

void CGuideGroup::Reset()
{
    for (CGuideSlot*& slot : m_slots)
        slot = nullptr;
    m_slotCount = 0;
}

// Slots stay packed from index 0, which the loops up to m_slotCount rely on. A full group returns
// false and leaves the slot with the caller.
bool CGuideGroup::AppendSlot(CGuideSlot* slot)
{
    if (m_slotCount >= kMaxSlots)
        return false;
    m_slots[m_slotCount++] = slot;
    return true;
}

// ---- CGuideGroupParam ----

CGuideGroupParam::CGuideGroupParam()
{
    CGuideGroupParam::Reset();
}

// The slots go back to the pools first, then the layout is told to drop its pointer to this group.
CGuideGroupParam::~CGuideGroupParam()
{
    RemoveAllSlots();
    if (m_layout)
        m_layout->DetachGroup(this);
}

// Gives the slots back before clearing the pointers to them, since clearing first would lose them
// to the pool. The link to the layout is kept.
void CGuideGroupParam::Reset()
{
    RemoveAllSlots();
    CGuideGroup::Reset();
    m_name[0] = '\0';
    m_alignment = GuideAlignment_BottomRight;
    m_anchor = GuideAnchor_BottomRight;
    m_floatingPosition = Vector3::constructSplat(0.0f);
    m_enabled = false;
    m_effectKind = GuideEffect_Slide;
    m_changed = false;
    m_owner = nullptr;
    m_adopted = false;
    m_sceneContext = nullptr;
    m_slotStyle = 0;
    m_side = 1;
    m_visibleNow = false;
    m_visibleBefore = false;
}

// An empty group counts as live whatever the pools' state. Otherwise slots taken in generation 3,
// say, are stale once the pools report generation 4 or are gone, and their pointers must not be
// followed.
bool CGuideGroupParam::AreSlotsLive() const
{
    return m_slotCount == 0 ||
           (CGuidePools::AreCreated() && m_slotGeneration == CGuidePools::GetGeneration());
}

// Stale slots are dropped without GiveSlot, because the pool they came from no longer exists.
void CGuideGroupParam::ForgetStaleSlots()
{
    if (!AreSlotsLive())
        CGuideGroup::Reset();
}

// The owner counts as shown when it is the current guided context, or when the context right above
// it is the scenario and nothing lies above that. The second case alone answers with the previous
// call's state: from false, the first call returns false and the next one true. Each call advances
// that state, so an extra call uses up the delay.
bool CGuideGroupParam::IsVisible()
{
    CContextGuideServices* guide = CContextGuideServices::Get();
    const bool direct = m_owner && !m_owner->IsFinishedWanted() && guide &&
                        guide->GetGuidedContext(ContextRequestKind_Any) == m_owner;
    bool shown = direct;
    if (!shown && m_owner) {
        const CContext* above = m_owner->GetContextAbove();
        const CContext* scenario = CScenario::GetInstance();
        shown = above && !above->GetContextAbove() && above == scenario;
    }
    const bool previous = m_visibleNow;
    m_visibleBefore = previous;
    m_visibleNow = shown;
    return direct == shown ? direct : previous;
}

void CGuideGroupParam::ClearVisibility()
{
    m_visibleNow = false;
    m_visibleBefore = false;
}

CGuideSlotParam* CGuideGroupParam::AddSlot(int32_t command, const char* textId, int32_t gesture,
                                           int32_t slotLayout)
{
    if (!IsGuideCommand(command) || !IsGuideGesture(gesture) || !IsGuideSlotLayout(slotLayout)) {
        KdLog::Printf(
            "CGuideGroupParam::AddSlot: group \"%s\" refuses command %d, gesture %d, slot layout %d", m_name,
            command, gesture, slotLayout);
        return nullptr;
    }
    // Done before the count is tested, so stale slots do not take up room, and so that all slots
    // in a group share one generation.
    ForgetStaleSlots();
    if (m_slotCount >= kMaxSlots) {
        KdLog::Printf("CGuideGroupParam::AddSlot: group \"%s\" already holds %d slots", m_name, kMaxSlots);
        return nullptr;
    }
    CGuideSlotParam* slot = CGuidePools::TakeSlot("CGuideGroupParam::AddSlot");
    if (!slot)
        return nullptr;
    slot->Set(command, textId, gesture, slotLayout);
    // Noted with the first slot only; later slots come from the same generation, as a change would
    // have emptied the group above.
    if (m_slotCount == 0)
        m_slotGeneration = CGuidePools::GetGeneration();
    AppendSlot(slot);
    return slot;
}

// Forgetting stale slots first means the loop hands back only slots that belong to the current
// pools.
void CGuideGroupParam::RemoveAllSlots()
{
    ForgetStaleSlots();
    for (int32_t index = 0; index < m_slotCount; ++index)
        CGuidePools::GiveSlot(static_cast<CGuideSlotParam*>(m_slots[index]));
    CGuideGroup::Reset();
}

// Only disabling raises m_changed; enabling leaves the flag as it was.
void CGuideGroupParam::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_changed = true;
}

// Being const, it cannot forget stale slots and asks for the live count instead. AddSlot accepts
// duplicates, and the first match wins.
CGuideSlotParam* CGuideGroupParam::FindSlot(int32_t command, int32_t gesture) const
{
    const int32_t count = GetLiveSlotCount();
    for (int32_t index = 0; index < count; ++index) {
        CGuideSlotParam* slot = GetSlotParam(index);
        if (slot->GetCommand() == command && slot->GetGesture() == gesture)
            return slot;
    }
    return nullptr;
}

bool CGuideGroupParam::SetSlotLayouts(int32_t slotLayout)
{
    if (!IsGuideSlotLayout(slotLayout)) {
        KdLog::Printf("CGuideGroupParam::SetSlotLayouts: group \"%s\" refuses slot layout %d", m_name,
                      slotLayout);
        return false;
    }
    ForgetStaleSlots();
    for (int32_t index = 0; index < m_slotCount; ++index)
        GetSlotParam(index)->SetSlotLayout(slotLayout);
    return true;
}

// A text with an underscore is taken as a finished id; others get the prefix, so "Ok" becomes
// "HGuide_Ok" and null becomes "HGuide_". The callers here pass an out buffer of kGuideTextSize
// characters.
void CGuideGroupParam::MakeTextId(const char* text, char* out)
{
    if (!text)
        text = "";
    if (std::strchr(text, '_')) {
        CopyGuideText(out, text, "CGuideGroupParam::MakeTextId");
        return;
    }
    // Room for the seven characters of "HGuide_", up to kGuideTextSize characters of text and the
    // closing NUL.
    char made[kGuideTextSize + 8];
    std::snprintf(made, sizeof(made), "HGuide_%.*s", kGuideTextSize, text);
    CopyGuideText(out, made, "CGuideGroupParam::MakeTextId");
}

// Tries the name as a table anchor, then as a floating place. Returns true when the anchor changed
// or a floating position was set, even the same one again. Moving to a table anchor rewrites the
// layouts of the slots present; floating leaves them alone.
bool CGuideGroupParam::SetAnchor(const char* name)
{
    if (!name)
        name = "";
    const int32_t anchor = FindGuideAnchor(name);
    if (anchor >= 0) {
        if (anchor == m_anchor)
            return false;
        m_anchor = anchor;
        SetSlotLayouts(GuideAnchorDefaultSlotLayouts[anchor]);
        return true;
    }
    Vector3 position;
    if (ComputeFloatingPosition(name, position)) {
        m_floatingPosition = position;
        m_anchor = GuideAnchor_Floating;
        return true;
    }
    // A malformed "Auto" leaves the anchor as it is; a node that cannot be
    // placed hangs the group from the table's first anchor instead.
    if (std::strncmp(name, "Auto(", 5) == 0)
        return false;
    KdLog::Printf("CGuideGroupParam::SetAnchor: group \"%s\" falls back to anchor \"%s\" for \"%.64s\"",
                  m_name, GuideAnchorNames[GuideAnchor_BottomRight], name);
    if (m_anchor == GuideAnchor_BottomRight)
        return false;
    m_anchor = GuideAnchor_BottomRight;
    SetSlotLayouts(GuideAnchorDefaultSlotLayouts[GuideAnchor_BottomRight]);
    return true;
}

// Writes out only on success, so a caller's position survives a failure. "Auto(2,3)" gives x =
// -300 and z = 100; text after the closing bracket is ignored.
bool CGuideGroupParam::ComputeFloatingPosition(const char* name, Vector3& out) const
{
    if (!name)
        return false;
    if (std::strncmp(name, "Auto(", 5) == 0) {
        const char* at = name + 5;
        long column = 0;
        long row = 0;
        if (!ReadInteger(at, column) || *at++ != ',' || !ReadInteger(at, row) || *at != ')') {
            KdLog::Printf("CGuideGroupParam::ComputeFloatingPosition: \"%.64s\" is not \"Auto(column,row)\"",
                          name);
            return false;
        }
        // Only the columns and rows that land on the screen (x within 640
        // of the centre, z within 360) are taken.
        if (column < kFirstColumn || column > kLastColumn || row < kFirstRow || row > kLastRow) {
            KdLog::Printf("CGuideGroupParam::ComputeFloatingPosition: \"%.64s\" lies off the screen", name);
            return false;
        }
        // The range test above also keeps these products from overflowing a long.
        const float x = float(column * 100 - 500);
        const float z = float(250 - row * 50);
        out = Vector3::constructXYZ(x, 0.0f, z);
        return true;
    }
    if (!m_sceneContext) {
        KdLog::Printf(
            "CGuideGroupParam::ComputeFloatingPosition: group \"%s\" has no scene to find node \"%.64s\"",
            m_name, name);
        return false;
    }
    Zaviz::PNode* node = m_sceneContext->FindUserInterfaceNode(name);
    float x = 0.0f;
    float y = 0.0f;
    // A node behind the camera's plane would give no usable point.
    if (!node || !m_sceneContext->ProjectUserInterfaceNode(node, x, y) || !std::isfinite(x) ||
        !std::isfinite(y)) {
        KdLog::Printf("CGuideGroupParam::ComputeFloatingPosition: no node \"%.64s\" to place group \"%s\" on",
                      name, m_name);
        return false;
    }
    // Projected coordinates are scaled by the full screen size: an x of 0.5 becomes 640, the edge
    // of the screen.
    out = Vector3::constructXYZ(x * 2.0f * kHalfWidth, 0.0f, y * 2.0f * kHalfHeight);
    return true;
}

bool CGuideGroupParam::AddControllerSlot(CController* controller, const char* text, int32_t slotLayout)
{
    if (!controller)
        return false;
    int32_t command = -1;
    int32_t gesture = GuideGesture_Unknown;
    controller->GetGuideSlot(command, gesture);
    // The controller left the command at -1, so it has no hint to show and no slot is taken.
    if (command == -1)
        return false;
    char textId[kGuideTextSize];
    MakeTextId(text, textId);
    return AddSlot(command, textId, gesture, slotLayout) != nullptr;
}

void CGuideGroupParam::CopyFrom(const CGuideGroupParam& other)
{
    // Copying a group onto itself would otherwise empty it before its slots are read.
    if (&other == this)
        return;
    RemoveAllSlots();
    m_alignment = other.m_alignment;
    m_anchor = other.m_anchor;
    // Kept with the anchor, so that a Floating copy stands where the original does.
    m_floatingPosition = other.m_floatingPosition;
    m_effectKind = other.m_effectKind;
    m_enabled = other.m_enabled;
    const int32_t count = other.GetLiveSlotCount();
    for (int32_t index = 0; index < count; ++index) {
        const CGuideSlotParam* source = other.GetSlotParam(index);
        // When the pool runs out the slot is skipped, so the copy can end up with fewer slots than
        // the source.
        if (CGuideSlotParam* slot = AddSlot(source->GetCommand(), source->GetTextId(), source->GetGesture(),
                                            source->GetSlotLayout()))
            slot->CopyFrom(*source);
    }
}

// Slots are compared position by position, so the same slots in another order make the groups
// differ.
bool CGuideGroupParam::IsEqual(const CGuideGroupParam& other) const
{
    const int32_t count = GetLiveSlotCount();
    if (count != other.GetLiveSlotCount() || m_alignment != other.m_alignment || m_anchor != other.m_anchor ||
        m_effectKind != other.m_effectKind)
        return false;
    for (int32_t index = 0; index < count; ++index)
        if (!GetSlotParam(index)->IsEqual(*other.GetSlotParam(index)))
            return false;
    return true;
}

// ---- behind the natives ----

void CGuideGroupParam::BuildAndEnable(const char* focusText, const char* inputText, const char* anchorName,
                                      const char* alignmentName)
{
    m_alignment = FindGuideAlignment(alignmentName);
    const int32_t slotLayout =
        m_alignment == GuideAlignment_TopLeft ? GuideSlotLayout_ActionLeft : GuideSlotLayout_ActionRight;
    // Must come before the slots are added: a new table anchor resets the layouts of existing
    // slots and would overwrite the one chosen from the alignment.
    SetAnchor(anchorName);
    ControllerContainer* controllers = m_sceneContext ? m_sceneContext->GetControllerContainer() : nullptr;
    if (controllers) {
        AddControllerSlot(controllers->GetController(ControllerKindFocus), focusText, slotLayout);
        AddControllerSlot(controllers->GetController(ControllerKindInput), inputText, slotLayout);
    } else {
        KdLog::Printf(
            "CGuideGroupParam::BuildAndEnable: group \"%s\" has no scene controllers to ask for hints",
            m_name);
    }
    // Reached without controllers too, so the group is enabled even if no slot was added.
    SetEnabled(true);
}

bool CGuideGroupParam::BuildSlot(const char* commandName, const char* text, const char* gestureName,
                                 const char* slotLayoutName)
{
    char textId[kGuideTextSize];
    MakeTextId(text, textId);
    return AddSlot(FindGuideCommand(commandName), textId, FindGuideGesture(gestureName),
                   FindGuideSlotLayout(slotLayoutName)) != nullptr;
}

// Appends to whatever the group already holds; earlier slots are not removed.
bool CGuideGroupParam::BuildOneCancelSlot(const char* text)
{
    char textId[kGuideTextSize];
    MakeTextId(text, textId);
    return AddSlot(kGuideCancelCommand, textId, GuideGesture_None, GuideSlotLayout_NormalLeft) != nullptr;
}

void CGuideGroupParam::Enable(const char* anchorName, const char* alignmentName)
{
    m_alignment = FindGuideAlignment(alignmentName);
    // Slots built earlier take the new anchor's default layout here if the table anchor changes.
    SetAnchor(anchorName);
    SetEnabled(true);
}

// Anchor and alignment are kept, and m_changed is left raised by the disabling.
void CGuideGroupParam::DisableAndUnbuild()
{
    SetEnabled(false);
    RemoveAllSlots();
}

// Unlike Enable, this leaves the enabled state untouched.
void CGuideGroupParam::SetAnchorParameters(const char* anchorName, const char* alignmentName)
{
    const int32_t alignment = FindGuideAlignment(alignmentName);
    SetAnchor(anchorName);
    m_alignment = alignment;
}

void CGuideGroupParam::SetSlotTextId(const char* commandName, const char* gestureName, const char* text,
                                     bool raw)
{
    CGuideSlotParam* slot = FindSlot(FindGuideCommand(commandName), FindGuideGesture(gestureName));
    if (!slot)
        return;
    // A raw text is stored without the "HGuide_" prefix, even when it has no underscore.
    if (raw) {
        slot->SetTextId(text);
        return;
    }
    char textId[kGuideTextSize];
    MakeTextId(text, textId);
    slot->SetTextId(textId);
}

void CGuideGroupParam::SetName(const char* name)
{
    CopyGuideText(m_name, name, "CGuideGroupParam::SetName");
}
