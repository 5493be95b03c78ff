// Fuzz target: the operations behind the "GuideGroup" and "GuideLayout"
// natives in any order (each an operation byte, whose top bit chooses the
// layout, and a group byte), with names and texts from the bytes (table names,
// "Auto(c,r)" anchors, node names, raw bytes), on two layouts, one with a
// scene context and one without, with pool and adopted groups. Every stored
// hint stays inside the tables, no group passes eight slots nor a layout six
// groups, and everything goes back to the pools at the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/core/KdLog.h"
#include "game/common/controllers/CController.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/common/guide/IGuideSceneContext.h"

namespace {

// Refused input logs a line each time; swallowing them keeps long runs quick and quiet.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

void Check(bool condition)
{
    // Aborts in every build, unlike assert, and a fuzzer reports the abort as a crash with the
    // input that led to it.
    if (!condition)
        std::abort();
}

// A controller whose hint comes from the bytes, in or out of the tables.
class FuzzHint : public CController {
public:
    explicit FuzzHint(int kind) : m_kind(kind) {}
    void Update() override {}
    int GetIndex() const override { return m_kind; }
    void GetGuideSlot(int& command, int& gesture) override
    {
        command = s_command;
        gesture = s_gesture;
    }
    // Static because the factories take no hint values: Run sets the pair just before
    // BuildAndEnable, whichever controller object then answers. A command of -1 means no hint.
    static inline int s_command = -1;
    static inline int s_gesture = -1;

private:
    int m_kind;
};

CController* MakeFocus(int, int)
{
    return new FuzzHint(ControllerKindFocus);
}
CController* MakeInput(int, int)
{
    return new FuzzHint(ControllerKindInput);
}

class FuzzScene : public IGuideSceneContext {
public:
    ControllerContainer* GetControllerContainer() override { return &m_container; }
    Zaviz::PNode* FindUserInterfaceNode(const char* name) override
    {
        // Of the table names "Node" is found and "Missing" is not. The pointer is only a non-null
        // token, the address of an int, and must never be read as a node.
        return name && name[0] == 'N' ? reinterpret_cast<Zaviz::PNode*>(&m_node) : nullptr;
    }
    bool ProjectUserInterfaceNode(Zaviz::PNode*, float& x, float& y) override
    {
        // Both coordinates are written even when the projection is set to fail, so a caller has to
        // go by the result.
        x = 0.25f;
        y = -0.125f;
        return m_projects;
    }
    bool m_projects = true;

private:
    ControllerContainer m_container{1, 1, 1};
    int m_node = 0;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    // Past the end it yields 0, so an operation cut short runs on with zeros instead of reading
    // outside the data.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // A table name when the length byte is odd, else raw bytes (at most 127).
    std::string Text()
    {
        // The low bit picks the form and the rest is an index or a count: 9 gives names[4],
        // "LeftRight", while 8 takes up to four raw bytes.
        const uint8_t length = Byte();
        if (length & 1) {
            static const char* const names[] = {
                "",
                "Validation",
                "Cancel",
                "Rotate",
                "LeftRight",
                "OutLeft",
                "ActionLeft",
                "TopLeft",
                "BottomRight",
                "Floating",
                "Auto(2,1)",
                "Auto(0,0)",
                "Auto(2",
                "Auto(x,1)",
                "Auto(-1,12)",
                "Auto(99999999999,1)",
                "Node",
                "Missing",
                "Validate",
                "HBook_TabPrev",
                "Sensor",
            };
            return names[(length >> 1) % (sizeof(names) / sizeof(names[0]))];
        }
        // Clamped to what is left: a count of 10 with three bytes remaining takes three.
        const size_t count = std::min<size_t>(length >> 1, m_size - std::min(m_at, m_size));
        std::string text(reinterpret_cast<const char*>(m_data + m_at), count);
        // Moves past all the bytes taken, including those cut off below: 'A', 0, 'B' gives "A" but
        // uses up three.
        m_at += count;
        // Texts reach the natives as C strings.
        text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void CheckLayout(const CGuideLayoutParam& layout)
{
    Check(layout.GetGroupCount() <= CGuideLayout::kMaxGroups);
    for (int32_t g = 0; g < layout.GetGroupCount(); ++g) {
        const CGuideGroupParam* group = layout.GetGroupParam(g);
        // Also shows that no group is in both layouts, since it can point back at only one.
        Check(group->GetLayout() == &layout);
        Check(group->GetAnchor() >= 0 && group->GetAnchor() < kGuideAnchorCount);
        Check(group->GetSlotCount() <= CGuideGroup::kMaxSlots);
        for (int32_t s = 0; s < group->GetSlotCount(); ++s) {
            const CGuideSlotParam* slot = group->GetSlotParam(s);
            Check(IsGuideCommand(slot->GetCommand()));
            Check(IsGuideGesture(slot->GetGesture()));
            Check(IsGuideSlotLayout(slot->GetSlotLayout()));
        }
    }
}

void Run(Reader& in)
{
    // The order of these locals matters, as they are destroyed in reverse: the adopted groups go
    // first and can still leave the layouts, and the scene outlives everything that points to it.
    FuzzScene scene;
    CGuideLayoutParam withScene(nullptr);
    CGuideLayoutParam withoutScene(nullptr);
    withScene.SetSceneContext(&scene);
    CGuideLayoutParam* const layouts[2] = {&withScene, &withoutScene};
    CGuideGroupParam adopted[2];
    while (!in.AtEnd()) {
        const uint8_t op = in.Byte();
        CGuideLayoutParam& layout = *layouts[op >> 7];
        // Past the groups there are (6) it is none.
        CGuideGroupParam* group = layout.GetGroupParam(in.Byte() % 7);
        // The remainder is taken of the whole byte, so bit 3 still varies within a case and picks
        // its variant: 6 only builds the cancel hint, 26 (also case 6, bit 3 set) enables the
        // group as well.
        switch (op % 10) {
        case 0: {
            const std::string name = in.Text();
            // Gives -2..6, one step past each end of the accepted -1..5, so the refusals are
            // reached too.
            const int32_t alignment = int32_t(in.Byte() % 9) - 2;
            const int32_t anchor = int32_t(in.Byte() % 11) - 1;
            const uint8_t flags = in.Byte();
            // Bit 0 is the effect kind, bit 1 asks for an adopted group and bit 2 says which: 6
            // hands in adopted[1] with effect kind 0. One that is already in a layout is refused
            // by AddGroup.
            CGuideGroupParam* own = flags & 2 ? &adopted[(flags >> 2) & 1] : nullptr;
            layout.AddGroup(name.c_str(), alignment, anchor, flags & 1, own);
            break;
        }
        case 1: {
            // The texts are read before the group is tested, so the bytes used do not depend on
            // whether it exists. Separate declarators also fix the reading order, which function
            // arguments would not.
            const std::string command = in.Text(), text = in.Text(), gesture = in.Text(),
                              slotLayout = in.Text();
            if (group)
                group->BuildSlot(command.c_str(), text.c_str(), gesture.c_str(), slotLayout.c_str());
            break;
        }
        case 2: {
            // The signed cast makes negative values reachable: 255 becomes -1, no hint, and 200
            // becomes -56.
            FuzzHint::s_command = int8_t(in.Byte());
            FuzzHint::s_gesture = int8_t(in.Byte());
            const std::string focus = in.Text(), input = in.Text(), anchor = in.Text(), alignment = in.Text();
            if (group)
                group->BuildAndEnable(focus.c_str(), input.c_str(), anchor.c_str(), alignment.c_str());
            break;
        }
        case 3: {
            const std::string anchor = in.Text(), alignment = in.Text();
            // Holds for the operations that follow, until the next case 3 sets it again.
            scene.m_projects = op & 8;
            if (group)
                group->SetAnchorParameters(anchor.c_str(), alignment.c_str());
            break;
        }
        case 4: {
            const std::string anchor = in.Text(), alignment = in.Text();
            if (!group)
                break;
            // Without bit 3 the anchor text is not used as a name; its length, odd or even,
            // chooses between unbuilding and merely disabling.
            if (op & 8)
                group->Enable(anchor.c_str(), alignment.c_str());
            else if (anchor.size() & 1)
                group->DisableAndUnbuild();
            else
                group->Disable();
            break;
        }
        case 5: {
            const std::string command = in.Text(), gesture = in.Text(), text = in.Text();
            if (group)
                group->SetSlotTextId(command.c_str(), gesture.c_str(), text.c_str(), op & 8);
            break;
        }
        case 6: {
            const std::string text = in.Text();
            if (group && group->BuildOneCancelSlot(text.c_str()) && (op & 8))
                group->SetEnabled(true);
            break;
        }
        case 7:
            if (op & 8)
                layout.RemoveAllGroups();
            else
                layout.AddDefaultGroup("Back", nullptr);
            break;
        case 8: {
            // Taken from the opposite layout, so a group is never copied onto itself.
            CGuideGroupParam* other = layouts[1 - (op >> 7)]->GetGroupParam(in.Byte() % 7);
            if (group && other) {
                group->CopyFrom(*other);
                // Two layouts of six groups with eight slots each could want 96 slots and the pool
                // has 64, so a copy may run short; it must then hold fewer slots than its source.
                Check(group->IsEqual(*other) || group->GetSlotCount() < other->GetSlotCount());
            }
            if (group)
                (void)group->IsVisible();
            layout.ClearGroupVisibility();
            break;
        }
        default: {
            // The fixed prefix sends arbitrary bytes into the "Auto" parsing, which raw text would
            // seldom reach: "3,4)" becomes a well-formed "Auto(3,4)".
            const std::string anchor = "Auto(" + in.Text();
            if (group)
                group->SetAnchor(anchor.c_str());
            if (group && group->GetSlotCount() > 0)
                group->GetSlotParam(0)->SetSelected(op & 8);
            break;
        }
        }
        // Checked after each operation, on both layouts, so that a broken rule stops the run at
        // the operation that broke it.
        CheckLayout(withScene);
        CheckLayout(withoutScene);
    }
    // Emptied by hand because the destructors run only after the counts below are checked. This
    // also takes back the slots of adopted groups, which are filled only while in a layout.
    withScene.RemoveAllGroups();
    withoutScene.RemoveAllGroups();
    Check(CGuidePools::GetGroupUsedCount() == 0);
    Check(CGuidePools::GetSlotUsedCount() == 0);
}

} // namespace

// The entry, also called by the tests over their seeds.
int GuideDescriptionFuzzOne(const uint8_t* data, size_t size);

int GuideDescriptionFuzzOne(const uint8_t* data, size_t size)
{
    // Inputs above 65536 bytes are skipped, which bounds the time of one run.
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    // Put back at the end, since quiet is a local and must not stay current after the return.
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    ControllerKindTable::SetFactory(ControllerKindFocus, &MakeFocus);
    ControllerKindTable::SetFactory(ControllerKindInput, &MakeInput);
    // Pools that exist already are kept, so their elements must all be back before the call, or
    // the counts at the end of Run abort. Destroy below then takes those pools away as well.
    CGuidePools::Create();
    Reader in(data, size);
    Run(in);
    CGuidePools::Destroy();
    ControllerKindTable::Clear();
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// The entry libFuzzer calls for each input, with C linkage because it is looked up by its
// unmangled name. A build that defines QORV_FUZZ_REPLAY leaves it out and calls
// GuideDescriptionFuzzOne directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return GuideDescriptionFuzzOne(data, size);
}
#endif
