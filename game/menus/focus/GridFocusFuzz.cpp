// Fuzz target: any bytes as a scene whose "LDGrid" and "LDGridCell"
// templates fill a container; for every grid, a focus element is bound
// from each cell (of the cell's kind) and described back into it, the
// window is computed from the grid's template keys over the elements'
// extent, every cell is mapped to its element, and the origin for each
// element is computed. Then a grid focus prepares the grid (its colours,
// arrows and selector from the scene's templates, a table that may be
// smaller than the grid), starts on a cell from the bytes and navigates
// with the bytes as user commands, one a frame, some frames deactivating
// the focused element or asking for another; it must always focus an
// element that exists and give every element and scroll record back. The
// bytes up to the first NUL are also property texts: pieces between '\n'
// fill the string slots of a cell that an element binds from and describes
// into. Damaged templates and texts must give bounded ids and windows,
// never a crash or a read outside a value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdResource.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridContainer.h"
#include "game/menus/focus/CGridFocus.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/menus/focus/GridFocusWindow.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// An id or text that breaks its bound is a fault: the id must end within 64 bytes.
void CheckElement(const CGridFocusElement& element)
{
    if (strnlen(element.GetId(), CGridFocusElement::kIdSize) >= size_t(CGridFocusElement::kIdSize))
        __builtin_trap();
}

void FocusGrid(const CGrid& grid, const KdResource& resource)
{
    const int32_t sizeX = grid.GetSizeX();
    const int32_t sizeY = grid.GetSizeY();
    int32_t count = 0;
    for (int32_t x = 0; x < sizeX; ++x) {
        for (int32_t y = 0; y < sizeY; ++y) {
            CGridCell* cell = grid.GetCell(x, y);
            if (!cell)
                continue;
            CGridFocusElement* element = CreateFocusElement(cell->GetKind());
            if (!element)
                continue;
            element->Bind(*cell);
            CheckElement(*element);
            element->SetActive(!element->IsActive());
            element->Describe(*cell);
            FreeFocusElement(element);
            ++count;
        }
    }
    CRectInt2 window;
    const int32_t extentX = sizeX ? count / sizeX + 1 : 0;
    const int32_t extentY = count;
    GridFocusWindow::ComputeWindow(grid, GridFocusWindow::FindGridTemplate(&resource, grid.GetName()),
                                   extentX, extentY, window);
    const bool scrollsX = GridFocusWindow::Scrolls(window.GetMinX(), window.GetMaxX(), extentX);
    const bool scrollsY = GridFocusWindow::Scrolls(window.GetMinY(), window.GetMaxY(), extentY);
    for (int32_t x = 0; x < sizeX; ++x) {
        for (int32_t y = 0; y < sizeY; ++y) {
            const int32_t ex =
                GridFocusWindow::ElementOfCell(x, window.GetMinX(), extentX - 1, extentX, scrollsX);
            const int32_t ey =
                GridFocusWindow::ElementOfCell(y, window.GetMinY(), extentY - 1, extentY, scrollsY);
            if (scrollsY && (ey < 0 || ey >= extentY))
                __builtin_trap();
            (void)ex;
        }
    }
    const int32_t countY = GridFocusWindow::GetCount(window.GetMinY(), window.GetMaxY());
    for (int32_t e = 0; e < extentY; ++e) {
        const int32_t origin = GridFocusWindow::ComputeOriginFor(e, countY, extentY);
        if (scrollsY && (origin < 0 || origin > extentY - countY))
            __builtin_trap();
    }
}

// A frame's user commands from one byte: bits 0-1 the direction, bit 2 it
// went down this frame, bit 3 it is held, bit 4 validation, bit 5 cancel.
class ByteCommands : public KdUserCommandManagerQORV {
public:
    bool IsControlDirectionPressed(int32_t direction, bool) override
    {
        return (m_byte & 4) && (m_byte & 3) == direction;
    }
    bool IsControlDirectionDown(int32_t direction, bool) override
    {
        return (m_byte & 8) && (m_byte & 3) == direction;
    }
    bool IsValidationPressed() override { return (m_byte & 16) != 0; }
    bool IsCancelPressed() override { return (m_byte & 32) != 0; }
    void SetByte(uint8_t byte) { m_byte = byte; }

private:
    uint8_t m_byte = 0;
};

// A fixed step of 25 ms a frame.
class FuzzClock : public KdClock {
public:
    FuzzClock() { SetFixedStep(true, 40.0f); }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}
};

class FuzzListener : public CGridFocusController {
public:
    void OnFocusEvent(CGridFocus* focus, int32_t event, const CVectorInt2&) override
    {
        // A navigating focus has its element.
        if (event == kGridFocusEventEntered && !focus->GetElement(focus->GetCurrent()))
            __builtin_trap();
    }
    bool AcceptsInput() override { return true; }
};

void NavigateGrid(CGrid& grid, const KdResource& resource, const uint8_t* data, size_t size,
                  ByteCommands* commands)
{
    if (!size)
        return;
    // The table: the grid's size, one column fewer or up to two rows more.
    const uint8_t shape = data[size / 2];
    CGridFocus focus;
    const int32_t columns = grid.GetSizeX() - (shape & 1);
    const int32_t rows = grid.GetSizeY() + ((shape >> 1) & 3) - 1;
    focus.AllocateElements(CVectorInt2(columns > 1 ? columns : 1, rows > 1 ? rows : 1));
    FuzzListener listener;
    const CVectorInt2 origin = shape & 0x80 ? CVectorInt2(-1, -1) : CVectorInt2(0, 0);
    if (!focus.Prepare(&grid, origin, &listener, true, &resource, shape & 8, shape & 16, shape & 32))
        __builtin_trap();
    const uint8_t start = data[size / 3];
    focus.Start(CVectorInt2(int32_t(start % 5) - 1, int32_t(start >> 4) - 1));
    // One byte a frame, walked through the whole input.
    const size_t frames = size < 600 ? size : 600;
    for (size_t frame = 0; frame < frames; ++frame) {
        const uint8_t byte = data[(size / 4 + frame * 7) % size];
        if (commands)
            commands->SetByte(byte);
        if ((byte & 0xC0) == 0xC0 && frame % 5 == 0)
            focus.SetElementActive(focus.GetCurrent(), false);
        else if ((byte & 0xC0) == 0x80 && frame % 7 == 0)
            focus.SetWantedElement(CVectorInt2(byte % 3, (byte >> 2) % 9));
        focus.Update();
        if (focus.IsNavigating() && !focus.GetElement(focus.GetCurrent()))
            __builtin_trap();
        if (focus.IsScrolling() && focus.IsEmptyElement(focus.GetTarget()))
            __builtin_trap();
        int32_t command = 0;
        int32_t gesture = 0;
        focus.GetGuideSlot(command, gesture);
    }
    focus.Stop();
    focus.Unprepare();
    if (CGridPools::CountUsed(3) != 0)
        __builtin_trap();
}

void LoadScene(const uint8_t* data, size_t size)
{
    QuietEngine quiet;
    Zaviz::setPrintCallback(&quiet);
    Zaviz::PRenderEngine::addHooks();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("fuzzedFocus", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (result == 0 && database) {
        Zaviz::PMemoryStream stream(data, uint32_t(size));
        database->load(&stream);
        database->setLoaded();
        for (int steps = 0; steps < 100000 && Zaviz::PLinkResolver::resolveOne(false) != 1; ++steps) {
        }
        KdResource resource;
        resource.SetDatabase(database);
        CGridContainer container;
        container.Load(&resource, nullptr, size % 2 == 0);
        container.ReloadCellData();
        // The focus reads the commands and the clock when there are none of the program's.
        ByteCommands* commands = KdUserCommandManager::GetInstance() ? nullptr : new ByteCommands;
        FuzzClock* clock = KdClock::GetInstance() ? nullptr : new FuzzClock;
        for (int32_t i = 0; i < container.GetCount(); ++i)
            NavigateGrid(*container.GetGrid(i), resource, data, size, commands);
        delete clock;
        delete commands;
        for (int32_t i = 0; i < container.GetCount(); ++i)
            FocusGrid(*container.GetGrid(i), resource);
        container.Unload();
        database->setApplicationHold(false);
        Zaviz::PDatabase::destroyDatabase(id);
    }
    Zaviz::resetPrintCallback();
}

void BindTexts(const std::string& texts)
{
    CGridCell* cell =
        CGridPools::CreateCell(texts.size() % 2 ? CGridCell::kKindText : CGridCell::kKindRenderNode);
    if (!cell)
        return;
    size_t start = 0;
    int32_t slot = 0;
    for (size_t at = 0; at <= texts.size() && slot < CGridCell::kValueCount; ++at) {
        if (at < texts.size() && texts[at] != '\n')
            continue;
        cell->SetString(slot++, texts.substr(start, at - start).c_str());
        start = at + 1;
    }
    for (int32_t kind = CGridFocusElement::kKindText; kind <= CGridFocusElement::kKindRenderNode; ++kind) {
        CGridFocusElement* element = CreateFocusElement(kind);
        if (!element)
            continue;
        element->Bind(*cell);
        CheckElement(*element);
        element->Describe(*cell);
        element->SetActive(false);
        element->Describe(*cell);
        element->Bind(*cell);
        if (element->IsActive())
            __builtin_trap();
        FreeFocusElement(element);
    }
    CGridPools::FreeCell(cell);
}

} // namespace

// The entry, also called by the replay of the seeds.
int GridFocusFuzzOne(const uint8_t* data, size_t size);

int GridFocusFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    QuietLog log;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&log);
    CGridPools::CreateGridPools();
    CreateFocusElementPools();
    const char* bytes = reinterpret_cast<const char*>(data);
    BindTexts(std::string(bytes ? bytes : "", bytes ? strnlen(bytes, size) : 0));
    LoadScene(data, size);
    DestroyFocusElementPools();
    CGridPools::DestroyGridPools();
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return GridFocusFuzzOne(data, size);
}
#endif
