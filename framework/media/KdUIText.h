// The text control of a screen: bound to a render node whose text instances
// are its lines, it looks its text up in the UI text table and lays it out
// with a KdTextLayout, in the font of the font manager's record (whose
// offsets move the size, resolution and line spacing).
#pragma once

#include <cstdint>
#include <string>

#include "framework/media/KdUIControl.h"

class KdTextLayout;

namespace Zaviz {
class PUserAttributeList;
class PVisibleRenderNode;
} // namespace Zaviz

class KdUIText : public KdUIControl {
public:
    // The text capacity after the text variables are expanded.
    static constexpr uint32_t kTextCapacity = 1024;
    static constexpr uint32_t kFontNameCapacity = 64;

    // What a "TextNode" template gives a text control.
    struct Attributes {
        int32_t fontSize = 0;
        float width = 0.0f;
        float height = 0.0f;
        std::string textId;
        std::string alignH;
        std::string alignV;
        std::string fontName;
        int32_t lineSpaceOffset = 0;
        // Negative: Height / FontSize, truncated toward zero.
        int32_t lineCount = -1;
        bool shadow = false;
        int32_t textureWidth = 0;
        int32_t textureHeight = 0;
        // Negative: the font size.
        int32_t fontResolution = -1;
    };

    // The attributes of a "TextNode" template; false (logged) when one it
    // must have is missing or of another type, that one left at its default.
    static bool ReadAttributes(const Zaviz::PUserAttributeList* templateList, Attributes& attributes);

    // "Left" 0, "Center" 1, "Right" 2; "Top" 0, "Middle" 1, "Bottom" 2;
    // anything else 0.
    static int32_t ParseAlignH(const char* text);
    static int32_t ParseAlignV(const char* text);
    // Height / FontSize truncated toward zero (0 for a size of 0 or less).
    static int32_t DefaultLineCount(float height, int32_t fontSize);

    // The control named after the node, its text that of "TextID" in the UI
    // text table (the key itself when the table has none).
    KdUIText(KdUserInterface* screen, Zaviz::PVisibleRenderNode* node, const Attributes& attributes,
             const char* name);
    // The control of a "TextNode" template bound to the node, named after
    // the node's COLLADA name.
    KdUIText(KdUserInterface* screen, Zaviz::PVisibleRenderNode* node,
             const Zaviz::PUserAttributeList* templateList);
    ~KdUIText() override;

    int32_t GetKind() const override { return kKindText; }
    virtual void SetNodeEnabled(bool enabled);

    // Expands the text variables and shows the text as written: "%%" shows
    // one "%", and nothing else is read as a directive.
    void SetText(const char* text);
    // Applies the stored text again unless it is the table's "NONE".
    void RefreshText();
    const char* GetText() const { return m_text.c_str(); }
    void ShowNextPage();

    void SetColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    void GetColor(uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const;
    void SetShadowColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    void GetShadowColor(uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const;
    void SetShadowVisible(bool visible);
    bool HasShadow() const { return m_shadow; }
    // The substitute font of that name's record.
    void SetFont(const char* fontName);
    void SetFontSize(int32_t size);
    void SetFontName(const char* fontName);
    const char* GetFontName() const { return m_fontName; }
    // The font name followed by "Bold", cut to the capacity.
    void FormatBoldFontName(char* out, uint32_t capacity) const;
    void ReleaseTextTextures(bool unbind);
    // A control with this one's name, screen, font and shadow flag, laid out
    // on the given node; it is not in the screen's control list.
    KdUIText* Clone(Zaviz::PVisibleRenderNode* node) const;

    KdTextLayout* GetLayout() const { return m_layout; }
    Zaviz::PVisibleRenderNode* GetNode() const { return m_node; }
    int32_t GetFontSize() const { return m_fontSize; }

private:
    KdUIText(const KdUIText& source, Zaviz::PVisibleRenderNode* node);

    KdTextLayout* m_layout = nullptr;
    Zaviz::PVisibleRenderNode* m_node;
    std::string m_text;
    char m_fontName[kFontNameCapacity] = {};
    int32_t m_fontSize = -1;
    bool m_shadow = false;
};
