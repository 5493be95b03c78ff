/*
 * Holds a grid cell's values (ints, floats, strings, flags) and passes position, visibility, text
 * and colour on to the scene node or text control the cell is bound to. Bind attaches the node and
 * the template, LoadLevelData then fills the value slots from that template, and Reset returns the
 * cell to an unbound, zeroed state. Slot accessors share one range check, so a bad index is logged
 * and yields a neutral value. Text cells keep their own copy of the colour, which can be read back
 * even when no text control was found.
 */
#include "game/common/grid/CGridCell.h"

#include <cstdio>
#include <cstring>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserInterface.h"

namespace {

// Guards the indexed accessors: a bad index logs the operation's name, after which getters return
// 0, an empty string or false and setters leave the cell unchanged.
bool IsIndexValid(int32_t index, const char* operation)
{
    if (index >= 0 && index < CGridCell::kValueCount)
        return true;
    KdLog::Printf("CGridCell::%s: index %d is outside 0..%d", operation, index, CGridCell::kValueCount - 1);
    return false;
}

// The shader-parameter walk: the node, then its children depth first in
// sibling order; it never stops early.
void SetParameterBelow(Zaviz::PNode* node, const char* name, const Vector4& value, bool isFloat)
{
    if (node->isA(Zaviz::PRenderNode::classDescriptor())) {
        const auto* render = static_cast<const Zaviz::PRenderNode*>(node);
        for (Zaviz::PRenderInstance* instance = render->getFirstRenderInstance(); instance;
             instance = instance->getNextInstance()) {
            // An instance that is not a stream instance, or has no shader, ends up with index -1
            // and is skipped like a shader lacking the parameter.
            Zaviz::PRenderStreamInstance* stream = Zaviz::asRenderStreamInstance(instance);
            Zaviz::PShaderInstance* shader = stream ? stream->getShaderInstance() : nullptr;
            const int32_t index = shader ? shader->findParameter(name, 0) : -1;
            if (index < 0)
                continue;
            // A float parameter takes the x component alone; the other three are ignored.
            if (isFloat)
                shader->setFloatParameterAt(uint32_t(index), value.x);
            else
                shader->setVectorParameterAt(uint32_t(index), value);
        }
    }
    for (Zaviz::PNode* child = node->getFirstChild(); child; child = child->getNextSibling())
        SetParameterBelow(child, name, value, isFloat);
}

uint8_t ToByte(float value)
{
    const float scaled = value * 255.0f;
    // The negated comparison also sends NaN to 0, which would otherwise reach the integer cast.
    if (!(scaled > 0.0f))
        return 0;
    // Adding 0.5 rounds to nearest: 0.5 scales to 127.5 and becomes 128. Clamping first keeps the
    // cast within a byte.
    return scaled >= 255.0f ? 255 : uint8_t(scaled + 0.5f);
}

} // namespace

// t is not clamped, so values outside 0..1 extrapolate. From x = 2 to x = 10, t = 0.25 gives 1.5 +
// 2.5 = 4.
Vector3 CGridCellScrollData::LerpPosition(float t) const
{
    return Vector3::add(Vector3::scale(startPosition, 1.0f - t), Vector3::scale(endPosition, t));
}

// ---- CGridCell ----

void CGridCell::Bind(Zaviz::PNode* node, Zaviz::PUserAttributeList* cellTemplate, KdMultiAnimObject*)
{
    m_node = node;
    m_template = cellTemplate;
}

void CGridCell::Reset()
{
    m_node = nullptr;
    m_template = nullptr;
    std::memset(m_iInfo, 0, sizeof(m_iInfo));
    std::memset(m_strInfo, 0, sizeof(m_strInfo));
    std::memset(m_fInfo, 0, sizeof(m_fInfo));
    std::memset(m_bInfo, 0, sizeof(m_bInfo));
    m_scrollData = nullptr;
}

// Without wholeSubtree the enabled state of the descendants is left as it is; with it, they are
// all set to the same state.
void CGridCell::SetShown(bool shown, bool wholeSubtree)
{
    if (!m_node)
        return;
    if (wholeSubtree)
        SetNodeEnabledRecursive(m_node, shown);
    else
        m_node->setEnabled(shown);
}

void CGridCell::SetWorldPosition(const Vector3& point)
{
    if (m_node)
        SetNodeWorldPosition(m_node, point);
}

namespace {

// The walk starts at the cell's node, or at its parent for a pivot node.
void WalkShaderParameter(Zaviz::PNode* node, const char* name, const Vector4& value, bool isFloat)
{
    if (!node || !name)
        return;
    // Starting at the parent means the pivot's siblings receive the parameter too. The marker may
    // stand anywhere in the name, and a pivot without a parent is walked from itself.
    if (node->getName() && std::strstr(node->getName(), "_PIVOT") && node->getParent())
        node = node->getParent();
    SetParameterBelow(node, name, value, isFloat);
}

} // namespace

void CGridCell::SetShaderParameterFloat(const char* name, float value)
{
    WalkShaderParameter(m_node, name, Vector4::constructXYZW(value, 0.0f, 0.0f, 0.0f), true);
}

void CGridCell::SetShaderParameterVector(const char* name, const Vector4& value)
{
    WalkShaderParameter(m_node, name, value, false);
}

Vector3 CGridCell::GetWorldPosition() const
{
    return m_node ? m_node->getWorldMatrix().getTranslation() : Vector3::constructSplat(0.0f);
}

Vector3 CGridCell::GetLocalPosition() const
{
    return m_node ? m_node->getLocalTransform().getTranslation() : Vector3::constructSplat(0.0f);
}

void CGridCell::LoadLevelData()
{
    if (!m_template)
        return;
    for (int32_t i = 0; i < kValueCount; ++i) {
        char name[16];
        // The defaults are set anew on each pass, so a value the parser does not write becomes 0
        // or empty instead of repeating the previous slot's. The flags are not read from the
        // template.
        int32_t integer = 0;
        std::snprintf(name, sizeof(name), "iInfo%d", i);
        KdLLEParser::GetInt(m_template, name, &integer);
        m_iInfo[i] = integer;
        const char* text = "";
        std::snprintf(name, sizeof(name), "strInfo%d", i);
        KdLLEParser::GetString(m_template, name, &text);
        SetString(i, text);
        float number = 0.0f;
        std::snprintf(name, sizeof(name), "fInfo%d", i);
        KdLLEParser::GetFloat(m_template, name, &number);
        m_fInfo[i] = number;
    }
    m_scrollData = nullptr;
}

int32_t CGridCell::GetInt(int32_t index) const
{
    return IsIndexValid(index, "GetInt") ? m_iInfo[index] : 0;
}

void CGridCell::SetInt(int32_t index, int32_t value)
{
    if (IsIndexValid(index, "SetInt"))
        m_iInfo[index] = value;
}

const char* CGridCell::GetString(int32_t index) const
{
    return IsIndexValid(index, "GetString") ? m_strInfo[index] : "";
}

void CGridCell::SetString(int32_t index, const char* text)
{
    if (!IsIndexValid(index, "SetString"))
        return;
    text = text ? text : "";
    const size_t length = std::strlen(text);
    // The terminator takes one character, so a text of exactly kStringSize characters is already
    // cut.
    if (length >= size_t(kStringSize))
        KdLog::Printf("CGridCell::SetString: a text of %zu characters is cut at %d", length, kStringSize - 1);
    std::snprintf(m_strInfo[index], kStringSize, "%s", text);
}

float CGridCell::GetFloat(int32_t index) const
{
    return IsIndexValid(index, "GetFloat") ? m_fInfo[index] : 0.0f;
}

void CGridCell::SetFloat(int32_t index, float value)
{
    if (IsIndexValid(index, "SetFloat"))
        m_fInfo[index] = value;
}

bool CGridCell::GetBool(int32_t index) const
{
    return IsIndexValid(index, "GetBool") ? m_bInfo[index] : false;
}

void CGridCell::SetBool(int32_t index, bool value)
{
    if (IsIndexValid(index, "SetBool"))
        m_bInfo[index] = value;
}

int32_t CGridCell::FindNamedProperty(const char* name) const
{
    name = name ? name : "";
    const size_t length = std::strlen(name);
    for (int32_t i = 0; i < kValueCount; ++i) {
        const char* slot = m_strInfo[i];
        // The "=" right after the name prevents prefix matches: "Col" finds "Col=3" but not
        // "Color=3". An empty name finds the first empty slot, which SetNamedProperty uses to look
        // for room.
        if (length == 0 ? slot[0] == '\0' : std::strncmp(slot, name, length) == 0 && slot[length] == '=')
            return i;
    }
    return -1;
}

const char* CGridCell::GetNamedProperty(const char* name) const
{
    if (!name || !name[0])
        return nullptr;
    const int32_t index = FindNamedProperty(name);
    // Skips the name and the "=": for "Speed", "Speed=12" gives "12". The result points into the
    // cell's slot, so it changes when that slot is rewritten.
    return index < 0 ? nullptr : m_strInfo[index] + std::strlen(name) + 1;
}

// The slot already holding the name is preferred, then the first empty one; when all are taken,
// slot 0 is overwritten.
void CGridCell::SetNamedProperty(const char* name, const char* value)
{
    name = name ? name : "";
    value = value ? value : "";
    int32_t index = FindNamedProperty(name);
    if (index < 0)
        index = FindNamedProperty("");
    if (index < 0)
        index = 0;
    // Joining in a separate buffer lets value point into this cell, as a result of
    // GetNamedProperty does, since the slot is written only afterwards.
    char joined[256];
    std::snprintf(joined, sizeof(joined), "%s=%s", name, value);
    SetString(index, joined);
}

void CGridCell::AddValues(const CGridCell& other, CGridCell& out) const
{
    for (int32_t i = 0; i < kValueCount; ++i) {
        // Unsigned arithmetic makes overflow wrap instead of being undefined. Each slot is read
        // before it is written, so out may be either operand; strings and flags are not touched.
        out.m_iInfo[i] = int32_t(uint32_t(m_iInfo[i]) + uint32_t(other.m_iInfo[i]));
        out.m_fInfo[i] = m_fInfo[i] + other.m_fInfo[i];
    }
}

void CGridCell::SubtractValues(const CGridCell& other, CGridCell& out) const
{
    for (int32_t i = 0; i < kValueCount; ++i) {
        out.m_iInfo[i] = int32_t(uint32_t(m_iInfo[i]) - uint32_t(other.m_iInfo[i]));
        out.m_fInfo[i] = m_fInfo[i] - other.m_fInfo[i];
    }
}

// ---- CGridCellText ----

void CGridCellUIText::SetText(const char* text)
{
    if (m_text)
        m_text->SetText(text);
}

void CGridCellUIText::SetColor(const uint8_t rgba[4])
{
    if (m_text)
        m_text->SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void CGridCellUIText::GetColor(uint8_t rgba[4]) const
{
    // Opaque white is reported when no control is attached.
    uint32_t r = 255, g = 255, b = 255, a = 255;
    if (m_text)
        m_text->GetColor(r, g, b, a);
    const uint32_t channels[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i)
        rgba[i] = uint8_t(channels[i] > 255 ? 255 : channels[i]);
}

void CGridCellText::Bind(Zaviz::PNode* node, Zaviz::PUserAttributeList* cellTemplate,
                         KdMultiAnimObject* animatedObject)
{
    CGridCell::Bind(node, cellTemplate, animatedObject);
    // Detaching first means the early returns below leave no link to the previously bound control.
    m_text = nullptr;
    m_uiText.Attach(nullptr);
    // The screen that owns the animated object holds the cell's text control;
    // a grid outside a screen has none.
    auto* screen = dynamic_cast<KdUserInterface*>(animatedObject);
    if (!node || !screen)
        return;
    // The text's name is the node's name up to its first "-node".
    char textName[128];
    std::snprintf(textName, sizeof(textName), "%s", node->getName() ? node->getName() : "");
    // For example, "score-node2" gives "score"; a name without the suffix is used whole.
    if (char* suffix = std::strstr(textName, "-node"))
        *suffix = '\0';
    KdUIText* text = screen->FindTextControl(node, textName);
    if (!text)
        return;
    m_uiText.Attach(text);
    m_text = &m_uiText;
    // Takes over the control's current colour, so a later SetAlpha keeps its red, green and blue.
    m_text->GetColor(m_color);
}

void CGridCellText::Reset()
{
    CGridCell::Reset();
    m_text = nullptr;
    m_uiText.Attach(nullptr);
    std::memset(m_color, 255, sizeof(m_color));
}

// The copy is updated even without a control, so GetAlpha and GetColor still report the last
// colour set.
void CGridCellText::StoreColor(const uint8_t rgba[4])
{
    std::memcpy(m_color, rgba, sizeof(m_color));
    if (m_text)
        m_text->SetColor(m_color);
}

void CGridCellText::SetAlpha(float alpha)
{
    const uint8_t rgba[4] = {m_color[0], m_color[1], m_color[2], ToByte(alpha)};
    StoreColor(rgba);
    // The shader receives the unrounded alpha, while GetAlpha returns the stored byte: 0.5 reads
    // back as 128 / 255, about 0.502.
    SetShaderParameterFloat("fAlpha", alpha);
}

float CGridCellText::GetAlpha() const
{
    return float(m_color[3]) / 255.0f;
}

void CGridCellText::SetColor(const Vector4& color)
{
    const uint8_t rgba[4] = {ToByte(color.x), ToByte(color.y), ToByte(color.z), ToByte(color.w)};
    StoreColor(rgba);
    // The material gets the colour as given, including components outside 0..1 that the stored
    // bytes clamp.
    SetShaderParameterVector("colEmissive", color);
}

Vector4 CGridCellText::GetColor() const
{
    return Vector4::constructXYZW(float(m_color[0]) / 255.0f, float(m_color[1]) / 255.0f,
                                  float(m_color[2]) / 255.0f, float(m_color[3]) / 255.0f);
}

void CGridCellText::SetText(const char* text)
{
    if (m_text)
        m_text->SetText(text ? text : "");
}
