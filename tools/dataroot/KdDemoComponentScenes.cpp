/*
 * Adds the nodes of one page group below the "UIRoot" node that a database already holds, and
 * reads the layout text that places the photo detail. Fill picks the group's function, and that
 * function makes its nodes through AddNode, which gives each a name attribute and a position.
 * Failures travel back as false with the reason in the error string, and the first one ends the
 * work. Nodes made before a failure stay in the database, so the caller should drop it then.
 */
#include "tools/dataroot/KdDemoComponentScenes.h"

#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PRenderNode.h"

using namespace Zaviz;

namespace KdDemoComponentScenes {

namespace {

constexpr char kSceneRoot[] = "UIRoot";

bool Fail(std::string& error, const std::string& reason)
{
    error = reason;
    return false;
}

// A node of the kind under the parent, its COLLADA name given, at the local point.
template <class T> T* AddNode(PNode* parent, const char* colladaName, const Vector3& at, std::string& error)
{
    // The object gets a name derived from the COLLADA one, which itself is kept in the attribute:
    // "Photo" makes the node "PhotoNode" with the list "PhotoNodeAttributes" and the attribute
    // value "Photo".
    const std::string name = std::string(colladaName) + "Node";
    PResult result = P_OK;
    T* node = createChild<T>(parent, name.c_str(), &result);
    PDatabase* database = parent->getDatabase();
    PResult made = P_OK;
    auto* list = static_cast<PUserAttributeList*>(
        database->createObject(PUserAttributeList::classDescriptor(), (name + "Attributes").c_str(), &made));
    if (!node || !list || database->addObject(list) != P_OK || list->resize(1) != P_OK) {
        delete list;
        Fail(error, "cannot make the node " + name);
        return nullptr;
    }
    PUserAttribute* attribute = list->getAttribute(0);
    attribute->setSemantic(PUserAttributeSemantic::findOrCreate("COLLADANodeName"));
    if (attribute->setString(colladaName) != P_OK || node->addUserData(list, nullptr) != P_OK) {
        Fail(error, "cannot name the node " + name);
        return nullptr;
    }
    // Starts from the identity, so the node has a position relative to its parent but no rotation
    // or scaling.
    Matrix4 local = Matrix4::constructIdentity();
    local.setTranslation(at);
    node->setLocalTransform(local);
    return node;
}

bool FillCarousel(PNode* root, std::string& error)
{
    // Five items 200 apart across the middle, the ghosts just outside.
    char name[32];
    for (int slot = 0; slot < 5; ++slot) {
        std::snprintf(name, sizeof name, "Item%d", slot);
        // Slots 0 to 4 land at x = -400, -200, 0, 200 and 400. The ghosts at -600 and 600 continue
        // the same spacing by one step, so a change of the 200 has to move them too.
        if (!AddNode<PRenderNode>(root, name, Vector3::constructXYZ(200.0f * float(slot - 2), 0.0f, 0.0f),
                                  error))
            return false;
    }
    return AddNode<PRenderNode>(root, "GhostLeft", Vector3::constructXYZ(-600.0f, 0.0f, 0.0f), error) &&
           AddNode<PRenderNode>(root, "GhostRight", Vector3::constructXYZ(600.0f, 0.0f, 0.0f), error);
}

bool FillPhotoDetail(PNode* root, const PhotoLayout& layout, std::string& error)
{
    // The right and up points become children of this node, so their places are given relative to
    // it. With the centre at (100, 0, 50) and the right point at (300, 0, 50), the child sits at
    // (200, 0, 0).
    PNode* centre = AddNode<PNode>(root, "PhotoScale", layout.centre, error);
    return centre &&
           AddNode<PNode>(centre, "PhotoScaleRight", Vector3::sub(layout.right, layout.centre), error) &&
           AddNode<PNode>(centre, "PhotoScaleUp", Vector3::sub(layout.up, layout.centre), error) &&
           AddNode<PRenderNode>(root, "Photo", layout.photo, error) &&
           AddNode<PRenderNode>(root, "Selector", layout.photo, error) &&
           AddNode<PNode>(root, "Back", Vector3::constructXYZ(-560.0f, 0.0f, -300.0f), error);
}

bool FillProfiler(PNode* root, std::string& error)
{
    // Four wheels one above the other, each of three pictures.
    static const char* const parts[] = {"Left", "Center", "Right"};
    char name[32];
    for (int slot = 0; slot < 4; ++slot) {
        for (int part = 0; part < 3; ++part) {
            std::snprintf(name, sizeof name, "Slot%d_%s", slot, parts[part]);
            // Columns lie at x = -150, 0 and 150, and rows at z = 225, 75, -75 and -225, so the
            // block is centred on the origin with slot 0 at the top.
            const Vector3 at =
                Vector3::constructXYZ(150.0f * float(part - 1), 0.0f, 225.0f - 150.0f * float(slot));
            if (!AddNode<PRenderNode>(root, name, at, error))
                return false;
        }
    }
    return true;
}

} // namespace

// Points are written to the output as their lines are read, so after a failure it may hold a mix
// of new and earlier values.
bool ReadPhotoLayout(const std::string& text, PhotoLayout& out, std::string& error)
{
    const std::pair<const char*, Vector3*> points[] = {{"PhotoScale", &out.centre},
                                                       {"PhotoScaleRight", &out.right},
                                                       {"PhotoScaleUp", &out.up},
                                                       {"Photo", &out.photo},
                                                       {"Click", &out.click}};
    // Runs parallel to the points table: entry i tells whether point i has had its line. A new
    // point needs both arrays and the two loops below extended.
    bool found[5] = {};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || name[0] == '#')
            continue;
        float x = 0.0f;
        float z = 0.0f;
        std::string rest;
        bool known = false;
        for (int index = 0; index < 5; ++index) {
            if (name != points[index].first)
                continue;
            known = true;
            // The duplicate test comes first, so a second line for a point never changes it. The
            // last read must fail: "Photo 10 20 30" is refused for its third number.
            if (found[index] || !(words >> x >> z) || (words >> rest))
                return Fail(error, "line " + std::to_string(number) + ": \"" + name + "\" twice or not \"" +
                                       name + " <x> <z>\"");
            *points[index].second = Vector3::constructXYZ(x, 0.0f, z);
            found[index] = true;
        }
        if (!known)
            return Fail(error, "line " + std::to_string(number) + ": no point \"" + name + "\"");
    }
    // Reports the first missing point in the table's order. An empty text therefore fails with
    // "PhotoScale".
    for (int index = 0; index < 5; ++index)
        if (!found[index])
            return Fail(error, std::string("no point \"") + points[index].first + "\"");
    return true;
}

// Needs a database that already has its "UIRoot": the data root builder runs FillLoadingScreen,
// which makes it, before this call. Only the photo detail uses the layout.
bool Fill(PDatabase* database, const std::string& group, const PhotoLayout& layout, std::string& error)
{
    PObject* object = database->findObject(kSceneRoot);
    // The lookup goes by name alone, so the class is checked before the cast. An object of another
    // class counts as no root.
    PNode* root = object && object->isA(PNode::classDescriptor()) ? static_cast<PNode*>(object) : nullptr;
    if (!root)
        return Fail(error, "the scene has no root \"UIRoot\"");
    if (group == "HCarousel")
        return FillCarousel(root, error);
    if (group == "HPhotoDetail")
        return FillPhotoDetail(root, layout, error);
    if (group == "HProfiler")
        return FillProfiler(root, error);
    return Fail(error, "no page \"" + group + "\"");
}

} // namespace KdDemoComponentScenes
