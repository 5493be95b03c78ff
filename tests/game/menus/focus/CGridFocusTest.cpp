// Grid focus driven by scripted user commands and a fixed frame step: where
// Start lands, moves, wrap and the event beyond the range, scrolling windows,
// validation and cancel taken once, the hold-and-repeat of a held
// direction, the countdown event, deactivated elements, the guide hint, the
// colours, arrows and selector read from the scene's templates, and what
// Unprepare gives back.
#include "game/menus/focus/CGridFocus.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridContainer.h"
#include "game/common/guide/GuideTables.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/game/FrameStep.h"
#include "tests/support/game/TemplateScene.h"

namespace {

using qorvtest::TemplateValue;

// User commands set by the test, frame by frame: a direction pressed is
// pressed for one frame and held until released.
class ScriptedCommands : public KdUserCommandManagerQORV {
public:
    // The flag argument is ignored. The answer comes from a set that stays filled until EndFrame,
    // so a press reads the same however often one update asks for it.
    bool IsControlDirectionPressed(int32_t direction, bool) override { return pressed.count(direction) != 0; }
    bool IsControlDirectionDown(int32_t direction, bool) override { return held.count(direction) != 0; }
    bool IsValidationPressed() override { return validation; }
    bool IsCancelPressed() override { return cancel; }

    // Fills both sets, as a real key does on its first frame. EndFrame then empties the pressed
    // set while the held one lasts until Release, so a test that skips Release goes on feeding the
    // hold-and-repeat in later frames.
    void Press(int32_t direction)
    {
        pressed.insert(direction);
        held.insert(direction);
    }
    // Takes back the held state and leaves a pending press alone: Press followed by Release with
    // no frame between still reaches the next update as a press.
    void Release(int32_t direction) { held.erase(direction); }
    // What lasts one frame only.
    void EndFrame()
    {
        // The held set is left out on purpose, since a direction must stay down across frames for
        // the repeat to be tested.
        pressed.clear();
        validation = false;
        cancel = false;
    }

    std::set<int32_t> pressed;
    std::set<int32_t> held;
    bool validation = false;
    bool cancel = false;
};

// A text control that keeps what the cell gives it.
class RecordingTextControl : public CGridCellTextControl {
public:
    // The value is assigned straight to a std::string, so it must not be null.
    void SetText(const char* value) override { text = value; }
    void SetColor(const uint8_t rgba[4]) override
    {
        for (int i = 0; i < 4; ++i)
            color[i] = rgba[i];
    }
    void GetColor(uint8_t rgba[4]) const override
    {
        for (int i = 0; i < 4; ++i)
            rgba[i] = color[i];
    }
    std::string text;
    // Starts as opaque white. The colour test relies on this when it looks at a channel before,
    // during and after the highlight.
    uint8_t color[4] = {255, 255, 255, 255};
};

// One call of OnFocusEvent, copied whole. The id is a std::string of its own, so it still names
// the element of that moment after the focus has moved on. The vector is the event's argument,
// such as the refused step of a move beyond the range.
struct Event {
    int32_t code;
    CVectorInt2 vector;
    std::string id;
    int frame;
};

// The owner: records events (with the focused id and the frame) and sounds.
class RecordingFocus : public CGridFocus, public CGridFocusController {
public:
    // This object is both the focus and its controller, because the tests pass it to its own
    // Prepare; the check confirms that the event came from that same focus. The focused id is read
    // during the call, before later events can change it.
    void OnFocusEvent(CGridFocus* focus, int32_t event, const CVectorInt2& vector) override
    {
        EXPECT_EQ(focus, this);
        events.push_back({event, vector, GetFocusedElementId(), frame ? *frame : 0});
    }
    bool AcceptsInput() override { return accepts; }

    // Gives the codes in order of arrival, so comparing the whole list also fails on an event that
    // is extra or out of order. Count is for tests where other events may come in between.
    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> codes;
        for (const Event& event : events)
            codes.push_back(event.code);
        return codes;
    }
    int Count(int32_t code) const
    {
        int count = 0;
        for (const Event& event : events)
            count += event.code == code ? 1 : 0;
        return count;
    }

    bool accepts = true;
    // Points at the fixture's frame counter, not at a copy, so an event gets the number of the
    // frame being updated. Null gives frame 0.
    const int* frame = nullptr;
    std::vector<Event> events;
    std::vector<int32_t> sounds;

protected:
    // Keeps the slot numbers in order instead of calling the base class, so a test can compare the
    // exact list of sounds.
    void PlaySound(int32_t slot) override { sounds.push_back(slot); }
};

// Owns the pools, the scene, one grid at a time and the focus under test. A test makes a grid,
// prepares and starts the focus, then sets commands and calls Frame; nothing moves between those
// calls. Tests that go through several grids must take the previous one down themselves before
// calling MakeGrid again.
class GridFocusTest : public ::testing::Test {
protected:
    GridFocusTest() : m_clock(10.0f)
    {
        // The members already exist when this body runs, so the focus is constructed before the
        // pools. The pools have to be there before a test takes a grid or allocates elements.
        CGridPools::CreateGridPools();
        CreateFocusElementPools();
        m_focus.frame = &m_frame;
    }
    ~GridFocusTest() override
    {
        // The order matters: Unprepare writes the elements' active state back to the cells, so the
        // cells must still exist. The elements go next, then the cells and their grid, and the
        // pools last, once nothing taken from them is out.
        m_focus.Stop();
        m_focus.Unprepare();
        m_focus.FreeElements();
        if (m_grid) {
            m_grid->FreeCells();
            m_grid->ClearCells();
            CGridPools::GiveGrid(m_grid);
        }
        DestroyFocusElementPools();
        CGridPools::DestroyGridPools();
    }

    // A grid of text cells 10 units apart, each named "c<x><y>" with a
    // recording control; the cells listed inactive hold "Active=0".
    CGrid* MakeGrid(int32_t columns, int32_t rows, const std::vector<CVectorInt2>& inactive = {})
    {
        // Goes into the node names: cell (0,0) gets node "c00_1" in the first grid and "c00_2" in
        // the second, while its Id stays "c00" in both.
        ++m_gridCount;
        m_grid = CGridPools::TakeGrid();
        // EXPECT is used here because the ASSERT macros return without a value and so do not
        // compile in a function that returns a pointer.
        EXPECT_NE(m_grid, nullptr);
        m_grid->SetName("Menu");
        EXPECT_TRUE(m_grid->SetSize(CVectorInt2(columns, rows)));
        // Sized before the loop because the cells get pointers into this vector, and a later
        // growth would move the controls away from under them. For the same reason a larger grid
        // may be made only after the old one is gone.
        m_controls.resize(size_t(columns * rows));
        for (int32_t x = 0; x < columns; ++x) {
            for (int32_t y = 0; y < rows; ++y) {
                CGridCell* cell = CGridPools::CreateCell(CGridCell::kKindText);
                const std::string name = "c" + std::to_string(x) + std::to_string(y);
                // Node names are unique in the scene; grids made one after another get new ones.
                cell->SetNode(m_scene.AddNode((name + "_" + std::to_string(m_gridCount)).c_str()));
                cell->SetWorldPosition(Vector3::constructXYZ(10.0f * float(x), 10.0f * float(y), 0.0f));
                // Controls are stored column by column: index x * rows + y. In a grid of 1 by 3
                // the cell (0,2) has control 2, and in a grid of 3 by 1 control 2 belongs to
                // (2,0).
                static_cast<CGridCellText*>(cell)->SetTextControl(&m_controls[size_t(x * rows + y)]);
                // Elements built from the cells take their id from this property, which is why the
                // tests expect texts such as "c20" for the element in column 2, row 0.
                cell->SetNamedProperty("Id", name.c_str());
                for (const CVectorInt2& off : inactive)
                    if (off == CVectorInt2(x, y))
                        cell->SetNamedProperty("Active", "0");
                m_grid->SetCell(x, y, cell);
            }
        }
        return m_grid;
    }

    // Prepared from the grid's cells and started at the cell.
    void PrepareAndStart(const CVectorInt2& start, bool wrap = true)
    {
        // A table of 8 by 8 is larger than the grids used with this helper, so nothing is cut off.
        // The first flag passed to Prepare asks for elements built from the cells; tests that add
        // their own elements pass false there.
        m_focus.AllocateElements(CVectorInt2(8, 8));
        // A failed ASSERT leaves this helper before Start but not the calling test, which runs on
        // with a focus that was not started.
        ASSERT_TRUE(m_focus.Prepare(m_grid, CVectorInt2(-1, -1), &m_focus, true, m_scene.GetResource(), false,
                                    false, wrap));
        m_focus.Start(start);
    }

    // One frame: the clock moves on, the focus updates, one-frame commands end.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // Counted before the update, so the first update is frame 1 and its events carry that
            // number. EndFrame comes last, so a press set before Frame(12) is seen by the first of
            // the twelve updates and not by the other eleven.
            ++m_frame;
            m_clock.Advance();
            m_focus.Update();
            m_commands.EndFrame();
        }
    }

    CVectorInt2 Current() const { return m_focus.GetCurrent(); }

    RecordingLog m_log;
    qorvtest::FrameStep m_clock;
    ScriptedCommands m_commands;
    qorvtest::TemplateScene m_scene{"GridFocus"};
    CGrid* m_grid = nullptr;
    std::vector<RecordingTextControl> m_controls;
    RecordingFocus m_focus;
    // Keeps counting through a whole test and is not reset between cases, so tests compare
    // differences between frame numbers, or start from 0.
    int m_frame = 0;
    int m_gridCount = 0;
};

// With (1,1) inactive its four neighbours are all one step away, and (1,0) wins for having the
// smallest y. Take that one out too and (0,1), (2,1) and (1,2) are left: row 1 comes before row 2,
// then column 0 before column 2.
TEST_F(GridFocusTest, StartLandsOnTheNearestActiveElementPreferringTheUpperRowThenTheLeft)
{
    struct Case {
        const char* label;
        CVectorInt2 size;
        std::vector<CVectorInt2> inactive;
        CVectorInt2 start;
        CVectorInt2 expected;
    } cases[] = {
        {"active start cell", {3, 3}, {}, {1, 1}, {1, 1}},
        {"tie of four: upper row", {3, 3}, {{1, 1}}, {1, 1}, {1, 0}},
        {"tie of three: left", {3, 3}, {{1, 1}, {1, 0}}, {1, 1}, {0, 1}},
        {"outside the table", {3, 3}, {}, {-1, -1}, {0, 0}},
        // The only active element lies farther than the table has cells.
        {"far end of a short list", {3, 1}, {{0, 0}, {1, 0}}, {-1, -1}, {2, 0}},
        {"nothing active", {2, 1}, {{0, 0}, {1, 0}}, {0, 0}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The first case has no grid to take down. For the others the focus must let go of the
        // cells before they are freed, the same order as in the fixture's destructor.
        if (m_grid) {
            m_focus.Stop();
            m_focus.Unprepare();
            m_grid->FreeCells();
            m_grid->ClearCells();
            CGridPools::GiveGrid(m_grid);
        }
        MakeGrid(c.size.x, c.size.y, c.inactive);
        // Drops what the last case left behind, including events from its Stop, so the list
        // compared below starts with this Prepare.
        m_focus.events.clear();
        PrepareAndStart(c.start);
        EXPECT_EQ(Current(), c.expected);
        EXPECT_EQ(m_focus.IsNavigating(), c.expected != CVectorInt2(-1, -1));
        // Prepared, then entered when something was found.
        std::vector<int32_t> codes = {kGridFocusEventPrepared};
        if (c.expected != CVectorInt2(-1, -1))
            codes.push_back(kGridFocusEventEntered);
        EXPECT_EQ(m_focus.Codes(), codes);
    }
}

// Three columns, with the focus walked to the last one. One more step right gives column 3,
// outside 0 to 2: with wrap it lands on column 0, without wrap the focus stays on 2 and the owner
// gets the event. A step of 2 would give column 4, and the event then carries (2,0).
TEST_F(GridFocusTest, MovesWrapOrReportTheMoveThatLeftTheRange)
{
    struct Case {
        const char* label;
        bool wrap;
        int32_t step;
        CVectorInt2 expected;
        int beyond;
    } cases[] = {
        {"wrap on", true, 1, {0, 0}, 0},
        {"wrap off", false, 1, {2, 0}, 1},
        {"wrap off, step 2", false, 2, {2, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (m_grid) {
            m_focus.Stop();
            m_focus.Unprepare();
            m_grid->FreeCells();
            m_grid->ClearCells();
            CGridPools::GiveGrid(m_grid);
        }
        MakeGrid(3, 1);
        PrepareAndStart(CVectorInt2(0, 0), c.wrap);
        EXPECT_EQ(m_focus.IsWrapping(), c.wrap);
        // Two separate presses with a frame of no input between them take the focus from column 0
        // to 1 to 2. Releasing in between keeps the hold-and-repeat out of the count.
        m_commands.Press(CGridFocus::kRight);
        Frame();
        m_commands.Release(CGridFocus::kRight);
        Frame();
        m_commands.Press(CGridFocus::kRight);
        Frame();
        m_commands.Release(CGridFocus::kRight);
        ASSERT_EQ(Current(), CVectorInt2(2, 0));
        // Set after the walk, so the case's step applies to the last press alone.
        m_focus.SetStep(c.step, 1);
        m_focus.events.clear();
        m_commands.Press(CGridFocus::kRight);
        Frame();
        m_commands.Release(CGridFocus::kRight);
        EXPECT_EQ(Current(), c.expected);
        ASSERT_EQ(m_focus.Count(kGridFocusEventBeyondRange), c.beyond);
        if (c.beyond) {
            // The vector is the step that was asked for, not the distance that was possible, and
            // the id shows that the last element kept the focus.
            EXPECT_EQ(m_focus.events.back().vector, CVectorInt2(c.step, 0));
            EXPECT_EQ(m_focus.events.back().id, "c20");
        } else {
            // Left (event 2) on the last element, entered (event 1) on the first.
            EXPECT_EQ(m_focus.Codes(), (std::vector<int32_t>{kGridFocusEventExited, kGridFocusEventEntered}));
        }
    }
}

// One press right meets columns 1 and 2, both inactive, and goes on to 3. Entering the first
// element through Start is silent, so the single change sound belongs to the move.
TEST_F(GridFocusTest, AMoveSkipsInactiveElementsAndPlaysTheChangeSoundAfterTheFirstEntry)
{
    MakeGrid(4, 1, {{1, 0}, {2, 0}});
    PrepareAndStart(CVectorInt2(0, 0), false);
    EXPECT_TRUE(m_focus.sounds.empty());
    m_commands.Press(CGridFocus::kRight);
    Frame();
    EXPECT_EQ(Current(), CVectorInt2(3, 0));
    EXPECT_EQ(m_focus.sounds, std::vector<int32_t>{CGridFocus::kSoundChange});
}

// The window shows three of five elements. Moving from element 2 to 3 has to shift the origin by
// one, and the focus stays on 2 until that slide has ended. Down stays held through the first two
// scrolls, about 250 ms, which is less than the 500 ms hold, so no repeat mixes in.
TEST_F(GridFocusTest, AWindowThatScrollsNeverWrapsAndSlidesToTheNextElement)
{
    // Three cells in a column show five elements that the owner adds.
    MakeGrid(1, 3);
    m_focus.AllocateElements(CVectorInt2(1, 8));
    for (int32_t y = 0; y < 5; ++y)
        m_focus.AddTextElement(CVectorInt2(0, y), ("e" + std::to_string(y)).c_str(),
                               ("line " + std::to_string(y)).c_str(), true, false, 0);
    ASSERT_TRUE(m_focus.Prepare(m_grid, CVectorInt2(0, 0), &m_focus, false, m_scene.GetResource(), false,
                                false, true));
    // Wrap was asked for in the last argument of Prepare, but a window smaller than its elements
    // turns it off.
    EXPECT_FALSE(m_focus.IsWrapping());
    EXPECT_TRUE(m_focus.ScrollsY());
    EXPECT_EQ(m_controls[2].text, "line 2");
    m_focus.Start(CVectorInt2(0, 2));
    m_commands.Press(CGridFocus::kDown);
    Frame();
    EXPECT_TRUE(m_focus.IsScrolling());
    EXPECT_EQ(Current(), CVectorInt2(0, 2));
    // 100 ms at 10 ms a frame, then the frame that ends the scroll.
    Frame(11);
    EXPECT_TRUE(m_focus.IsNavigating());
    EXPECT_EQ(Current(), CVectorInt2(0, 3));
    // The origin has moved from 0 to 1, so the cells 0, 1 and 2 now show the elements 1, 2 and 3,
    // and the focused element sits in the bottom cell.
    EXPECT_EQ(m_focus.GetOrigin(), CVectorInt2(0, 1));
    EXPECT_EQ(m_controls[0].text, "line 1");
    EXPECT_EQ(m_controls[2].text, "line 3");
    EXPECT_STREQ(m_focus.GetFocusedElementId(), "e3");
    // No element below the last: the move goes beyond the range.
    m_focus.events.clear();
    m_commands.Press(CGridFocus::kDown);
    Frame();
    m_commands.Release(CGridFocus::kDown);
    // This press arrives while the window is still sliding to element 4. It must be dropped and
    // not kept for later: the count at the end allows one event beyond the range, and that one
    // belongs to the last press.
    m_commands.Press(CGridFocus::kDown);
    Frame(12);
    m_commands.Release(CGridFocus::kDown);
    EXPECT_EQ(Current(), CVectorInt2(0, 4));
    m_commands.Press(CGridFocus::kDown);
    Frame();
    EXPECT_EQ(m_focus.Count(kGridFocusEventBeyondRange), 1);
}

// The first command accepted on an element shuts out both commands until another element is
// entered. Here a second validation and a cancel follow the first validation, and neither gives an
// event or a sound.
TEST_F(GridFocusTest, ValidationAndCancelAreAcceptedOnceUntilTheNextEntry)
{
    MakeGrid(2, 1);
    PrepareAndStart(CVectorInt2(0, 0));
    // Without validation enabled neither is read.
    m_commands.validation = true;
    Frame();
    EXPECT_EQ(m_focus.Count(kGridFocusEventValidated), 0);

    m_focus.SetValidationEnabled(true);
    m_commands.validation = true;
    Frame();
    m_commands.validation = true;
    Frame();
    m_commands.cancel = true;
    Frame();
    EXPECT_EQ(m_focus.Count(kGridFocusEventValidated), 1);
    EXPECT_EQ(m_focus.Count(kGridFocusEventCancelled), 0);
    EXPECT_EQ(m_focus.GetAcceptedCommand(), CGridFocus::kAcceptedValidation);
    EXPECT_EQ(m_focus.sounds, std::vector<int32_t>{CGridFocus::kSoundValidate});

    // A new entry takes them again; a cancel first shuts out validation.
    m_commands.Press(CGridFocus::kRight);
    Frame();
    m_commands.Release(CGridFocus::kRight);
    m_commands.cancel = true;
    Frame();
    m_commands.validation = true;
    Frame();
    EXPECT_EQ(m_focus.Count(kGridFocusEventCancelled), 1);
    EXPECT_EQ(m_focus.Count(kGridFocusEventValidated), 1);
    // The last event is the cancel, reported on the element just entered. The validation sent
    // after it left no trace.
    EXPECT_EQ(m_focus.events.back().id, "c10");
}

// At 10 ms a frame the 500 ms hold is 50 frames and the 100 ms repeat is 10. Wrap is off and the
// column has eight rows, so no move in this test comes near an end.
TEST_F(GridFocusTest, AHeldDirectionRepeatsAfterTheHoldDelayAndANewDirectionRestartsIt)
{
    MakeGrid(1, 8);
    m_focus.AllocateElements(CVectorInt2(8, 8));
    ASSERT_TRUE(m_focus.Prepare(m_grid, CVectorInt2(-1, -1), &m_focus, true, m_scene.GetResource(), false,
                                false, false));
    m_focus.Start(CVectorInt2(0, 0));
    std::vector<int> moves;
    // Notes the number of each frame in which the focus changed, which lets the checks below
    // measure the time between moves in frames.
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            const CVectorInt2 before = Current();
            Frame();
            if (Current() != before)
                moves.push_back(m_frame);
        }
    };
    // With nothing held no repeat builds up.
    run(100);
    EXPECT_TRUE(moves.empty());
    // Frame raises the counter before it updates, so the next update has this number.
    const int pressed = m_frame + 1;
    m_commands.Press(CGridFocus::kDown);
    // Covers the frames 0 to 74 after the press. With the first move at 0 and the repeats 10
    // apart, exactly three moves fit if the second one comes at 55 or later: for example 0, 60 and
    // 70, with the next at 80 outside the run.
    run(75);
    // At once, then after the 500 ms hold (and one repeat period) every 100 ms.
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0], pressed);
    EXPECT_GE(moves[1] - pressed, 50);
    EXPECT_LE(moves[1] - pressed, 62);
    EXPECT_EQ(moves[2] - moves[1], 10);

    // Turning to up: the delay starts again.
    moves.clear();
    m_commands.Release(CGridFocus::kDown);
    // Put into the held set directly, without a press. A press would move the focus at once, and
    // then the restarted delay could not be seen.
    m_commands.held.insert(CGridFocus::kUp);
    const int turned = m_frame + 1;
    // 450 ms, still short of the hold delay. The 20 frames that follow reach 650 ms, enough for
    // one repeat and too short for two.
    run(45);
    EXPECT_TRUE(moves.empty());
    run(20);
    ASSERT_FALSE(moves.empty());
    EXPECT_GE(moves[0] - turned, 50);
    // Down to 3, then one step back up.
    EXPECT_EQ(Current(), CVectorInt2(0, 2));
}

// Start comes before frame 1, so 1300 ms are reached in frame 130 and not yet in 129. The 300
// further frames show that the event does not repeat on the same element; moving to the next one
// starts a new count.
TEST_F(GridFocusTest, TheCountdownEventComesOnce1300MsAfterEachEntry)
{
    MakeGrid(2, 1);
    PrepareAndStart(CVectorInt2(0, 0));
    Frame(129);
    EXPECT_EQ(m_focus.Count(kGridFocusEventCountdown), 0);
    Frame();
    ASSERT_EQ(m_focus.Count(kGridFocusEventCountdown), 1);
    EXPECT_EQ(m_focus.events.back().frame, 130);
    Frame(300);
    EXPECT_EQ(m_focus.Count(kGridFocusEventCountdown), 1);
    m_commands.Press(CGridFocus::kRight);
    Frame();
    m_commands.Release(CGridFocus::kRight);
    Frame(130);
    EXPECT_EQ(m_focus.Count(kGridFocusEventCountdown), 2);
    EXPECT_EQ(m_focus.events.back().id, "c10");
}

// From column 1 the columns 0 and 2 are equally near, and the left one wins as it does in Start.
// The events are cleared after the element is switched off, so the two that follow come from the
// update and not from SetElementActive.
TEST_F(GridFocusTest, ADeactivatedFocusMovesToTheNearestActiveAndNoneLeftEndsNavigation)
{
    MakeGrid(3, 1);
    PrepareAndStart(CVectorInt2(1, 0));
    m_focus.SetElementActive(CVectorInt2(1, 0), false);
    m_focus.events.clear();
    Frame();
    EXPECT_EQ(Current(), CVectorInt2(0, 0));
    EXPECT_EQ(m_focus.Codes(), (std::vector<int32_t>{kGridFocusEventExited, kGridFocusEventEntered}));

    m_focus.SetElementActive(CVectorInt2(0, 0), false);
    m_focus.SetElementActive(CVectorInt2(2, 0), false);
    m_focus.events.clear();
    Frame();
    // An exit with no entry after it: column 1 was switched off before, so no active element is
    // left to go to.
    EXPECT_EQ(m_focus.Codes(), std::vector<int32_t>{kGridFocusEventExited});
    EXPECT_EQ(Current(), CVectorInt2(-1, -1));
    EXPECT_TRUE(m_focus.IsIdle());
}

// The focus goes straight from row 0 to row 3 in one update, with no direction pressed and no stop
// on the rows between.
TEST_F(GridFocusTest, AWantedElementIsFocusedOnTheNextFrame)
{
    MakeGrid(1, 4);
    PrepareAndStart(CVectorInt2(0, 0));
    m_focus.SetWantedElement(CVectorInt2(0, 3));
    Frame();
    EXPECT_EQ(Current(), CVectorInt2(0, 3));
    EXPECT_STREQ(m_focus.GetFocusedElementId(), "c03");
}

// The hint depends on the smallest box around the active elements. (0,0) and (0,2) give a box one
// column wide, so up and down, whatever lies between them. (0,0) and (1,1) give a box of two by
// two, so all four directions. One element or none needs no hint.
TEST_F(GridFocusTest, TheGuideHintFollowsTheBoundsOfTheActiveElements)
{
    struct Case {
        const char* label;
        std::vector<CVectorInt2> active;
        int32_t command;
        int32_t gesture;
    } cases[] = {
        {"one", {{1, 1}}, -1, GuideGesture_Unknown},
        {"none", {}, -1, GuideGesture_Unknown},
        {"column 0", {{0, 0}, {0, 2}}, FindGuideCommand("SelectionControl"), FindGuideGesture("UpDown")},
        {"column 2", {{2, 1}, {2, 2}}, FindGuideCommand("SelectionControl"), FindGuideGesture("UpDown")},
        {"row 2", {{0, 2}, {2, 2}}, FindGuideCommand("SelectionControl"), FindGuideGesture("LeftRight")},
        {"row 0", {{0, 0}, {1, 0}}, FindGuideCommand("SelectionControl"), FindGuideGesture("LeftRight")},
        {"diagonal",
         {{0, 0}, {1, 1}},
         FindGuideCommand("SelectionControl"),
         FindGuideGesture("LeftRightUpDown")},
    };
    // The guide's own numbers for these names.
    EXPECT_EQ(FindGuideCommand("SelectionControl"), 28);
    EXPECT_EQ(FindGuideGesture("LeftRight"), 4);
    EXPECT_EQ(FindGuideGesture("UpDown"), 5);
    EXPECT_EQ(FindGuideGesture("LeftRightUpDown"), 10);
    MakeGrid(3, 3);
    PrepareAndStart(CVectorInt2(0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Switches off all nine elements first, so the box holds nothing from the case before. No
        // frame runs in this loop, so the focus does not react to the changes.
        for (int32_t x = 0; x < 3; ++x)
            for (int32_t y = 0; y < 3; ++y)
                m_focus.SetElementActive(CVectorInt2(x, y), false);
        for (const CVectorInt2& cell : c.active)
            m_focus.SetElementActive(cell, true);
        // Starts from 0, which is none of the commands expected here, so the call has to write the
        // value even when there is no hint.
        int32_t command = 0;
        int32_t gesture = 0;
        m_focus.GetGuideSlot(command, gesture);
        EXPECT_EQ(command, c.command);
        EXPECT_EQ(gesture, c.gesture);
    }
}

TEST_F(GridFocusTest, ColoursArrowsAndSelectorComeFromTheScenesTemplates)
{
    MakeGrid(3, 1);
    Zaviz::PNode* left = m_scene.AddNode("ArrowLeft");
    Zaviz::PNode* right = m_scene.AddNode("ArrowRight");
    Zaviz::PNode* other = m_scene.AddNode("ArrowOther");
    Zaviz::PNode* selector = m_scene.AddNode("Selector");
    auto color = [](const char* name, float r, float g, float b) {
        return TemplateValue::V(name, r, g, b, 1.0f);
    };
    m_scene.AddTemplate("LDGrid", "Menu",
                        {TemplateValue::T("GridName", "Menu"), color("Highlight", 1.0f, 0.5f, 0.0f),
                         color("Active", 0.0f, 1.0f, 0.0f), color("Inactive", 0.2f, 0.2f, 0.2f)});
    m_scene.AddTemplate("LDGridFocusArrow", "ArrowLeft",
                        {TemplateValue::T("GridName", "Menu"), TemplateValue::T("Direction", "Left")});
    m_scene.AddTemplate("LDGridFocusArrow", "ArrowRight",
                        {TemplateValue::T("GridName", "Menu"), TemplateValue::T("Direction", "Right")});
    // Belongs to another grid and points up, a direction this grid has no arrow for. If the grid
    // name were not compared, this node would turn up as the up arrow.
    m_scene.AddTemplate("LDGridFocusArrow", "ArrowOther",
                        {TemplateValue::T("GridName", "Other"), TemplateValue::T("Direction", "Up")});
    m_scene.AddTemplate("LDGridFocusSelector", "Selector", {TemplateValue::T("GridName", "Menu")});
    // The cells lie at depth 0. With the selector at 7, copying a cell's whole position would show
    // up as a lost depth.
    Matrix4 placed = selector->getLocalTransform();
    placed.setTranslation(Vector3::constructXYZ(0.0f, 0.0f, 7.0f));
    selector->setLocalTransform(placed);

    PrepareAndStart(CVectorInt2(0, 0), false);
    EXPECT_NEAR(m_focus.GetHighlightColor().y, 0.5f, 1e-6f);
    EXPECT_EQ(m_focus.GetArrow(CGridFocus::kArrowLeft), left);
    EXPECT_EQ(m_focus.GetArrow(CGridFocus::kArrowRight), right);
    EXPECT_EQ(m_focus.GetArrow(CGridFocus::kArrowUp), nullptr);
    EXPECT_TRUE(other->isEnabled());
    // On the first element without wrap only the right arrow shows.
    EXPECT_FALSE(left->isEnabled());
    EXPECT_TRUE(right->isEnabled());
    // The focused text cell takes the highlight colour.
    Frame();
    EXPECT_EQ(m_controls[0].color[0], 255);
    // 0.5 of 255 is 127.5, so both ways of rounding are accepted.
    EXPECT_NEAR(m_controls[0].color[1], 127.5, 1.0);
    // The selector sits on the focused cell, at its own depth.
    EXPECT_EQ(m_focus.GetSelector(), selector);
    EXPECT_TRUE(selector->isEnabled());
    m_commands.Press(CGridFocus::kRight);
    Frame();
    EXPECT_NEAR(selector->getLocalTransform().getTranslation().x, 10.0f, 1e-4f);
    EXPECT_NEAR(selector->getLocalTransform().getTranslation().z, 7.0f, 1e-4f);
    EXPECT_TRUE(left->isEnabled());
    // The cell left behind gets its own colour back.
    EXPECT_EQ(m_controls[0].color[1], 255);
    // Elements made inactive take the grid's inactive colour.
    m_focus.SetElementActive(CVectorInt2(2, 0), false);
    // Red tells the two states apart: 0.2 for inactive and 0 for active in the grid's template.
    EXPECT_NEAR(m_focus.GetElement(CVectorInt2(2, 0))->GetProperty(CGridFocusElement::kPropertyColor).x, 0.2f,
                1e-6f);
    m_focus.Stop();
    EXPECT_FALSE(selector->isEnabled());
}

// No scene is given to Prepare, so no template supplies colours. The highlight is then opaque
// white, four components of 1 that add up to 4, and an element keeps its cell's own colour whether
// it is active or not.
TEST_F(GridFocusTest, AScriptGridTakesDefaultColours)
{
    MakeGrid(2, 1);
    m_controls[1].color[0] = 10;
    m_grid->GetCell(1, 0)->SetColor(Vector4::constructXYZW(10.0f / 255.0f, 1.0f, 1.0f, 1.0f));
    m_focus.AllocateElements(CVectorInt2(2, 1));
    ASSERT_TRUE(m_focus.Prepare(m_grid, CVectorInt2(0, 0), &m_focus, false, nullptr, false, false, true));
    const Vector4 highlight = m_focus.GetHighlightColor();
    EXPECT_EQ(highlight.x + highlight.y + highlight.z + highlight.w, 4.0f);
    CGridFocusElement* element = m_focus.AddTextElement(CVectorInt2(1, 0), "b", "B", false, true, 2);
    ASSERT_NE(element, nullptr);
    EXPECT_NEAR(element->GetProperty(CGridFocusElement::kPropertyColor).x, 10.0f / 255.0f, 1e-4f);
    EXPECT_EQ(element->GetPropertyInt(CGridFocusElement::kPropertyBold), 1);
    EXPECT_EQ(element->GetPropertyInt(CGridFocusElement::kPropertySizeOffset), 2);
    m_focus.SetElementActive(CVectorInt2(1, 0), true);
    EXPECT_NEAR(element->GetProperty(CGridFocusElement::kPropertyColor).x, 10.0f / 255.0f, 1e-4f);
}

TEST_F(GridFocusTest, CellsPastTheElementsWaitOutsideTheWindowAtAlphaZero)
{
    MakeGrid(1, 6);
    // The table has room for eight rows but four are filled. The window follows the filled ones:
    // rows 0 to 3 show, rows 4 and 5 go to alpha 0, and since everything fits, wrap stays on.
    m_focus.AllocateElements(CVectorInt2(1, 8));
    for (int32_t y = 0; y < 4; ++y)
        m_focus.AddTextElement(CVectorInt2(0, y), "e", "x", true, false, 0);
    ASSERT_TRUE(m_focus.Prepare(m_grid, CVectorInt2(0, 0), &m_focus, false, nullptr, false, false, true));
    EXPECT_EQ(m_focus.GetWindow().GetMaxY(), 3);
    EXPECT_TRUE(m_focus.IsWrapping());
    for (int32_t y = 0; y < 6; ++y)
        EXPECT_EQ(m_grid->GetCell(0, y)->GetAlpha(), y < 4 ? 1.0f : 0.0f) << y;
}

TEST_F(GridFocusTest, UnprepareDescribesTheElementsAndGivesEverythingBack)
{
    MakeGrid(2, 2);
    PrepareAndStart(CVectorInt2(0, 0));
    EXPECT_EQ(CGridPools::CountUsed(3), 4);
    m_focus.SetElementActive(CVectorInt2(1, 1), false);
    m_focus.Stop();
    m_focus.Unprepare();
    EXPECT_EQ(CGridPools::CountUsed(3), 0);
    EXPECT_EQ(m_focus.GetElement(CVectorInt2(0, 0)), nullptr);
    EXPECT_EQ(m_focus.GetExtent(), CVectorInt2(0, 0));
    // MakeGrid sets "Active" just on cells listed as inactive, and none were listed here, so both
    // the "0" and the "1" were written by Unprepare.
    EXPECT_STREQ(m_grid->GetCell(1, 1)->GetNamedProperty("Active"), "0");
    EXPECT_STREQ(m_grid->GetCell(0, 1)->GetNamedProperty("Active"), "1");
    // Every element is back: the pool gives its whole count again.
    std::vector<CGridFocusElement*> taken;
    // Takes elements until the pool has none left. An element that Unprepare failed to return
    // would make the count fall short. They all go back afterwards, before the fixture destroys
    // the pools.
    while (CGridFocusElement* element = CreateFocusElement(CGridFocusElement::kKindText))
        taken.push_back(element);
    EXPECT_EQ(taken.size(), size_t(kGridFocusElementTextCount));
    for (CGridFocusElement* element : taken)
        FreeFocusElement(element);
}

TEST_F(GridFocusTest, AGridPastTheTableBuildsWhatFitsAndNoGridIsRefused)
{
    EXPECT_FALSE(m_focus.Prepare(nullptr, CVectorInt2(0, 0), &m_focus, true, nullptr, false, false, true));
    EXPECT_TRUE(m_focus.events.empty());
    MakeGrid(3, 1);
    // Two columns of table for three cells: Prepare still succeeds, logs a line and builds columns
    // 0 and 1. Starting at column 2 then lands on the nearest one there is.
    m_focus.AllocateElements(CVectorInt2(2, 1));
    m_log.lines.clear();
    ASSERT_TRUE(m_focus.Prepare(m_grid, CVectorInt2(-1, -1), &m_focus, true, nullptr, false, false, true));
    EXPECT_EQ(m_focus.GetExtent(), CVectorInt2(2, 1));
    EXPECT_FALSE(m_log.lines.empty());
    m_focus.Start(CVectorInt2(2, 0));
    EXPECT_EQ(Current(), CVectorInt2(1, 0));
}

// Two separate gates, tested one at a time: first the owner refuses while input is active, then
// input is switched off while the owner accepts. Either one alone must hold back the press.
TEST_F(GridFocusTest, NoInputIsReadWhileTheOwnerRefusesIt)
{
    MakeGrid(2, 1);
    PrepareAndStart(CVectorInt2(0, 0));
    m_focus.accepts = false;
    m_commands.Press(CGridFocus::kRight);
    Frame();
    EXPECT_EQ(Current(), CVectorInt2(0, 0));
    m_focus.SetInputActive(false);
    m_focus.accepts = true;
    m_commands.Press(CGridFocus::kRight);
    Frame();
    EXPECT_EQ(Current(), CVectorInt2(0, 0));
}

TEST_F(GridFocusTest, ScriptValuesOfAnySizeKeepTheArithmeticInRange)
{
    MakeGrid(1, 3);
    m_focus.AllocateElements(CVectorInt2(1, 3));
    ASSERT_TRUE(m_focus.Prepare(m_grid, CVectorInt2(INT32_MAX, INT32_MIN), &m_focus, true, nullptr, false,
                                false, false));
    EXPECT_EQ(m_focus.GetOrigin(), CVectorInt2(CGrid::kMaxCells, -CGrid::kMaxCells));
    // Puts the window back to its normal place, so the move below is tested apart from the limited
    // origin.
    m_focus.SetOrigin(CVectorInt2(0, 0));
    m_focus.Start(CVectorInt2(0, 1));
    // The step that cannot be negated goes as far as it can.
    m_focus.SetStep(INT32_MIN, INT32_MIN);
    m_commands.Press(CGridFocus::kUp);
    Frame();
    m_commands.Release(CGridFocus::kUp);
    EXPECT_EQ(Current(), CVectorInt2(0, 2));
    // A wanted element far outside the table ends the navigation.
    m_focus.events.clear();
    m_focus.SetWantedElement(CVectorInt2(INT32_MIN, INT32_MAX));
    Frame();
    EXPECT_EQ(m_focus.Codes(), std::vector<int32_t>{kGridFocusEventExited});
    EXPECT_TRUE(m_focus.IsIdle());
}

} // namespace
