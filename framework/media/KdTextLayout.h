// The lines of a UI text: wraps a text to the control's width (Western rules
// at blanks, Japanese rules around marks that may not start or end a line),
// cuts it into at most 16 lines and pages of the control's line count, and
// shows a page on the text instances of a render node, each line placed one
// line pitch below the last and drawn from a pooled text texture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Zaviz {
class PFont;
class PTextCommon;
class PVisibleRenderNode;
} // namespace Zaviz

class KdTextLayout {
public:
    // The line table's size: more lines are cut with a log line.
    static constexpr uint32_t kMaxLines = 16;
    // The longest text measured at once; longer lines measure their start.
    static constexpr uint32_t kMaxMeasure = 1023;
    // Width in virtual units of the text's first byteCount bytes at the size.
    using Measure = std::function<float(const char* text, uint32_t byteCount, int32_t fontSize)>;

    enum AlignV : int32_t { kTop = 0, kMiddle = 1, kBottom = 2 };

    struct Parameters {
        int32_t fontSize = 0;
        int32_t fontResolution = 0;
        float width = 0.0f;
        float height = 0.0f;
        // A line count of 0 counts as 1.
        uint32_t lineCount = 1;
        int32_t lineSpaceOffset = 0;
        int32_t alignH = 0;
        int32_t alignV = kTop;
        int32_t textureWidth = 0;
        int32_t textureHeight = 0;
    };

    // The lines are the node's first lineCount text instances, given the
    // font; the node may be null (nothing shown, the layout still computed).
    KdTextLayout(Zaviz::PVisibleRenderNode* node, const Parameters& parameters, Zaviz::PFont* font);
    ~KdTextLayout();
    KdTextLayout(const KdTextLayout&) = delete;
    KdTextLayout& operator=(const KdTextLayout&) = delete;

    // The same parameters and font over another node.
    KdTextLayout* Clone(Zaviz::PVisibleRenderNode* node) const;

    // Lays the text out as written (never a format), then shows its first page.
    void SetText(const char* text);
    // Shows the next line-count lines and moves the page cursor past them.
    void ShowNextPage();

    bool HasMorePages() const { return m_pageCursor < m_totalLines; }
    uint32_t GetPageIndex() const;
    uint32_t GetPageCount() const;
    // UTF-8 characters on the page, and on every page up to and with it.
    uint32_t CountPageCharacters(uint32_t page) const;
    uint32_t CountCharactersThroughPage(uint32_t page) const;

    void SetFont(Zaviz::PFont* font);
    void SetFontSize(int32_t size);
    void SetColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    void GetColor(uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const;
    void SetShadowVisible(bool visible);
    void SetShadowColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    void GetShadowColor(uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const;
    bool IsShadowEnabled() const;
    // Gives every line's text texture back to its pool (its device data
    // released first when unbind is set).
    void ReleaseTextTextures(bool unbind);

    // The measurement used by the wrapping: the font's own by default.
    void SetMeasure(Measure measure) { m_measure = std::move(measure); }
    float MeasureWidth(const char* text, uint32_t byteCount) const;

    // The text after wrapping and cutting: line i of the whole text.
    uint32_t GetTotalLines() const { return m_totalLines; }
    const char* GetLine(uint32_t line) const;
    uint32_t GetVisibleLines() const { return m_visibleLines; }
    uint32_t GetLineCount() const { return m_parameters.lineCount; }
    Zaviz::PTextCommon* GetLineInstance(uint32_t slot) const;
    // The vertical offset of slot i on the page shown: (base row - i) pitches.
    float GetLineOffset(uint32_t slot) const;
    const Parameters& GetParameters() const { return m_parameters; }
    Zaviz::PFont* GetFont() const { return m_font; }

    // Bytes of the UTF-8 sequence a lead byte opens: 1 to 4, 0 for a byte
    // that opens none.
    static uint32_t Utf8SequenceLength(uint8_t lead);

private:
    void BindLines();
    void WrapText();
    void WrapOccidental();
    void WrapJapanese();
    // Bytes of the next unit of the Japanese wrap at the position.
    uint32_t NextBreakUnit(size_t position) const;
    void CutLines();
    // The width of byteCount bytes of the text from start (0 for none).
    float MeasureSpan(size_t start, uint32_t byteCount) const;
    // The font measure: size × the text's width over its height in pixels.
    float MeasureWithFont(const char* text, uint32_t byteCount, int32_t fontSize) const;

    Zaviz::PFont* m_font;
    Zaviz::PVisibleRenderNode* m_node;
    Parameters m_parameters;
    Zaviz::PTextCommon** m_lines = nullptr;
    uint32_t m_boundLines = 0;
    uint32_t m_visibleLines = 0;
    uint32_t m_pageCursor = 0;
    uint32_t m_totalLines = 0;
    // Byte offsets of the line starts in m_text, whose line ends are zeros.
    uint32_t m_lineStarts[kMaxLines] = {};
    float m_baseRow = 0.0f;
    std::string m_text;
    Measure m_measure;
};
