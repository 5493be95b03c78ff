/*
 * SetText drives the layout: it stores the text, breaks it by the rules of the current language
 * mode, turns the line ends into zeros with a table of line starts, and shows the first page.
 * ShowNextPage then needs only that table and a cursor, so later pages are never wrapped again.
 * The wrapping compares byte spans with the control's width, measured by the installed measure or
 * else by the font. Slots are the text instances bound at construction, and the layout is computed
 * even without them. Textures borrowed from KdTextTextureManager stay bound to a slot until
 * ReleaseTextTextures.
 */
#include "framework/media/KdTextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PFontRasterizer.h"
#include "engine/render/text/PTextCommon.h"
#include "engine/render/text/PTextKadris.h"
#include "framework/core/KdLanguageManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"

using Zaviz::PTextCommon;
using Zaviz::PTextKadris;

namespace {

// Marks that never end a line: opening brackets and box corners.
constexpr uint32_t kNoBreakAfter[] = {0xFF62, 0xFF5B, 0x300C, 0x300E, 0x301D, 0x250C, 0x250F, 0x2514, 0x2517};
// Marks that never start a line: closing marks, small kana, the prolonged
// sound mark, punctuation (and the end of the text).
constexpr uint32_t kNoBreakBefore[] = {
    0xFFE2, 0xFF67, 0xFF68, 0xFF69, 0xFF6A, 0xFF6B, 0xFF6C, 0xFF6D, 0xFF6E, 0xFF6F, 0xFF63, 0xFF64, 0xFF61,
    0xFF5D, 0x30FC, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5,
    0x30F6, 0x3001, 0x3002, 0x300D, 0x300F, 0x301F, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083,
    0x3085, 0x3087, 0x308E, 0x2510, 0x2513, 0x2518, 0x251B, 0x003F, 0xFF1F, 0x0021, 0x0000};

bool Contains(const uint32_t* begin, const uint32_t* end, uint32_t code)
{
    return std::find(begin, end, code) != end;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// UTF-8 characters of the text: every byte that is not a continuation byte.
uint32_t CountCharacters(const char* text)
{
    uint32_t count = 0;
    for (; *text; ++text) {
        if ((uint8_t(*text) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

} // namespace

KdTextLayout::KdTextLayout(Zaviz::PVisibleRenderNode* node, const Parameters& parameters, Zaviz::PFont* font)
    : m_font(font), m_node(node), m_parameters(parameters)
{
    // The page arithmetic divides by the line count.
    if (m_parameters.lineCount == 0)
        m_parameters.lineCount = 1;
    BindLines();
}

KdTextLayout::~KdTextLayout()
{
    // Only the pointer table is freed. Borrowed textures go back to their pool through
    // ReleaseTextTextures, which has to be called before the layout goes.
    delete[] m_lines;
}

KdTextLayout* KdTextLayout::Clone(Zaviz::PVisibleRenderNode* node) const
{
    // The copy has no text yet and needs its own SetText. The caller owns it.
    auto* clone = new KdTextLayout(node, m_parameters, m_font);
    clone->m_measure = m_measure;
    return clone;
}

// Slots follow the node's instance order, skipping instances that are no text. Fewer may be found
// than the line count asks for, so loops over m_lines stop at m_boundLines: the entries after it
// are null.
void KdTextLayout::BindLines()
{
    m_lines = new PTextCommon*[m_parameters.lineCount]();
    m_boundLines = 0;
    if (!m_node)
        return;
    for (Zaviz::PRenderInstance* instance = m_node->getFirstRenderInstance();
         instance && m_boundLines < m_parameters.lineCount; instance = instance->getNextInstance()) {
        PTextCommon* line = Zaviz::asTextCommon(instance);
        if (!line)
            continue;
        line->setFont(m_font, nullptr);
        m_lines[m_boundLines++] = line;
    }
}

void KdTextLayout::SetText(const char* text)
{
    // Shown as written: only "%%" becomes "%", as the text's one escape.
    m_text.clear();
    // A pair is copied once and its second half skipped: "100%%" becomes "100%" and "%%%" becomes
    // "%%". A null text counts as empty.
    for (const char* at = text ? text : ""; *at; ++at) {
        m_text += *at;
        if (at[0] == '%' && at[1] == '%')
            ++at;
    }
    // Must come before the wrap, which measures with the font at this resolution.
    if (m_font)
        m_font->setSize(m_parameters.fontResolution);
    // The wrap writes the line ends that CutLines looks for, so this order is fixed.
    WrapText();
    CutLines();
    m_pageCursor = 0;
    ShowNextPage();
}

void KdTextLayout::WrapText()
{
    switch (KdLanguageMode.load()) {
    case 0:
        WrapOccidental();
        break;
    case 1:
        WrapJapanese();
        break;
    // Other modes add no breaks; the text's own line ends still divide it.
    default:
        break;
    }
}

uint32_t KdTextLayout::Utf8SequenceLength(uint8_t lead)
{
    // The leading one bits give the length: 0xE3 & 0xF0 is 0xE0, so 3. Continuation bytes (0x80 to
    // 0xBF) and bytes from 0xF8 up fall through to 0.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

namespace {

// The step to the next character: at least one byte (a byte that opens no
// sequence is stepped over alone), never past the end.
uint32_t Step(const std::string& text, size_t position)
{
    // The position must lie inside the text, or the clamp's upper bound would drop below 1. A byte
    // 0xE3 at the very end asks for 3 and gets 1.
    const uint32_t length = KdTextLayout::Utf8SequenceLength(uint8_t(text[position]));
    return uint32_t(std::clamp<size_t>(length, 1, text.size() - position));
}

} // namespace

// Wraps in place: the last blank seen is the candidate, and it becomes the line end once the word
// after it passes the width. With room for 5 equal characters, "aaa bb cc" is too wide at its
// second blank, breaks at the first and keeps "bb cc" together. A first word wider than the line
// has no candidate before it and stays whole.
void KdTextLayout::WrapOccidental()
{
    const size_t size = m_text.size();
    size_t lineStart = 0;
    size_t candidate = 0;
    bool hasCandidate = false;
    uint32_t count = 0;
    uint32_t countAtCandidate = 0;
    for (size_t position = 0; position < size;) {
        const uint32_t length = Step(m_text, position);
        count += length;
        const char c = m_text[position];
        if (IsBlank(c)) {
            // count already includes this blank, which is taken off so that it does not add to the
            // line's width.
            const float width = MeasureSpan(lineStart, count - length);
            if (width > m_parameters.width && hasCandidate) {
                m_text[candidate] = '\n';
                lineStart = candidate + 1;
                // Both counts start at the old line start, so the difference is what the new line
                // holds: 7 - 4 = 3 in the example, "bb" and its blank.
                count -= countAtCandidate;
            }
            if (c == '\n') {
                lineStart = position + 1;
                hasCandidate = false;
                count = 0;
                countAtCandidate = 0;
            } else {
                hasCandidate = true;
                candidate = position;
                countAtCandidate = count;
            }
        }
        position += length;
    }
    // The last word has no blank after it, so the loop has not measured it yet.
    if (hasCandidate && MeasureSpan(lineStart, uint32_t(size - lineStart)) > m_parameters.width)
        m_text[candidate] = '\n';
}

// Returns two characters as one unit when the first may not end a line or the second may not start
// one, as with U+3042 before U+3002: 6 bytes instead of 3. The early return for the last character
// keeps the second Step inside the text.
uint32_t KdTextLayout::NextBreakUnit(size_t position) const
{
    const uint32_t first = Step(m_text, position);
    if (position + first >= m_text.size())
        return first;
    const char* cursor = m_text.c_str() + position;
    const uint32_t firstCode = Zaviz::decodeUtf8Char(&cursor);
    cursor = m_text.c_str() + position + first;
    const uint32_t secondCode = Zaviz::decodeUtf8Char(&cursor);
    if (Contains(std::begin(kNoBreakAfter), std::end(kNoBreakAfter), firstCode) ||
        Contains(std::begin(kNoBreakBefore), std::end(kNoBreakBefore), secondCode))
        return first + Step(m_text, position + first);
    return first;
}

// Breaks are inserted here, not written over blanks, so the result grows in a second string.
// lineStart and position index the unchanged m_text, where the spans are measured.
void KdTextLayout::WrapJapanese()
{
    std::string wrapped;
    wrapped.reserve(m_text.size() + m_text.size() / 4);
    const size_t size = m_text.size();
    size_t lineStart = 0;
    uint32_t lineBytes = 0;
    for (size_t position = 0; position < size;) {
        if (m_text[position] == '\n') {
            wrapped += '\n';
            ++position;
            lineStart = position;
            lineBytes = 0;
            continue;
        }
        const uint32_t unit = NextBreakUnit(position);
        // A unit wider than an empty line stays on a line of its own, so
        // that the wrap always moves on.
        if (lineBytes > 0 && MeasureSpan(lineStart, lineBytes + unit) > m_parameters.width) {
            // The position stays: the same unit comes round again with lineBytes at 0 and is then
            // placed without a measurement.
            wrapped += '\n';
            lineStart = position;
            lineBytes = 0;
            continue;
        }
        wrapped.append(m_text, position, unit);
        position += unit;
        lineBytes += unit;
    }
    m_text = std::move(wrapped);
}

// "ab\ncd" becomes "ab", a zero and "cd" with starts 0 and 3, so GetLine can hand out C strings
// without copying. An empty text still makes one empty line.
void KdTextLayout::CutLines()
{
    m_totalLines = 1;
    m_lineStarts[0] = 0;
    for (size_t position = 0; position < m_text.size(); ++position) {
        if (m_text[position] != '\n')
            continue;
        if (m_totalLines == kMaxLines) {
            KdLog::Printf("KdTextLayout::SetText: more than %u lines, cut after \"%.32s\"", kMaxLines,
                          m_text.c_str() + m_lineStarts[kMaxLines - 1]);
            m_text.resize(position);
            break;
        }
        m_text[position] = '\0';
        m_lineStarts[m_totalLines++] = uint32_t(position + 1);
    }
}

const char* KdTextLayout::GetLine(uint32_t line) const
{
    return line < m_totalLines ? m_text.c_str() + m_lineStarts[line] : "";
}

Zaviz::PTextCommon* KdTextLayout::GetLineInstance(uint32_t slot) const
{
    return slot < m_boundLines ? m_lines[slot] : nullptr;
}

// The base row is set by ShowNextPage. Three middle-aligned lines of size 20 with spacing 4 have
// base row 1 and offsets 24, 0 and -24.
float KdTextLayout::GetLineOffset(uint32_t slot) const
{
    return (m_baseRow - float(slot)) * float(m_parameters.fontSize + m_parameters.lineSpaceOffset);
}

void KdTextLayout::ShowNextPage()
{
    if (m_font)
        m_font->setSize(m_parameters.fontResolution);
    const uint32_t lineCount = m_parameters.lineCount;
    // Past the last line nothing remains: every slot is hidden and the cursor stays where it is.
    const uint32_t remaining = m_totalLines > m_pageCursor ? m_totalLines - m_pageCursor : 0;
    m_visibleLines = std::min(lineCount, remaining);
    switch (m_parameters.alignV) {
    case kMiddle:
        m_baseRow = (float(m_visibleLines) - 1.0f) / 2.0f;
        break;
    case kBottom:
        m_baseRow = float(m_visibleLines);
        break;
    default:
        m_baseRow = 0.0f;
        break;
    }
    KdTextTextureManager* textures = KdTextTextureManager::GetInstance();
    for (uint32_t slot = 0; slot < m_boundLines; ++slot) {
        PTextCommon* line = m_lines[slot];
        PTextKadris* kadris = Zaviz::asTextKadris(line);
        // Only a slot without a texture fetches one, so paging reuses those already bound. Acquire
        // matches exact sizes and therefore needs the size ChooseSize returned, not the one in the
        // parameters.
        if (kadris && !kadris->getTexBase() && textures) {
            int32_t width = 0;
            int32_t height = 0;
            if (textures->ChooseSize(m_parameters.textureWidth, m_parameters.textureHeight, width, height))
                kadris->bindTexBase(textures->Acquire(width, height));
        }
        const bool shown = slot < m_visibleLines;
        line->setText(shown ? GetLine(m_pageCursor + slot) : "");
        line->setVisible(shown);
        line->setOffset(true, 0.0f, GetLineOffset(slot));
    }
    m_pageCursor += m_visibleLines;
}

uint32_t KdTextLayout::GetPageIndex() const
{
    // The cursor already stands past the page shown, so its lines are taken off. For 7 lines in
    // pages of 3, the last page has cursor 7 and one visible line: (7 - 1) / 3 = 2, counted from
    // 0.
    return (m_pageCursor - m_visibleLines) / m_parameters.lineCount;
}

uint32_t KdTextLayout::GetPageCount() const
{
    // Rounds up: 7 lines in pages of 3 give (7 + 2) / 3 = 3.
    return (m_totalLines + m_parameters.lineCount - 1) / m_parameters.lineCount;
}

uint32_t KdTextLayout::CountPageCharacters(uint32_t page) const
{
    // Taken in 64 bits, so that a huge page number lands past the end and does not wrap round to a
    // real line.
    const uint64_t first = uint64_t(page) * m_parameters.lineCount;
    if (first >= m_totalLines)
        return 0;
    const uint64_t last = std::min<uint64_t>(first + m_parameters.lineCount, m_totalLines);
    uint32_t count = 0;
    for (uint64_t line = first; line < last; ++line)
        count += CountCharacters(GetLine(uint32_t(line)));
    return count;
}

uint32_t KdTextLayout::CountCharactersThroughPage(uint32_t page) const
{
    const uint32_t pages = std::min(page + 1u, GetPageCount());
    uint32_t count = 0;
    for (uint32_t at = 0; at < pages; ++at)
        count += CountPageCharacters(at);
    return count;
}

void KdTextLayout::SetFont(Zaviz::PFont* font)
{
    // Existing breaks stay; the new font counts for the wrapping from the next SetText.
    m_font = font;
    for (uint32_t slot = 0; slot < m_boundLines; ++slot)
        m_lines[slot]->setFont(font, nullptr);
}

void KdTextLayout::SetFontSize(int32_t size)
{
    // Lines already placed keep their offsets until a page is shown again, and the breaks stay
    // until the next SetText.
    m_parameters.fontSize = size;
    for (uint32_t slot = 0; slot < m_boundLines; ++slot)
        m_lines[slot]->setLineHeight(float(size) / KdUIManager::kVirtualWidth);
}

void KdTextLayout::SetColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    if (!m_node)
        return;
    // Reaches all text instances of the node, even those beyond the bound lines; the shadow calls
    // keep to the bound ones.
    for (Zaviz::PRenderInstance* instance = m_node->getFirstRenderInstance(); instance;
         instance = instance->getNextInstance()) {
        if (PTextCommon* text = Zaviz::asTextCommon(instance))
            text->setColor(r, g, b, a);
    }
}

void KdTextLayout::GetColor(uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const
{
    if (!m_node)
        return;
    for (Zaviz::PRenderInstance* instance = m_node->getFirstRenderInstance(); instance;
         instance = instance->getNextInstance()) {
        // Each text instance overwrites the result, so the last one decides. Without any, the
        // arguments keep their values.
        if (PTextCommon* text = Zaviz::asTextCommon(instance))
            text->getColor(&r, &g, &b, &a);
    }
}

void KdTextLayout::SetShadowVisible(bool visible)
{
    for (uint32_t slot = 0; slot < m_boundLines; ++slot)
        m_lines[slot]->setShadowVisible(visible);
}

void KdTextLayout::SetShadowColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    for (uint32_t slot = 0; slot < m_boundLines; ++slot)
        m_lines[slot]->setShadowColor(r, g, b, a);
}

void KdTextLayout::GetShadowColor(uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const
{
    if (m_boundLines > 0)
        m_lines[0]->getShadowColor(&r, &g, &b, &a);
}

bool KdTextLayout::IsShadowEnabled() const
{
    return m_boundLines > 0 && m_lines[0]->getShadowEnabled();
}

void KdTextLayout::ReleaseTextTextures(bool unbind)
{
    KdTextTextureManager* textures = KdTextTextureManager::GetInstance();
    KdUIManager* manager = KdUIManager::GetInstance();
    Zaviz::PRenderInterface* renderInterface = manager ? manager->GetRenderInterface() : nullptr;
    for (uint32_t slot = 0; slot < m_boundLines; ++slot) {
        PTextKadris* kadris = Zaviz::asTextKadris(m_lines[slot]);
        if (!kadris) {
            if (slot < m_visibleLines)
                m_lines[slot]->setText("");
            continue;
        }
        Zaviz::PTexture* texture = kadris->getTexBase();
        if (!texture)
            continue;
        // The device data is released while the texture is still this slot's, before the pool can
        // lend it to another text.
        if (unbind && renderInterface)
            texture->releaseBoundData(renderInterface);
        if (textures)
            textures->Release(texture);
        // With no texture bound, the next ShowNextPage fetches a new one for this slot.
        kadris->bindTexBase(nullptr);
    }
}

float KdTextLayout::MeasureWidth(const char* text, uint32_t byteCount) const
{
    if (!text || !*text)
        return 0.0f;
    // 0 measures the whole text; never more than the text or the copy holds.
    const uint32_t limit = byteCount == 0 ? kMaxMeasure : std::min(byteCount, kMaxMeasure);
    // Holding the count to kMaxMeasure is what lets MeasureWithFont copy the bytes into its fixed
    // buffer.
    byteCount = uint32_t(strnlen(text, limit));
    if (m_measure)
        return m_measure(text, byteCount, m_parameters.fontSize);
    return MeasureWithFont(text, byteCount, m_parameters.fontSize);
}

float KdTextLayout::MeasureSpan(size_t start, uint32_t byteCount) const
{
    // An empty span is an empty line, not "the whole rest".
    return byteCount == 0 ? 0.0f : MeasureWidth(m_text.c_str() + start, byteCount);
}

float KdTextLayout::MeasureWithFont(const char* text, uint32_t byteCount, int32_t fontSize) const
{
    if (!m_font)
        return 0.0f;
    char copy[kMaxMeasure + 1];
    std::memcpy(copy, text, byteCount);
    copy[byteCount] = '\0';
    // A text the font cannot measure is wider than its glyph buffer, so
    // wider than any text texture: it never counts as fitting a line.
    if (m_font->measure(copy) != Zaviz::P_OK)
        return std::numeric_limits<float>::infinity();
    // Dividing by the height takes the font's resolution out of the result: 200 by 40 pixels at
    // size 20 gives 20 * 200 / 40 = 100 units.
    const float pixelWidth = m_font->getUsedWidth() * float(m_font->getWidth());
    const float pixelHeight = m_font->getUsedHeight() * float(m_font->getHeight());
    return pixelHeight > 0.0f ? float(fontSize) * pixelWidth / pixelHeight : 0.0f;
}
