/*
 * Finds the map scene's nodes and texts by name at init, gathers the path and location nodes into
 * two lists by name suffix, and then shows, colours and moves them by path or location id. Init
 * fills the pointer arrays first, since the two lists are walked from roots found there; release
 * drops them again. Each appearance starts with the markers, paths and locations hidden, so
 * callers show what they need after that. A node or text missing from the scene stays null and is
 * skipped.
 */
#include "game/tools/hq/CHHQMap.h"

#include <cstdio>
#include <cstring>

#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"

namespace {

// Indexed by NodeIndex, so the order here must follow that enum.
const char* const kNodeNames[] = {"PointRoot",         "LocationBegin",   "LocationEnd",
                                  "SpotLocationBegin", "SpotLocationEnd", "PathDescription",
                                  "PathTime",          "Pathes",          "Locations"};
// In the order of TextIndex; a swapped pair would send a text to the wrong label.
const char* const kTextNames[] = {"LocationBegin_Text", "LocationEnd_Text", "PathDescription_Text",
                                  "PathTime_Text"};

void Enable(Zaviz::PNode* node, bool enabled)
{
    if (node)
        SetNodeEnabledRecursive(node, enabled);
}

} // namespace

// ---- the object list ----

void CHQMapObjectList::Clear()
{
    // Old records stay in the array; the zero count puts them out of reach of Find and GetRecord.
    m_root = nullptr;
    m_suffix[0] = '\0';
    m_count = 0;
    m_overflowLogged = false;
}

void CHQMapObjectList::Fill(Zaviz::PNode* root, const char* suffix)
{
    Clear();
    m_root = root;
    std::snprintf(m_suffix, sizeof m_suffix, "%s", suffix ? suffix : "");
    // strstr finds an empty suffix in any string, so without this check each named node would be
    // listed.
    if (root && m_suffix[0])
        Visit(root);
}

void CHQMapObjectList::Visit(Zaviz::PNode* node)
{
    const char* collada = GetColladaNodeName(node);
    // Takes the first occurrence, wherever it stands in the name: "Dock_Location" gives length 4
    // and the record "Dock", and "Dock_Location_2" gives "Dock" as well.
    const char* found = collada ? std::strstr(collada, m_suffix) : nullptr;
    if (found) {
        if (m_count < kMaxRecords) {
            Record& record = m_records[m_count++];
            const int length = int(found - collada);
            std::snprintf(record.name, sizeof record.name, "%.*s",
                          length < kNameSize ? length : kNameSize - 1, collada);
            record.node = node;
            record.firstChild = node->getFirstChild();
        } else if (!m_overflowLogged) {
            m_overflowLogged = true;
            KdLog::Printf(
                "CHQMapObjectList: more than %d nodes \"*%s\"; \"%s\" and those after it are left out\n",
                int(kMaxRecords), m_suffix, collada);
        }
    }
    // Goes on below a matching node too, so a match nested inside another gets its own record
    // after the outer one.
    for (Zaviz::PNode* child = node->getFirstChild(); child; child = child->getNextSibling())
        Visit(child);
}

const CHQMapObjectList::Record* CHQMapObjectList::Find(const char* name) const
{
    if (!name)
        return nullptr;
    // With duplicate names the first in depth-first order wins; the later ones can be reached by
    // index alone.
    for (int32_t index = 0; index < m_count; ++index)
        if (std::strcmp(m_records[index].name, name) == 0)
            return &m_records[index];
    return nullptr;
}

// ---- the HUD ----

void CHHQMap::Forget()
{
    for (Zaviz::PNode*& node : m_nodes)
        node = nullptr;
    for (KdUIText*& text : m_texts)
        text = nullptr;
    m_paths.Clear();
    m_locations.Clear();
}

void CHHQMap::OnInit()
{
    Forget();
    for (int32_t index = 0; index < kNodeCount; ++index)
        m_nodes[index] = FindNode(kNodeNames[index]);
    for (int32_t index = 0; index < kTextCount; ++index)
        m_texts[index] = FindHudText(*this, kTextNames[index]);
    m_paths.Fill(m_nodes[kPathes], "_Path");
    m_locations.Fill(m_nodes[kLocations], "_Location");
    CHList::OnInit();
}

void CHHQMap::OnRelease()
{
    // Dropped before the base class releases, so that no cached node or text is left to be used
    // once the scene goes.
    Forget();
    CHList::OnRelease();
}

void CHHQMap::OnAppearEnter()
{
    CHList::OnAppearEnter();
    // Runs last, so the hidden state stands after the base class's own work on appearing.
    HideAll();
}

Zaviz::PNode* CHHQMap::GetNode(const char* name) const
{
    for (int32_t index = 0; index < kNodeCount; ++index)
        if (name && std::strcmp(kNodeNames[index], name) == 0)
            return m_nodes[index];
    return nullptr;
}

KdUIText* CHHQMap::GetText(const char* name) const
{
    for (int32_t index = 0; index < kTextCount; ++index)
        if (name && std::strcmp(kTextNames[index], name) == 0)
            return m_texts[index];
    return nullptr;
}

void CHHQMap::HideAll()
{
    // Switches the marker nodes themselves, whereas paths and locations are disabled together with
    // their descendants.
    for (NodeIndex index : {kLocationBegin, kLocationEnd, kSpotBegin, kSpotEnd, kDescription, kTime})
        if (m_nodes[index])
            m_nodes[index]->setEnabled(false);
    ShowAllPaths(false);
    for (int32_t index = 0; index < m_locations.GetCount(); ++index)
        Enable(m_locations.GetRecord(index)->node, false);
}

void CHHQMap::ShowPath(const char* id, bool show)
{
    if (const CHQMapObjectList::Record* record = m_paths.Find(id))
        Enable(record->node, show);
}

void CHHQMap::ShowAllPaths(bool show)
{
    for (int32_t index = 0; index < m_paths.GetCount(); ++index)
        Enable(m_paths.GetRecord(index)->node, show);
}

void CHHQMap::SetPathColor(const char* id, const float color[4], float alpha)
{
    const CHQMapObjectList::Record* record = m_paths.Find(id);
    if (!record || !color)
        return;
    // The list holds plain scene nodes while the material parameters are set on a render node, so
    // that one is looked up by its full COLLADA name; record->name lacks the suffix and would not
    // match.
    Zaviz::PRenderNode* node = FindRenderNodeByColladaName(GetDatabase(), GetColladaNodeName(record->node));
    HudPicture::SetVector(node, "colAdditive",
                          Vector4::constructXYZW(color[0], color[1], color[2], color[3]));
    HudPicture::SetFloat(node, "fAlpha", alpha);
}

void CHHQMap::SetPathTexts(const char* description, const char* time)
{
    // A null becomes an empty string, so the previous path's text does not linger.
    if (m_texts[kDescriptionText])
        m_texts[kDescriptionText]->SetText(description ? description : "");
    if (m_texts[kTimeText])
        m_texts[kTimeText]->SetText(time ? time : "");
}

void CHHQMap::SetLocationTexts(const char* from, const char* to)
{
    if (m_texts[kLocationBeginText])
        m_texts[kLocationBeginText]->SetText(from ? from : "");
    if (m_texts[kLocationEndText])
        m_texts[kLocationEndText]->SetText(to ? to : "");
}

// Climbs from the target to "PointRoot", adding x and z on the way; the root's own translation is
// left out because the marker is set in the root's space. A target at (2, 0, 3) under a node at
// (10, 5, -1) gives x 12 and z 2. Rotation and scale of the nodes between are not applied, so the
// sum fits a hierarchy of pure translations.
void CHHQMap::PlaceMarker(Zaviz::PNode* marker, Zaviz::PNode* target) const
{
    Zaviz::PNode* root = m_nodes[kPointRoot];
    if (!marker || !target || !root)
        return;
    float x = 0.0f;
    float z = 0.0f;
    Zaviz::PNode* node = target;
    while (node && node != root) {
        const Vector3 translation = node->getLocalTransform().getTranslation();
        x += translation.x;
        z += translation.z;
        node = node->getParent();
    }
    // A target outside "PointRoot" has no place among the markers.
    if (!node)
        return;
    Matrix4 local = marker->getLocalTransform();
    const Vector3 own = local.getTranslation();
    // Column 3 is the translation; replacing it alone keeps the marker's rotation, and own.y keeps
    // its height.
    local.setCol3(Vector4::constructXYZW(x, own.y, z, 1.0f));
    marker->setLocalTransform(local);
}

void CHHQMap::PlacePathDescription(const char* id)
{
    const CHQMapObjectList::Record* record = m_paths.Find(id);
    // Shown even for an unknown id or a path node without children; the marker then stays where it
    // was last.
    Enable(m_nodes[kDescription], true);
    if (record && record->firstChild)
        PlaceMarker(m_nodes[kDescription], record->firstChild);
}

void CHHQMap::PlaceSpotMarkers(const char* from, const char* to)
{
    const CHQMapObjectList::Record* begin = m_locations.Find(from);
    const CHQMapObjectList::Record* end = m_locations.Find(to);
    // Both are checked before anything is enabled, so one unknown location leaves the pair as it
    // was, hidden or shown.
    if (!begin || !end)
        return;
    Enable(m_nodes[kSpotBegin], true);
    Enable(m_nodes[kSpotEnd], true);
    PlaceMarker(m_nodes[kSpotBegin], begin->node);
    PlaceMarker(m_nodes[kSpotEnd], end->node);
}

void CHHQMap::PlaceLocationMarkers(const char* from, const char* to)
{
    const CHQMapObjectList::Record* begin = m_locations.Find(from);
    const CHQMapObjectList::Record* end = m_locations.Find(to);
    if (!begin || !end)
        return;
    Enable(m_nodes[kLocationBegin], true);
    Enable(m_nodes[kLocationEnd], true);
    // Anchored at the first child, whereas the spot markers sit on the location node itself.
    // PlaceMarker ignores a null child.
    PlaceMarker(m_nodes[kLocationBegin], begin->firstChild);
    PlaceMarker(m_nodes[kLocationEnd], end->firstChild);
}
