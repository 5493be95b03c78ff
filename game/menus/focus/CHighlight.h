// Focus highlights: what marks the cell that shows the focused element. A
// text cell takes a fixed highlight colour and gets its own colour back when
// cleared; a render-node cell blinks through an additive colour in its
// shaders ("colAdditive"): the highlight colour's lightness scaled by the
// blink clock (milliseconds, 1,000 for full strength), so that the added
// colour pulses between the highlight colour and black; a cleared blink
// adds black.
#pragma once

#include "engine/core/math/Vector4.h"

class CGridCell;

// The "colAdditive" value of the blink: when active, the colour (red,
// green, blue 0..1, alpha kept) with its lightness times value / 1000;
// when not active, (0, 0, 0, 1).
Vector4 ComputeAdditiveBlinkColor(const Vector4& color, bool active, float value);

class CHighlight {
public:
    virtual ~CHighlight() = default;

    // No longer marking: active false.
    virtual void Clear() { m_active = false; }
    // Takes the blink clock's value, then applies.
    virtual void Update(float value);
    // Carries the highlight to the target cell; nothing without a target.
    virtual void Apply() = 0;
    virtual void SetTarget(CGridCell* cell) { m_target = cell; }
    virtual const char* GetName() const = 0;
    // Takes again what the highlight restores from its target.
    virtual void Refresh() {}

    // Active, clock back to 0.
    void Activate();
    bool IsActive() const { return m_active; }
    float GetValue() const { return m_value; }
    CGridCell* GetTarget() const { return m_target; }
    void SetColor(const Vector4& color) { m_color = color; }
    const Vector4& GetColor() const { return m_color; }

protected:
    bool m_active = false;
    float m_value = 0.0f;
    CGridCell* m_target = nullptr;
    Vector4 m_color = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
};

// The blink of render-node cells; its colour is the highlight colour.
class CHighlightAdditiveBlink : public CHighlight {
public:
    // Inactive, then applied: the target adds black.
    void Clear() override;
    // Sets "colAdditive" on the target's render nodes.
    void Apply() override;
    const char* GetName() const override { return "AdditiveBlink"; }

    // What Apply last gave to "colAdditive" (black before any).
    const Vector4& GetAppliedColor() const { return m_applied; }

private:
    Vector4 m_applied = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 1.0f);
};

// The colour of text cells: the highlight colour while active, the normal
// colour (the target's own, taken when it became the target or at the last
// Refresh) otherwise.
class CHighlightTextColor : public CHighlight {
public:
    // Inactive, back to the normal colour, applied.
    void Clear() override;
    void Update(float value) override;
    // The colour onto the target cell.
    void Apply() override;
    // Takes the target, then its colour as the normal colour.
    void SetTarget(CGridCell* cell) override;
    const char* GetName() const override { return "TextColor"; }
    void Refresh() override;

    void SetHighlightColor(const Vector4& color) { m_highlightColor = color; }
    const Vector4& GetHighlightColor() const { return m_highlightColor; }
    const Vector4& GetNormalColor() const { return m_normalColor; }

private:
    Vector4 m_highlightColor = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 1.0f);
    Vector4 m_normalColor = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 1.0f);
};
