// The headquarters map's HUD ("HHQToolMap"): a 3D map scene with one node
// per path under "Pathes" ("<path>_Path") and one per location under
// "Locations" ("<location>_Location"), the path list's grid "List", and the
// markers under "PointRoot": the start and end location markers with their
// texts, the spots on the two locations, and the path's description and time.
#pragma once

#include <cstdint>

#include "game/components/hud/CHList.h"

class KdUIText;

namespace Zaviz {
class PNode;
class PRenderNode;
} // namespace Zaviz

// The nodes below a root whose COLLADA name contains a suffix, named by the
// part before the suffix ("Dock_Location" is "Dock"), in depth-first order.
// At most 32; the extra ones are left out with a log line.
class CHQMapObjectList {
public:
    static constexpr int32_t kMaxRecords = 32;
    static constexpr int32_t kNameSize = 128;
    static constexpr int32_t kSuffixSize = 16;

    struct Record {
        char name[kNameSize];
        Zaviz::PNode* node;
        Zaviz::PNode* firstChild;
    };

    // Walks the root and all its descendants; a null root leaves the list empty.
    void Fill(Zaviz::PNode* root, const char* suffix);
    void Clear();
    // Exact name; null when absent.
    const Record* Find(const char* name) const;
    int32_t GetCount() const { return m_count; }
    const Record* GetRecord(int32_t index) const
    {
        return index >= 0 && index < m_count ? &m_records[index] : nullptr;
    }

private:
    void Visit(Zaviz::PNode* node);

    Zaviz::PNode* m_root = nullptr;
    char m_suffix[kSuffixSize] = {};
    int32_t m_count = 0;
    bool m_overflowLogged = false;
    Record m_records[kMaxRecords] = {};
};

class CHHQMap : public CHList {
public:
    CHHQMap() : CHList("HHQToolMap") {}

    // Enables or disables the path's node and its descendants.
    void ShowPath(const char* id, bool show);
    void ShowAllPaths(bool show);
    // "colAdditive" (r, g, b, a) and "fAlpha" on the path's node.
    void SetPathColor(const char* id, const float color[4], float alpha);
    void SetPathTexts(const char* description, const char* time);
    // "PathDescription" shown at the first child of the path's node.
    void PlacePathDescription(const char* id);
    // Both locations known: the spots on the location nodes; else nothing.
    void PlaceSpotMarkers(const char* from, const char* to);
    // Both locations known: the markers on the location nodes' first
    // children (a location node without children leaves its marker where
    // it is); else nothing.
    void PlaceLocationMarkers(const char* from, const char* to);
    void SetLocationTexts(const char* from, const char* to);
    // Hides the markers, the texts' nodes, every path and every location.
    void HideAll();
    // Places the marker at the target: x and z of the sum of the local
    // translations of the target and of its ancestors below "PointRoot";
    // the marker keeps its rotation and height. Nothing outside "PointRoot".
    void PlaceMarker(Zaviz::PNode* marker, Zaviz::PNode* target) const;

    const CHQMapObjectList& GetPaths() const { return m_paths; }
    const CHQMapObjectList& GetLocations() const { return m_locations; }
    Zaviz::PNode* GetNode(const char* name) const;
    KdUIText* GetText(const char* name) const;

    void OnInit() override;
    void OnRelease() override;
    void OnAppearEnter() override;

private:
    enum NodeIndex : int32_t {
        kPointRoot,
        kLocationBegin,
        kLocationEnd,
        kSpotBegin,
        kSpotEnd,
        kDescription,
        kTime,
        kPathes,
        kLocations,
        kNodeCount
    };
    enum TextIndex : int32_t {
        kLocationBeginText,
        kLocationEndText,
        kDescriptionText,
        kTimeText,
        kTextCount
    };

    void Forget();

    Zaviz::PNode* m_nodes[kNodeCount] = {};
    KdUIText* m_texts[kTextCount] = {};
    CHQMapObjectList m_paths;
    CHQMapObjectList m_locations;
};
