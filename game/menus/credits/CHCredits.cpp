/*
 * Shows the rows of the credits table in the text fields of a user-interface scene. OnInit
 * collects the table, the fields and the two height marks; Show starts the CCreditsScroll with
 * them, and Update steps it and copies its heights to the scene nodes. The scroll calls back into
 * FillField whenever a field needs a new row, both during Start and during Step. The scroll holds
 * the true heights and alpha, and the scene only receives them.
 */
#include "game/menus/credits/CHCredits.h"

#include <cmath>
#include <cstdio>

#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"

namespace {

// The height axis of the screen's scenes: the third coordinate.
float HeightOf(const Zaviz::PNode* node)
{
    return node ? node->getLocalTransform().col[3].z : 0.0f;
}

void SetHeight(Zaviz::PNode* node, float z)
{
    if (!node)
        return;
    // The whole transform is read and written back with only the height changed, so the position
    // across the screen, the rotation and the scale stay as they were.
    Matrix4 local = node->getLocalTransform();
    local.col[3].z = z;
    node->setLocalTransform(local);
}

uint32_t Component(float value)
{
    const float scaled = value * 255.0f;
    return scaled <= 0.0f ? 0u : scaled >= 255.0f ? 255u : uint32_t(scaled + 0.5f);
}

} // namespace

CHCredits::CHCredits() : KdResourceUserInterface(kName, 0, 1280, 1280)
{
}

CHCredits::~CHCredits()
{
    // Called here because the base class's destructor could no longer reach this class's
    // OnRelease.
    Release();
}

void CHCredits::OnInit()
{
    // A table that is already set is kept and not marked as owned, so OnRelease unloads only a
    // table loaded here.
    if (!m_table) {
        KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
        m_table = dictionaries ? dictionaries->Load("UI", "Credits") : nullptr;
        m_ownsTable = m_table != nullptr;
        if (!m_table)
            KdLog::Printf(
                "CHCredits::OnInit: the table \"Credits\" of \"UI\" is not loaded; nothing scrolls");
    }
    m_fieldCount = 0;
    // The fields must be numbered without a gap, since the search ends at the first name that is
    // missing or not a text. With TextField00 to TextField04 and TextField06, five fields are
    // used.
    for (int32_t index = 0; index < kMaxFields; ++index) {
        char name[16];
        std::snprintf(name, sizeof(name), "TextField%02d", int(index));
        KdUIControl* control = FindControl(name);
        if (!control || control->GetKind() != KdUIControl::kKindText)
            break;
        m_fields[index] = static_cast<KdUIText*>(control);
        // The height set in the scene is kept, so a later Show starts from it and not from where
        // the last scroll stopped.
        m_startZ[index] = HeightOf(m_fields[index]->GetNode());
        ++m_fieldCount;
    }
    m_markTop = FindNode("MarkTop");
    m_markBottom = FindNode("MarkBottom");
    m_darkBackground = FindNode("DarkBackground");
}

void CHCredits::OnRelease()
{
    if (m_table && m_ownsTable) {
        if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
            dictionaries->Unload(m_table);
    }
    m_table = nullptr;
    m_ownsTable = false;
    for (KdUIText*& field : m_fields)
        field = nullptr;
    m_fieldCount = 0;
    m_markTop = m_markBottom = m_darkBackground = nullptr;
    m_scrolling = false;
}

KdUIText* CHCredits::GetField(int32_t index) const
{
    return index >= 0 && index < m_fieldCount ? m_fields[index] : nullptr;
}

// The index is not checked against the field count, so the caller must pass one inside the array.
float CHCredits::FieldZ(int32_t field) const
{
    return m_fields[field] ? HeightOf(m_fields[field]->GetNode()) : 0.0f;
}

void CHCredits::Show()
{
    SetVisible(true);
    m_scrolling = true;
    // A scene without its marks scrolls between the screen's edges, so that
    // its lines still leave at the top and come back at the bottom.
    const float edge = KdUIManager::kVirtualHeight / 2.0f;
    if (!m_markTop || !m_markBottom)
        KdLog::Printf("CHCredits::Show: \"%s\" lacks \"MarkTop\" or \"MarkBottom\"; the lines scroll between "
                      "the screen's edges",
                      kName);
    // Start fills the fields through FillField before it returns, so the table and fields must be
    // ready by now. Without a table the row count is 0 and no field is filled.
    m_scroll.Start(m_startZ, m_fieldCount, m_markTop ? HeightOf(m_markTop) : edge,
                   m_markBottom ? HeightOf(m_markBottom) : -edge, m_table ? m_table->GetRowCount() : 0,
                   *this);
    PlaceFields();
}

void CHCredits::Hide()
{
    // The textures are released once per Show; a second Hide does nothing.
    if (!m_scrolling)
        return;
    m_scrolling = false;
    for (int32_t field = 0; field < m_fieldCount; ++field) {
        if (m_fields[field])
            m_fields[field]->ReleaseTextTextures(true);
    }
}

void CHCredits::Update()
{
    UpdateAnimations(true);
    if (!m_scrolling)
        return;
    KdClock* clock = KdClock::GetInstance();
    // The clock's step is in milliseconds: 16 becomes 0.016 seconds, which moves a line by 0.96
    // units. Without a clock the lines stand still.
    const float dt = clock ? clock->GetScaledStep() / 1000.0f : 0.0f;
    // Taken before the step, so the frame in which the alpha reaches 0 still writes that 0 to the
    // fields. Tested afterwards, the last faint alpha would stay on them.
    const bool fading = m_scroll.IsFading() && !m_scroll.IsFaded();
    m_scroll.Step(dt, *this);
    PlaceFields();
    if (!fading)
        return;
    const uint32_t alpha = uint32_t(m_scroll.GetAlpha());
    for (int32_t field = 0; field < m_fieldCount; ++field) {
        uint32_t r = 0, g = 0, b = 0, a = 0;
        // The colour is read back because each line has its own; only the alpha is replaced.
        m_fields[field]->GetColor(r, g, b, a);
        m_fields[field]->SetColor(r, g, b, alpha);
    }
}

void CHCredits::PlaceFields()
{
    for (int32_t field = 0; field < m_fieldCount; ++field) {
        if (m_fields[field])
            SetHeight(m_fields[field]->GetNode(), m_scroll.GetZ(field));
    }
}

void CHCredits::SetDarkBackground(bool dark)
{
    if (m_darkBackground)
        m_darkBackground->setEnabled(dark);
}

// Reads four numbers from 0 to 1 split by commas: "1, 0.5, 0, 1" gives 255, 128, 0. The fourth
// must be present but is not passed on, since the alpha comes from the scroll.
bool CHCredits::ParseColour(const char* text, uint32_t& r, uint32_t& g, uint32_t& b)
{
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    // Receives how many characters were read, which sscanf does not count among its 4 results. The
    // text must end there, so a fifth number or trailing letters make the colour invalid.
    int consumed = 0;
    // The reader takes "nan" for a number too: such a colour is none (and
    // Component has no integer for it).
    if (text && std::sscanf(text, " %f , %f , %f , %f %n", &red, &green, &blue, &alpha, &consumed) == 4 &&
        text[consumed] == '\0' && !std::isnan(red) && !std::isnan(green) && !std::isnan(blue) &&
        !std::isnan(alpha)) {
        r = Component(red);
        g = Component(green);
        b = Component(blue);
        return true;
    }
    KdLog::Printf("CHCredits: the colour \"%.40s\" is not four numbers; the line is white", text ? text : "");
    r = g = b = 255;
    return false;
}

CHCredits::Line CHCredits::ReadLine(const KdTextParser& table, int32_t row)
{
    Line line;
    line.text = table.GetCell(row, 1);
    line.font = table.GetCell(row, 2);
    int32_t size = 0;
    // A cell that is not a number, or is 0 or less, leaves the size at the default of Line.
    if (std::sscanf(table.GetCell(row, 3), "%d", &size) == 1 && size > 0)
        line.size = size;
    ParseColour(table.GetCell(row, 4), line.r, line.g, line.b);
    return line;
}

void CHCredits::FillField(int32_t field, int32_t row)
{
    // A field outside the range, or a missing table, is ignored.
    KdUIText* text = field >= 0 && field < m_fieldCount ? m_fields[field] : nullptr;
    if (!text || !m_table)
        return;
    const Line line = ReadLine(*m_table, row);
    text->SetFont(line.font);
    // Without a positive size the field keeps the font size it has.
    if (line.size > 0)
        text->SetFontSize(line.size);
    // Uses the scroll's current alpha, so a line that comes in at the bottom during the fade is as
    // faint as the rest.
    text->SetColor(line.r, line.g, line.b, uint32_t(m_scroll.GetAlpha()));
    text->SetText(line.text);
}
