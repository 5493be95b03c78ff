// The credits' screen "HCredits": the text fields "TextField00" ..
// "TextField31" (up to the first missing one) scroll from the node
// "MarkBottom" to "MarkTop", filled from the rows of the table "Credits"
// of "UI" (column 1 the text, 2 the font, 3 the size, 4 the colour as
// "r,g,b,a" from 0 to 1); "DarkBackground" darkens the game behind.
#pragma once

#include <cstdint>

#include "framework/media/KdResourceUserInterface.h"
#include "game/menus/credits/CCreditsScroll.h"

class KdDictionary;
class KdTextParser;
class KdUIText;

class CHCredits : public KdResourceUserInterface, private CCreditsScroll::Filler {
public:
    static constexpr const char* kName = "HCredits";
    static constexpr int32_t kMaxFields = CCreditsScroll::kMaxFields;

    CHCredits();
    ~CHCredits() override;

    // The table, the fields and their start heights, and the marks.
    void OnInit() override;
    // The table unloaded.
    void OnRelease() override;

    // Scrolling starts from the fields' start heights with row 0 / stops,
    // every field's text textures released.
    void Show();
    void Hide();
    bool IsScrolling() const { return m_scrolling; }
    // The animations, then one step of the scroll.
    void Update() override;
    void SetDarkBackground(bool dark);
    void StartFade() { m_scroll.StartFade(); }
    bool IsFaded() const { return m_scroll.IsFaded(); }

    // A colour cell "r,g,b,a" (0..1) as 0..255 components; a cell without
    // four numbers gives opaque white (false, logged).
    static bool ParseColour(const char* text, uint32_t& r, uint32_t& g, uint32_t& b);
    // One row of the table as a field shows it: the text, the font, the size
    // (0 when the cell is no positive number: the field keeps its own) and
    // the colour. A row outside the table reads as empty cells.
    struct Line {
        const char* text = "";
        const char* font = "";
        int32_t size = 0;
        uint32_t r = 255, g = 255, b = 255;
    };
    static Line ReadLine(const KdTextParser& table, int32_t row);

    const CCreditsScroll& GetScroll() const { return m_scroll; }
    int32_t GetFieldCount() const { return m_fieldCount; }
    KdUIText* GetField(int32_t index) const;
    // The table the screen reads, held from its initialisation; a test may
    // hand it another one.
    KdDictionary* GetTable() const { return m_table; }
    void SetTable(KdDictionary* table) { m_table = table; }

private:
    void FillField(int32_t field, int32_t row) override;
    void PlaceFields();
    float FieldZ(int32_t field) const;

    CCreditsScroll m_scroll;
    KdDictionary* m_table = nullptr;
    bool m_ownsTable = false;
    KdUIText* m_fields[kMaxFields] = {};
    float m_startZ[kMaxFields] = {};
    int32_t m_fieldCount = 0;
    Zaviz::PNode* m_markTop = nullptr;
    Zaviz::PNode* m_markBottom = nullptr;
    Zaviz::PNode* m_darkBackground = nullptr;
    bool m_scrolling = false;
};
