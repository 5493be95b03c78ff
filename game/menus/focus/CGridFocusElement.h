// Focus elements: what a grid cell shows while an entry of a grid focus's
// element table is in view, whether the entry can take the focus, and the id
// that scripts and owners find it by. Text elements carry a line of text,
// render-node elements a scene node. Both come from fixed pools made by the
// application's load and freed by its unload; the pools never grow.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector4.h"
#include "framework/core/KdAllocationPool.h"

namespace Zaviz {
class PNode;
} // namespace Zaviz

class CGridCell;

class CGridFocusElement {
public:
    enum Kind : int32_t { kKindText = 0, kKindRenderNode = 1 };
    enum Property : int32_t {
        kPropertyActive = 0,
        kPropertyColor = 1,
        kPropertyBold = 2,
        kPropertySizeOffset = 3,
        kPropertyCount = 4
    };
    // Room of an id: 63 characters and the terminator.
    static constexpr int32_t kIdSize = 64;

    virtual ~CGridFocusElement() = default;

    // Id empty, inactive, colour (0, 0, 0, 0), not bold, no size offset.
    virtual void Reset();
    virtual int32_t GetKind() const = 0;
    // From the cell's named properties: active unless the cell holds
    // "Active" with another value than "1"; the id from "Id", else the
    // COLLADA name of the cell's node.
    virtual void Bind(const CGridCell& cell);
    // Writes "Active=1" or "Active=0" into the cell.
    virtual void Describe(CGridCell& cell) const;

    bool IsActive() const { return GetPropertyInt(kPropertyActive) == 1; }
    void SetActive(bool active) { SetPropertyValue(kPropertyActive, active ? 1.0f : 0.0f); }

    // An index outside 0..3 is ignored (writes) or answers zero (reads).
    void SetPropertyValue(int32_t index, float value);
    void SetProperty(int32_t index, const Vector4& value);
    Vector4 GetProperty(int32_t index) const;
    int32_t GetPropertyInt(int32_t index) const;

    // Copies at most 63 characters; a longer id is cut. Null is empty.
    void SetId(const char* id);
    const char* GetId() const { return m_id; }

protected:
    char m_id[kIdSize] = {};
    Vector4 m_properties[kPropertyCount] = {};
};

class CGridFocusElementText : public CGridFocusElement,
                              public KdAllocationPoolElement<CGridFocusElementText> {
public:
    using KdAllocationPoolElement<CGridFocusElementText>::m_poolNext;
    // Room of a text: 127 characters and the terminator.
    static constexpr int32_t kTextSize = 128;

    // Text empty, then the base's reset.
    void Reset() override;
    int32_t GetKind() const override { return kKindText; }
    // The base's binding, then the colour of a text cell (its control's
    // when it has one, 0..1). The text stays the element's own: the cell's
    // control answers no text.
    void Bind(const CGridCell& cell) override;

    // Copies at most 127 characters; a longer text is cut. Null is empty.
    void SetText(const char* text);
    const char* GetText() const { return m_text; }

private:
    char m_text[kTextSize] = {};
};

class CGridFocusElementRenderNode : public CGridFocusElement,
                                    public KdAllocationPoolElement<CGridFocusElementRenderNode> {
public:
    using KdAllocationPoolElement<CGridFocusElementRenderNode>::m_poolNext;

    // No node, then the base's reset.
    void Reset() override;
    int32_t GetKind() const override { return kKindRenderNode; }
    // The base's binding, then the cell's node.
    void Bind(const CGridCell& cell) override;

    void SetNode(Zaviz::PNode* node) { m_node = node; }
    Zaviz::PNode* GetNode() const { return m_node; }

private:
    Zaviz::PNode* m_node = nullptr;
};

// Element counts of the two pools.
static constexpr uint32_t kGridFocusElementTextCount = 512;
static constexpr uint32_t kGridFocusElementRenderNodeCount = 128;

// Makes the pools "GridFocusElementText" and "GridFocusElementRenderNode"
// (again after a destroy; a second create keeps the pools there).
void CreateFocusElementPools();
// Frees both pools; elements still taken must not be used afterwards.
void DestroyFocusElementPools();
bool FocusElementPoolsExist();

// A reset element from the pool of that kind; null (with a log line) for
// another kind, without pools, or when every element of the pool is taken.
CGridFocusElement* CreateFocusElement(int32_t kind);
// Gives an element back to the pool of its kind; null is ignored, and so is
// an element that is not taken from the current pools.
void FreeFocusElement(CGridFocusElement* element);
