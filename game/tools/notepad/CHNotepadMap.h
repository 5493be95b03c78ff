// The map tab's screen ("HNotepadMap"): the list of locations (grid "List"),
// the drawn map "PlanMap" with nine pins "Pin00".."Pin08" (each with its
// "Lock" child shown for a locked location), the target marker "PlaneCible"
// under which the focused location's pin comes to rest, and the title and
// description of the focused location. Pins are placed from pixel
// coordinates of the map's picture: x' = 2Rx/W - R and z' = U - 2Uy/H, with
// R the x of "MapRight", U the z of "MapUp" and W by H the size of the
// picture bound to the map's "texBase".
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "engine/core/math/Vector4.h"
#include "game/components/hud/CHList.h"

namespace Zaviz {
class PNode;
} // namespace Zaviz

class KdUIText;

class CHNotepadMap : public CHList {
public:
    static constexpr int32_t kPinCount = 9;
    static constexpr int32_t kIdSize = 128;
    static constexpr const char* kFreeId = "Invalid";
    // "colAdditive" of the focused location's pin and of the others.
    static const Vector4 kFocusedPinColor;
    static const Vector4 kPinColor;

    CHNotepadMap() : CHList("HNotepadMap") {}
    void OnInit() override;
    void OnRelease() override;

    // Every pin free ("Invalid"), hidden with its "Lock", at (0, 0).
    void ResetPins();
    // Pin 0..8 takes the id and the place of the map's pixel (x, y), shown,
    // its "Lock" shown only when locked; another index is ignored.
    void SetPin(int32_t pin, const char* id, int32_t x, int32_t y, bool shown, bool locked);
    // The pin holding the id; -1 when none.
    int32_t FindPin(const char* id) const;
    // The pin of the id takes the focused colour, every other the plain one.
    void HighlightPin(const char* id);
    Vector3 GetMapPosition() const;
    void SetMapPosition(const Vector3& position);
    // The map position that brings the pin under the target: the target's
    // local translation less the pin's, y from the map's own.
    Vector3 GetPinTarget(int32_t pin) const;
    // Nothing for a pin outside 0..8.
    void SnapToPin(int32_t pin);
    void SetTexts(const char* title, const char* description);

    // The local translation of a pin at the map's pixel (x, y); y of the
    // translation is kept. A map without a picture size leaves (x', z') at
    // the origin.
    Vector3 PlaceOf(int32_t x, int32_t y, float keptY) const;
    void SetMapMeasures(float halfWidth, float halfHeight, float width, float height);
    const char* GetPinId(int32_t pin) const;
    Zaviz::PNode* GetPinNode(int32_t pin) const;
    Zaviz::PNode* GetPinLock(int32_t pin) const;
    // The colour HighlightPin last gave the pin.
    const Vector4& GetPinColor(int32_t pin) const;
    Zaviz::PNode* GetMapNode() const { return m_map; }
    Zaviz::PNode* GetTargetNode() const { return m_target; }
    KdUIText* GetTitle() const { return m_title; }
    KdUIText* GetDescription() const { return m_description; }

private:
    struct Pin {
        char id[kIdSize] = {};
        Zaviz::PNode* node = nullptr;
        Zaviz::PNode* lock = nullptr;
        Vector4 color = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
    };

    Pin m_pins[kPinCount];
    Zaviz::PNode* m_map = nullptr;
    Zaviz::PNode* m_target = nullptr;
    KdUIText* m_title = nullptr;
    KdUIText* m_description = nullptr;
    float m_halfWidth = 0.0f;
    float m_halfHeight = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
};
