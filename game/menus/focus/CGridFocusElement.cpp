/*
 * Hands out focus elements from two fixed pools, one per kind, and fills them from grid cells. A
 * taken element is reset first; Bind then copies state in from a cell, and Describe writes the
 * active flag back out. The pools are file-level pointers shared by the create, take and free
 * functions, so they have to be created before the first element is requested.
 */
#include "game/menus/focus/CGridFocusElement.h"

#include <cstring>

#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/common/grid/CGridCell.h"

namespace {

KdAllocationPool<CGridFocusElementText>* s_textPool = nullptr;
KdAllocationPool<CGridFocusElementRenderNode>* s_renderNodePool = nullptr;

// Copies at most size - 1 characters and always terminates: with size 64, a 70-character text
// keeps its first 63 and the terminator lands at index 63. Null is copied as an empty text.
void CopyCut(char* out, int32_t size, const char* text)
{
    if (!text)
        text = "";
    size_t length = strnlen(text, size_t(size - 1));
    memcpy(out, text, length);
    out[length] = '\0';
}

template <class T> T* Take(KdAllocationPool<T>* pool, const char* name)
{
    if (!pool) {
        KdLog::Error("GridFocus", "no %s element: the focus element pools are not made", name);
        return nullptr;
    }
    if (pool->IsExhausted()) {
        KdLog::Error("GridFocus", "no %s element: all %u are in use", name, pool->GetCapacity());
        return nullptr;
    }
    T* element = pool->Allocate();
    // A recycled element still holds its previous user's id, properties and text or node, so it is
    // cleared before it is handed out.
    element->Reset();
    return element;
}

} // namespace

void CGridFocusElement::Reset()
{
    // The zeroed properties also make the element inactive, since IsActive needs a 1 in the active
    // property.
    m_id[0] = '\0';
    for (Vector4& property : m_properties)
        property = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
}

void CGridFocusElement::SetPropertyValue(int32_t index, float value)
{
    if (index >= 0 && index < kPropertyCount)
        m_properties[index].x = value;
}

void CGridFocusElement::SetProperty(int32_t index, const Vector4& value)
{
    if (index >= 0 && index < kPropertyCount)
        m_properties[index] = value;
}

Vector4 CGridFocusElement::GetProperty(int32_t index) const
{
    if (index >= 0 && index < kPropertyCount)
        return m_properties[index];
    return Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
}

int32_t CGridFocusElement::GetPropertyInt(int32_t index) const
{
    // The conversion drops the fraction, so a stored 1.9 reads as 1.
    return index >= 0 && index < kPropertyCount ? int32_t(m_properties[index].x) : 0;
}

void CGridFocusElement::SetId(const char* id)
{
    CopyCut(m_id, kIdSize, id);
}

void CGridFocusElement::Bind(const CGridCell& cell)
{
    const char* active = cell.GetNamedProperty("Active");
    // A cell without the property counts as active; any text but exactly "1", such as "true",
    // makes the element inactive.
    SetActive(!active || std::strcmp(active, "1") == 0);
    const char* id = cell.GetNamedProperty("Id");
    SetId(id ? id : GetColladaNodeName(cell.GetNode()));
}

void CGridFocusElement::Describe(CGridCell& cell) const
{
    // Uses the same "1" and "0" that Bind reads, so the flag survives a later bind.
    cell.SetNamedProperty("Active", IsActive() ? "1" : "0");
}

void CGridFocusElementText::Bind(const CGridCell& cell)
{
    CGridFocusElement::Bind(cell);
    // The kind check is what makes the unchecked cast below valid.
    if (cell.GetKind() != CGridCell::kKindText)
        return;
    const auto& textCell = static_cast<const CGridCellText&>(cell);
    Vector4 color = textCell.GetColor();
    if (const CGridCellTextControl* control = textCell.GetTextControl()) {
        uint8_t rgba[4] = {};
        control->GetColor(rgba);
        // The control gives bytes, scaled here to 0..1: 255 becomes 1.0 and 51 becomes 0.2.
        color =
            Vector4::constructXYZW(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f);
    }
    SetProperty(kPropertyColor, color);
}

void CGridFocusElementRenderNode::Bind(const CGridCell& cell)
{
    CGridFocusElement::Bind(cell);
    m_node = cell.GetNode();
}

void CGridFocusElementText::Reset()
{
    m_text[0] = '\0';
    CGridFocusElement::Reset();
}

void CGridFocusElementText::SetText(const char* text)
{
    CopyCut(m_text, kTextSize, text);
}

void CGridFocusElementRenderNode::Reset()
{
    m_node = nullptr;
    CGridFocusElement::Reset();
}

void CreateFocusElementPools()
{
    // Each pool is tested on its own, so an existing one keeps its taken elements.
    if (!s_textPool)
        s_textPool =
            new KdAllocationPool<CGridFocusElementText>(kGridFocusElementTextCount, "GridFocusElementText");
    if (!s_renderNodePool)
        s_renderNodePool = new KdAllocationPool<CGridFocusElementRenderNode>(kGridFocusElementRenderNodeCount,
                                                                             "GridFocusElementRenderNode");
}

void DestroyFocusElementPools()
{
    delete s_textPool;
    // With the pointer null, later requests log an error and later frees do nothing.
    s_textPool = nullptr;
    delete s_renderNodePool;
    s_renderNodePool = nullptr;
}

bool FocusElementPoolsExist()
{
    return s_textPool && s_renderNodePool;
}

CGridFocusElement* CreateFocusElement(int32_t kind)
{
    if (kind == CGridFocusElement::kKindText)
        return Take(s_textPool, "text");
    if (kind == CGridFocusElement::kKindRenderNode)
        return Take(s_renderNodePool, "render-node");
    KdLog::Error("GridFocus", "no focus element of kind %d", kind);
    return nullptr;
}

void FreeFocusElement(CGridFocusElement* element)
{
    if (!element)
        return;
    // The kind alone picks the pool and the cast, so GetKind must match the concrete class.
    if (element->GetKind() == CGridFocusElement::kKindText) {
        if (s_textPool)
            s_textPool->Free(static_cast<CGridFocusElementText*>(element));
    } else if (s_renderNodePool) {
        s_renderNodePool->Free(static_cast<CGridFocusElementRenderNode*>(element));
    }
}
