/*
 * Builds a text control from a template's attributes and keeps it showing text on a render node.
 * The attributes are read first; the constructor then turns the text key into a string, adds the
 * font record's offsets and creates the layout, and later calls for text, colour, font and paging
 * go through that layout. Construction stores the string without sending it to the layout, so
 * SetText or RefreshText has to follow. Methods that use the layout do nothing when there is none.
 */
#include "framework/media/KdUIText.h"

#include <cstdio>
#include <cstring>

#include "engine/render/scene/PRenderNode.h"
#include "engine/render/text/PTextCommon.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdTextVariableManager.h"
#include "framework/media/KdFontManager.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIManager.h"

namespace {

// A null name is stored as an empty string, and a name longer than the buffer is cut so that the
// terminator still fits.
void CopyName(char* out, uint32_t capacity, const char* name)
{
    std::snprintf(out, capacity, "%s", name ? name : "");
}

// Gives the delegating constructor its attributes in a single expression. The result of
// ReadAttributes is dropped, so an incomplete template still produces a control, built with the
// defaults of whatever could not be read.
KdUIText::Attributes FromTemplate(const Zaviz::PUserAttributeList* templateList)
{
    KdUIText::Attributes attributes;
    KdUIText::ReadAttributes(templateList, attributes);
    return attributes;
}

} // namespace

bool KdUIText::ReadAttributes(const Zaviz::PUserAttributeList* templateList, Attributes& attributes)
{
    // Keeps the first required attribute that failed, so the log names one even when several are
    // absent. Reading goes on after a failure so that the remaining attributes are still filled.
    const char* missing = nullptr;
    // A string is assigned only when the read succeeds with a non-null value; otherwise it keeps
    // its earlier content.
    auto text = [&](const char* name, std::string& out) {
        const char* value = nullptr;
        if (KdLLEParser::GetString(templateList, name, &value) && value)
            out = value;
        else if (!missing)
            missing = name;
    };
    if (!KdLLEParser::GetInt(templateList, "FontSize", &attributes.fontSize))
        missing = "FontSize";
    if (!KdLLEParser::GetFloat(templateList, "Width", &attributes.width) && !missing)
        missing = "Width";
    if (!KdLLEParser::GetFloat(templateList, "Height", &attributes.height) && !missing)
        missing = "Height";
    text("TextID", attributes.textId);
    text("AlignH", attributes.alignH);
    text("AlignV", attributes.alignV);
    text("FontName", attributes.fontName);
    // From here the attributes are optional: the results are not checked, so an absent one does
    // not make the read fail.
    KdLLEParser::GetInt(templateList, "LineSpaceOffset", &attributes.lineSpaceOffset);
    KdLLEParser::GetInt(templateList, "LineCount", &attributes.lineCount);
    KdLLEParser::GetBool(templateList, "Shadow", &attributes.shadow);
    KdLLEParser::GetInt(templateList, "TextureWidth", &attributes.textureWidth);
    KdLLEParser::GetInt(templateList, "TextureHeight", &attributes.textureHeight);
    KdLLEParser::GetInt(templateList, "FontResolution", &attributes.fontResolution);
    if (missing) {
        // The object name is asked for only when there is a list; with a null list the log shows
        // empty quotes.
        const char* object = templateList ? KdLLEParser::GetObjectName(templateList) : nullptr;
        KdLog::Printf("KdUIText::ReadAttributes: \"%s\" has no %s", object ? object : "", missing);
        return false;
    }
    return true;
}

// The comparison is exact and case-sensitive, so "center" falls through to 0 just as null does.
int32_t KdUIText::ParseAlignH(const char* text)
{
    if (!text)
        return 0;
    if (std::strcmp(text, "Center") == 0)
        return 1;
    if (std::strcmp(text, "Right") == 0)
        return 2;
    return 0;
}

// Returns the layout's own constants because the value goes straight into its parameters; null and
// unknown words mean top.
int32_t KdUIText::ParseAlignV(const char* text)
{
    if (!text)
        return KdTextLayout::kTop;
    if (std::strcmp(text, "Middle") == 0)
        return KdTextLayout::kMiddle;
    if (std::strcmp(text, "Bottom") == 0)
        return KdTextLayout::kBottom;
    return KdTextLayout::kTop;
}

int32_t KdUIText::DefaultLineCount(float height, int32_t fontSize)
{
    // Written as !(height > 0) so that a NaN height is rejected along with zero and negative ones.
    if (fontSize <= 0 || !(height > 0.0f))
        return 0;
    const float lines = height / float(fontSize);
    // A height of 100 with a size of 24 gives 4.17, hence 4 lines. The limit is compared as a
    // float before the conversion, because converting a huge quotient to int32_t first would be
    // undefined.
    return lines < float(KdTextLayout::kMaxLines) ? int32_t(lines) : int32_t(KdTextLayout::kMaxLines);
}

// The control's name is the given one, else the node's, else empty. The base class is initialised
// before m_node, which is why the parameter is used here.
KdUIText::KdUIText(KdUserInterface* screen, Zaviz::PVisibleRenderNode* node, const Attributes& attributes,
                   const char* name)
    : KdUIControl(screen, name   ? name
                          : node ? node->getName()
                                 : ""),
      m_node(node)
{
    const char* key = attributes.textId.c_str();
    const char* text = key;
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    // Without a dictionary manager, without an entry or with a null result, text is set back to
    // the key, so m_text is never built from a null pointer.
    if (!dictionaries || !dictionaries->LookupString(KdUIManager::GetTextTableName(), key, text) || !text)
        text = key;
    m_text = text;

    const char* fontName = attributes.fontName.c_str();
    KdFontManager* fonts = KdFontManager::GetInstance();
    // Without a font manager the font is null and the offsets are zero, so the template's own
    // numbers are used unchanged.
    Zaviz::PFont* font = fonts ? fonts->GetSubstituteFont(fontName) : nullptr;
    const int32_t sizeOffset = fonts ? fonts->GetSizeOffset(fontName) : 0;
    const int32_t resolutionOffset = fonts ? fonts->GetResolutionOffset(fontName) : 0;
    const int32_t lineSpaceOffset = fonts ? fonts->GetLineSpaceOffset(fontName) : 0;

    KdTextLayout::Parameters parameters;
    parameters.fontSize = attributes.fontSize + sizeOffset;
    // The fallback is the template's size, before the size offset. With size 20, no resolution, a
    // size offset of 2 and a resolution offset of 4, the font size becomes 22 and the resolution
    // 24.
    parameters.fontResolution =
        (attributes.fontResolution >= 0 ? attributes.fontResolution : attributes.fontSize) + resolutionOffset;
    parameters.width = attributes.width;
    parameters.height = attributes.height;
    // An explicit count, even 0, is kept. The derived one also uses the template's size without
    // its offset: height 100 and size 20 give 5 lines whatever the font record adds.
    const int32_t lineCount = attributes.lineCount >= 0
                                  ? attributes.lineCount
                                  : DefaultLineCount(attributes.height, attributes.fontSize);
    parameters.lineCount = uint32_t(lineCount);
    parameters.lineSpaceOffset = attributes.lineSpaceOffset + lineSpaceOffset;
    parameters.alignH = ParseAlignH(attributes.alignH.c_str());
    parameters.alignV = ParseAlignV(attributes.alignV.c_str());
    parameters.textureWidth = attributes.textureWidth;
    parameters.textureHeight = attributes.textureHeight;
    // This control owns the layout, and the destructor deletes it.
    m_layout = new KdTextLayout(node, parameters, font);

    CopyName(m_fontName, sizeof(m_fontName), fontName);
    // The template's size is remembered here, not the one with the offset that the layout
    // received.
    m_fontSize = attributes.fontSize;
    m_shadow = attributes.shadow;
}

// The temporary attributes live until the delegated constructor has finished, so the pointers it
// takes into their strings stay valid. If the COLLADA name is null, the other constructor falls
// back to the node's name.
KdUIText::KdUIText(KdUserInterface* screen, Zaviz::PVisibleRenderNode* node,
                   const Zaviz::PUserAttributeList* templateList)
    : KdUIText(screen, node, FromTemplate(templateList), GetColladaNodeName(node))
{
}

KdUIText::KdUIText(const KdUIText& source, Zaviz::PVisibleRenderNode* node)
    : KdUIControl(source.GetScreen(), source.GetName()), m_node(source.m_node), m_text(source.m_text)
{
    CopyName(m_fontName, sizeof(m_fontName), source.m_fontName);
    m_fontSize = source.m_fontSize;
    m_shadow = source.m_shadow;
    // The copy needs a layout of its own: sharing the source's would make both destructors delete
    // the same object.
    m_layout = source.m_layout ? source.m_layout->Clone(node) : nullptr;
}

KdUIText::~KdUIText()
{
    delete m_layout;
}

// The result is allocated with new and no pointer to it is kept here, so the caller has to hold on
// to it.
KdUIText* KdUIText::Clone(Zaviz::PVisibleRenderNode* node) const
{
    return new KdUIText(*this, node);
}

void KdUIText::SetNodeEnabled(bool enabled)
{
    if (m_node)
        m_node->setEnabled(enabled);
}

// Shows a text without storing it: m_text is left alone, so a later RefreshText brings back the
// string found at construction.
void KdUIText::SetText(const char* text)
{
    if (!m_layout)
        return;
    // After expansion text points into this stack buffer, so what the layout receives lives only
    // until this function returns.
    char expanded[kTextCapacity];
    KdTextVariableManager* variables = KdTextVariableManager::GetInstance();
    if (variables) {
        variables->Expand(text ? text : "", expanded, sizeof(expanded));
        text = expanded;
    }
    m_layout->SetText(text);
}

void KdUIText::RefreshText()
{
    KdUIManager* manager = KdUIManager::GetInstance();
    const char* none = manager ? manager->GetNoneText() : "NONE";
    // When the stored text equals the "none" text, the layout is left as it is, not cleared. A
    // null "none" text counts as empty, and an empty m_text is then skipped.
    if (m_text != (none ? none : ""))
        SetText(m_text.c_str());
}

void KdUIText::ShowNextPage()
{
    if (m_layout)
        m_layout->ShowNextPage();
}

// The shadow follows the alpha of the text but keeps its own colour, so both fade together. With a
// shadow of (10, 20, 30, 255), setting a text alpha of 128 makes it (10, 20, 30, 128).
void KdUIText::SetColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    if (!m_layout)
        return;
    m_layout->SetColor(r, g, b, a);
    // The first line stands for the whole text: if it is absent or has its shadow off, no shadow
    // colour is touched.
    Zaviz::PTextCommon* first = m_layout->GetLineInstance(0);
    if (!first || !first->getShadowEnabled())
        return;
    uint32_t shadow[4] = {0, 0, 0, 0};
    first->getShadowColor(&shadow[0], &shadow[1], &shadow[2], &shadow[3]);
    m_layout->SetShadowColor(shadow[0], shadow[1], shadow[2], a);
}

// Without a layout the references are not written, so the caller should give them values
// beforehand.
void KdUIText::GetColor(uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const
{
    if (m_layout)
        m_layout->GetColor(r, g, b, a);
}

void KdUIText::SetShadowColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    if (m_layout)
        m_layout->SetShadowColor(r, g, b, a);
}

// As with GetColor, the outputs keep the caller's values when there is no layout.
void KdUIText::GetShadowColor(uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) const
{
    if (m_layout)
        m_layout->GetShadowColor(r, g, b, a);
}

void KdUIText::SetShadowVisible(bool visible)
{
    if (m_layout)
        m_layout->SetShadowVisible(visible);
}

// Changes the font of the layout only; the name returned by GetFontName is set separately through
// SetFontName.
void KdUIText::SetFont(const char* fontName)
{
    KdFontManager* fonts = KdFontManager::GetInstance();
    if (m_layout && fonts)
        m_layout->SetFont(fonts->GetSubstituteFont(fontName));
}

// The size is passed on as given, without adding the font record's offset here as the constructor
// does.
void KdUIText::SetFontSize(int32_t size)
{
    if (m_layout)
        m_layout->SetFontSize(size);
}

// Records the name for GetFontName and FormatBoldFontName; the layout keeps its font until SetFont
// is called.
void KdUIText::SetFontName(const char* fontName)
{
    CopyName(m_fontName, sizeof(m_fontName), fontName);
}

// With the name "Title" and a capacity of 8 the result is "TitleBo", seven characters and the
// terminator. A null or zero-sized buffer is left alone.
void KdUIText::FormatBoldFontName(char* out, uint32_t capacity) const
{
    if (out && capacity > 0)
        std::snprintf(out, capacity, "%s%s", m_fontName, "Bold");
}

void KdUIText::ReleaseTextTextures(bool unbind)
{
    if (m_layout)
        m_layout->ReleaseTextTextures(unbind);
}
