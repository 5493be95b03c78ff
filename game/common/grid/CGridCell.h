// A cell of a grid: one scene node and a small record of script values (six
// integers, six strings of 31 characters, six floats, six flags). Text cells
// show their text through a text control of a user interface; render-node
// cells draw their node unchanged. Cells come from fixed pools (CGrid.h).
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/scene/PTraversal.h"
#include "framework/core/KdAllocationPool.h"

namespace Zaviz {
class PNode;
class PUserAttributeList;
} // namespace Zaviz

class KdMultiAnimObject;
class KdUIText;

// Scroll positions and alphas of a cell, lent by grid focus while it has the
// grid prepared.
class CGridCellScrollData : public KdAllocationPoolElement<CGridCellScrollData> {
public:
    virtual ~CGridCellScrollData() = default;

    Vector3 LerpPosition(float t) const;
    float LerpAlpha(float t) const { return (1.0f - t) * startAlpha + t * endAlpha; }

    Vector3 startPosition = Vector3::constructSplat(0.0f);
    Vector3 endPosition = Vector3::constructSplat(0.0f);
    float startAlpha = 0.0f;
    float endAlpha = 0.0f;
};

// What a text cell needs of the user interface's text control; the user
// interface fills it when its text controls are there.
class CGridCellTextControl {
public:
    virtual ~CGridCellTextControl() = default;
    virtual void SetText(const char* text) = 0;
    // Colour as bytes 0..255: red, green, blue, alpha.
    virtual void SetColor(const uint8_t rgba[4]) = 0;
    virtual void GetColor(uint8_t rgba[4]) const = 0;
};

// A user-interface text control as a text cell drives it.
class CGridCellUIText : public CGridCellTextControl {
public:
    void Attach(KdUIText* text) { m_text = text; }
    void SetText(const char* text) override;
    void SetColor(const uint8_t rgba[4]) override;
    void GetColor(uint8_t rgba[4]) const override;

private:
    KdUIText* m_text = nullptr;
};

class CGridCell : public Zaviz::PTraversal {
public:
    static constexpr int32_t kValueCount = 6;
    // Room of a string slot: 31 characters and the terminator.
    static constexpr int32_t kStringSize = 32;
    enum Kind : int32_t { kKindText = 0, kKindRenderNode = 1 };

    CGridCell() = default;
    ~CGridCell() override = default;

    virtual void Bind(Zaviz::PNode* node, Zaviz::PUserAttributeList* cellTemplate,
                      KdMultiAnimObject* animatedObject);
    virtual void SetAlpha(float alpha) = 0;
    // -1 for cells without a text.
    virtual float GetAlpha() const = 0;
    virtual void SetColor(const Vector4& color) = 0;
    virtual Vector4 GetColor() const = 0;
    virtual int32_t GetKind() const = 0;

    // Back to the state of a cell fresh from its pool: no node, values zero.
    virtual void Reset();

    // The node enabled or not; with wholeSubtree, every node below it too.
    void SetShown(bool shown, bool wholeSubtree);
    // The node's world matrix keeps its rotation and gets the point as its
    // translation; the local transform follows from the parent's world
    // matrix (brought up to date first), or is that matrix without parent.
    void SetWorldPosition(const Vector3& point);
    Vector3 GetWorldPosition() const;
    Vector3 GetLocalPosition() const;

    // Sets the named parameter of the shader instance of every render-stream
    // instance of every render node at and below the cell's node (its parent
    // when the node's name holds "_PIVOT"); missing parameters are skipped.
    void SetShaderParameterFloat(const char* name, float value);
    void SetShaderParameterVector(const char* name, const Vector4& value);

    // iInfo[i], strInfo[i] and fInfo[i] from the template's attributes
    // "iInfo<i>", "strInfo<i>" and "fInfo<i>" (0 or "" when absent); bInfo
    // is not touched, the scroll data is let go.
    void LoadLevelData();

    // Value access by index 0..5; an index outside answers 0, "" or false
    // and a write there is ignored, both with a log line.
    int32_t GetInt(int32_t index) const;
    void SetInt(int32_t index, int32_t value);
    const char* GetString(int32_t index) const;
    // Copies at most 31 characters; a longer text is cut with a log line.
    void SetString(int32_t index, const char* text);
    float GetFloat(int32_t index) const;
    void SetFloat(int32_t index, float value);
    bool GetBool(int32_t index) const;
    void SetBool(int32_t index, bool value);

    // Named properties are string slots holding "name=value". The slot of
    // the name: its text begins with the name followed by "=" (an empty
    // name finds the first empty slot); -1 when none.
    int32_t FindNamedProperty(const char* name) const;
    // The text after "name="; null when no slot holds the name.
    const char* GetNamedProperty(const char* name) const;
    // Stores "name=value" (cut at 31 characters) in the name's slot, else
    // the first empty one, else slot 0.
    void SetNamedProperty(const char* name, const char* value);

    // Integers and floats: this cell's values plus (minus) the other's, into out.
    void AddValues(const CGridCell& other, CGridCell& out) const;
    void SubtractValues(const CGridCell& other, CGridCell& out) const;

    Zaviz::PNode* GetNode() const { return m_node; }
    void SetNode(Zaviz::PNode* node) { m_node = node; }
    Zaviz::PUserAttributeList* GetTemplate() const { return m_template; }
    CGridCellScrollData* GetScrollData() const { return m_scrollData; }
    void SetScrollData(CGridCellScrollData* data) { m_scrollData = data; }

protected:
    Zaviz::PNode* m_node = nullptr;
    Zaviz::PUserAttributeList* m_template = nullptr;
    int32_t m_iInfo[kValueCount] = {};
    char m_strInfo[kValueCount][kStringSize] = {};
    float m_fInfo[kValueCount] = {};
    bool m_bInfo[kValueCount] = {};
    CGridCellScrollData* m_scrollData = nullptr;
};

// A cell that shows its text. Its colour is kept here as well as in its
// control, so that it reads back what was set when no control is bound.
// Alpha also goes to the node's shaders as "fAlpha", colour as "colEmissive".
class CGridCellText : public CGridCell, public KdAllocationPoolElement<CGridCellText> {
public:
    using KdAllocationPoolElement<CGridCellText>::m_poolNext;

    void Bind(Zaviz::PNode* node, Zaviz::PUserAttributeList* cellTemplate,
              KdMultiAnimObject* animatedObject) override;
    void SetAlpha(float alpha) override;
    float GetAlpha() const override;
    void SetColor(const Vector4& color) override;
    Vector4 GetColor() const override;
    int32_t GetKind() const override { return kKindText; }
    // Also no text control, and white.
    void Reset() override;

    void SetText(const char* text);
    CGridCellTextControl* GetTextControl() const { return m_text; }
    void SetTextControl(CGridCellTextControl* control) { m_text = control; }

private:
    void StoreColor(const uint8_t rgba[4]);

    CGridCellTextControl* m_text = nullptr;
    // The control found in the screen at binding, which m_text points to.
    CGridCellUIText m_uiText;
    uint8_t m_color[4] = {255, 255, 255, 255};
};

// A cell whose node is drawn unchanged: alpha and colour do nothing.
class CGridCellRenderNode : public CGridCell, public KdAllocationPoolElement<CGridCellRenderNode> {
public:
    using KdAllocationPoolElement<CGridCellRenderNode>::m_poolNext;

    void SetAlpha(float) override {}
    float GetAlpha() const override { return -1.0f; }
    void SetColor(const Vector4&) override {}
    Vector4 GetColor() const override { return Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f); }
    int32_t GetKind() const override { return kKindRenderNode; }
};
