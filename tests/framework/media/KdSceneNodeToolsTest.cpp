// Scene-node tools: COLLADA-name lookups with the pivot rule, transforms and
// angles, screen projection, subtrees switched on and off, character shader
// parameters set only on "Character" groups, colour and angle arithmetic,
// the debug dumps' formats and the sorted, bounded line-hit list.
#include "framework/media/KdSceneNodeTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PCameraTools.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/media/KdTraversalIntersectLineListSort.h"

using namespace Zaviz;

namespace {

constexpr float kPi = 3.14159265f;

Vector3 v3(float x, float y, float z)
{
    return Vector3::constructXYZ(x, y, z);
}

// Takes over the engine's print callback for as long as it lives. The destructor resets the
// callback, so the engine is not left with a pointer to a dead object.
class CapturePrint : public PPrintfCallback {
public:
    CapturePrint() { setPrintCallback(this); }
    ~CapturePrint() override { resetPrintCallback(); }
    // Appends, because one dump may arrive in several calls; a test that checks a second dump must
    // clear the text first.
    void print(const char* message) override { text += message; }
    std::string text;
};

// Gives each test an empty database "NodeTools" with a root node, and takes the engine down again
// afterwards. Nodes made through the helpers belong to this database, so tests do not free them.
class KdSceneNodeToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PRenderEngine::addHooks();
        // The engine is started only if it is not running already.
        if (!isInitialised()) {
            ASSERT_EQ(Zaviz::initialise(), P_OK);
        }
        // Starts as an error so that the P_OK checked below can only have been written by
        // createDatabase.
        PResult result = P_SYSTEM_ERROR;
        m_id = PDatabase::createDatabase("NodeTools", nullptr, &result);
        ASSERT_EQ(result, P_OK);
        m_database = PDatabase::lookupDatabase(m_id);
        m_database->setLoaded();
        m_root = createAndAddObject<PRootNode>(m_database, "root");
        ASSERT_NE(m_root, nullptr);
    }
    void TearDown() override
    {
        // The hold is dropped before the database is destroyed. The remaining holds follow, then
        // the unreferenced databases, and the engine terminates last, when no database is left for
        // it to own.
        m_database->setApplicationHold(false);
        PDatabase::destroyDatabase(m_id);
        PDatabase::releaseAllApplicationHolds();
        // Each call destroys at most one database and reports whether it did, so the loop runs
        // until a call finds none.
        while (PDatabase::destroyOneUnreferenced()) {
        }
        Zaviz::terminate();
    }

    // Makes a child of the given type, a plain PNode by default. Without a COLLADA name the node
    // gets no name attribute at all. The checks are EXPECTs because an ASSERT cannot be used in a
    // function that returns a value; callers test for null themselves.
    template <class T = PNode> T* Child(PNode* parent, const char* name, const char* colladaName = nullptr)
    {
        T* node = createChild<T>(parent, name);
        EXPECT_NE(node, nullptr) << name;
        if (node && colladaName) {
            EXPECT_TRUE(SetColladaNodeName(node, colladaName));
        }
        return node;
    }

    // A render node drawing with an instance of a group of that name, whose
    // parameters are "bGreyscale", "bUseFog" (floats) and "colAmbientColor".
    PRenderNode* ShadedNode(PNode* parent, const char* name, const char* groupName)
    {
        PRenderNode* node = Child<PRenderNode>(parent, name);
        PShaderGroup* group = createAndAddObject<PShaderGroup>(m_database, groupName);
        // The chain stops at the first failing step, so a null group is never dereferenced and a
        // parameter is defined only after the count has made room for it.
        EXPECT_TRUE(
            group && group->setParameterCount(3) == P_OK &&
            group->setParameterDefinition(0, "bGreyscale", 0, int32_t(getDataTypeIndex("float"))) == P_OK &&
            group->setParameterDefinition(1, "bUseFog", 0, int32_t(getDataTypeIndex("float"))) == P_OK &&
            group->setParameterDefinition(2, "colAmbientColor", 1, int32_t(getDataTypeIndex("float4"))) ==
                P_OK &&
            group->setPassCount(1) == P_OK);
        PResult result = P_SYSTEM_ERROR;
        PShaderInstance* shader =
            createShaderInstance(m_database, (std::string(name) + "Shader").c_str(), group, &result);
        auto* instance =
            createAndAddObject<PRenderStreamInstance>(m_database, (std::string(name) + "Instance").c_str());
        EXPECT_TRUE(node && shader && instance);
        // Repeats the check above as a condition, because a failed EXPECT does not leave the
        // function.
        if (node && shader && instance) {
            EXPECT_EQ(instance->setShaderInstance(shader, nullptr), P_OK);
            EXPECT_EQ(node->addRenderInstance(instance), P_OK);
        }
        return node;
    }

    // Takes the first render instance unchecked, so it suits only nodes that ShadedNode has
    // completed.
    static PShaderInstance* ShaderOf(PRenderNode* node)
    {
        return node->getFirstRenderInstance()->getShaderInstance();
    }

    uint32_t m_id = 0;
    PDatabase* m_database = nullptr;
    PRootNode* m_root = nullptr;
};

} // namespace

TEST_F(KdSceneNodeToolsTest, ColladaNamesWithThePivotRule)
{
    // The tree is door, then pivot, then knob, with the lamp beside the door. "DoorFrame" and
    // "Handle" differ from the node names, so a lookup by node name would not pass.
    PNode* door = Child(m_root, "Door", "DoorFrame");
    PNode* pivot = Child(door, "Handle_PIVOT", "Handle");
    PNode* knob = Child(pivot, "Knob", "Knob");
    auto* lamp = Child<PRenderNode>(m_root, "Lamp", "Lamp");
    ASSERT_TRUE(door && pivot && knob && lamp);
    EXPECT_STREQ(GetColladaNodeName(pivot), "Handle");
    EXPECT_STREQ(GetColladaNodeName(m_root), "") << "no list";
    EXPECT_EQ(FindNodeByColladaName(m_database, "Handle"), door) << "a pivot answers for its parent";
    EXPECT_EQ(FindNodeByColladaName(m_database, "Knob"), knob);
    EXPECT_EQ(FindNodeByColladaName(m_database, "Chair"), nullptr);
    EXPECT_EQ(FindRenderNodeByColladaName(m_database, "Lamp"), lamp);
    EXPECT_EQ(FindRenderNodeByColladaName(m_database, "Knob"), nullptr) << "not a render node";
    EXPECT_EQ(FindChildByColladaName(door, "DoorFrame"), door) << "the node itself first";
    EXPECT_EQ(FindChildByColladaName(door, "Knob"), knob);
    // The lamp exists in the database but not below the pivot: the child search must stay inside
    // the subtree it was given.
    EXPECT_EQ(FindChildByColladaName(pivot, "Lamp"), nullptr);
    // A node counts as its own ancestor here, but the relation has one direction: the door is
    // above the knob, not the reverse.
    EXPECT_TRUE(IsNodeOrAncestor(door, knob));
    EXPECT_TRUE(IsNodeOrAncestor(knob, knob));
    EXPECT_FALSE(IsNodeOrAncestor(knob, door));
    // Renaming keeps one attribute in the one list.
    ASSERT_TRUE(SetColladaNodeName(knob, "Button"));
    EXPECT_EQ(FindNodeByColladaName(m_database, "Button"), knob);
    auto* list =
        static_cast<PUserAttributeList*>(knob->findUserDataOfType(PUserAttributeList::classDescriptor()));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getCount(), 1u);
}

TEST_F(KdSceneNodeToolsTest, TransformsAndAngles)
{
    struct AngleCase {
        const char* label;
        Matrix4 matrix;
        const char* axis;
        float expected;
    };
    // A turn of 0.5 about Z whose first axis is then stretched to three times its length. The
    // angle must still read 0.5, so the result may not depend on the length of the axes.
    Matrix4 scaled = Matrix4::constructRotation(0.5f, v3(0, 0, 1));
    scaled.col[0] = Vector4::constructXYZW(scaled.col[0].x * 3, scaled.col[0].y * 3, 0, 0);
    // Angles come back between 0 and 2 pi: -1 about X reads as 2 pi - 1, about 5.283, and three
    // quarters of a turn stays 4.712 instead of becoming a negative quarter. An axis letter that
    // is not known gives pi/2.
    const AngleCase angles[] = {
        {"identity about Z", Matrix4::constructIdentity(), "Z", 0.0f},
        {"3pi/2 about Z", Matrix4::constructRotation(3 * kPi / 2, v3(0, 0, 1)), "Z", 4.712389f},
        {"pi/2 about Z", Matrix4::constructRotation(kPi / 2, v3(0, 0, 1)), "Z", 1.5707964f},
        {"1 about X", Matrix4::constructRotation(1.0f, v3(1, 0, 0)), "X", 1.0f},
        {"-1 about X", Matrix4::constructRotation(-1.0f, v3(1, 0, 0)), "X", 2 * kPi - 1.0f},
        {"scaled 0.5 about Z", scaled, "Z", 0.5f},
        {"an unknown axis", Matrix4::constructIdentity(), "W", 1.5707964f},
    };
    for (const AngleCase& c : angles)
        EXPECT_NEAR(GetRotationAngle(c.matrix, c.axis), c.expected, 1e-5f) << c.label;

    PNode* parent = Child(m_root, "parent");
    PNode* child = Child(parent, "child");
    // The parent is turned and moved so that world and local positions differ. World (1, 2, 3)
    // lies at (-4, 2, 3) from the parent, and this offset must still be turned back by a quarter
    // to give the child's local position.
    Matrix4 parentLocal = Matrix4::constructRotationY(kPi / 2);
    parentLocal.setTranslation(v3(5, 0, 0));
    parent->setLocalTransform(parentLocal);
    SetNodeWorldPosition(child, v3(1, 2, 3));
    EXPECT_NEAR(GetNodeWorldPosition(child).x, 1.0f, 1e-5f);
    EXPECT_NEAR(GetNodeWorldPosition(child).z, 3.0f, 1e-5f);
    SetNodeRotation(child, v3(0, 0, 1), kPi / 2);
    EXPECT_NEAR(GetRotationAngle(child->getLocalTransform(), "Z"), kPi / 2, 1e-5f);
    // The y coordinate is enough for this check: the parent turns about Y and has no height, so
    // the child's world y equals its local y.
    EXPECT_NEAR(GetNodeWorldPosition(child).y, 2.0f, 1e-5f) << "the translation kept";
    // A copy, not a reference, so it still holds the old translation after the node has been
    // turned.
    const Vector3 before = child->getLocalTransform().getTranslation();
    RotateNodeAboutOwnPosition(child, v3(0, 1, 0), 1.0f);
    EXPECT_NEAR(child->getLocalTransform().getTranslation().x, before.x, 1e-5f);
    EXPECT_NEAR(child->getLocalTransform().getTranslation().z, before.z, 1e-5f);

    // A point 10 in front of an identity view with a projection that keeps
    // x, y and divides by depth: on screen at half the ratio.
    Matrix4 world = Matrix4::constructIdentity();
    world.setTranslation(v3(4, -2, -10));
    Matrix4 projection = Matrix4::constructIdentity();
    // These two columns make w equal to -z, here 10. So x becomes 4 / 10 = 0.4 and y becomes -2 /
    // 10 = -0.2, and the screen values are half of that, 0.2 and -0.1.
    projection.col[2] = Vector4::constructXYZW(0, 0, 1, -1);
    projection.col[3] = Vector4::constructXYZW(0, 0, 0, 0);
    const Vector4 screen = ProjectToScreen(world, Matrix4::constructIdentity(), projection);
    EXPECT_FLOAT_EQ(screen.x, 0.2f);
    EXPECT_FLOAT_EQ(screen.y, -0.1f);
    // At depth 0 the divisor w is 0 as well; the function must answer 0 instead of dividing.
    world.setTranslation(v3(4, -2, 0));
    EXPECT_EQ(ProjectToScreen(world, Matrix4::constructIdentity(), projection).x, 0.0f) << "w = 0";

    SetNodeEnabledRecursive(parent, false);
    EXPECT_FALSE(parent->isEnabled());
    EXPECT_FALSE(child->isEnabled());
    // Switching off works downwards only: the parent of the given node keeps its state.
    EXPECT_TRUE(m_root->isEnabled());
}

TEST_F(KdSceneNodeToolsTest, CharacterParametersOnlyOnCharacterGroups)
{
    PNode* body = Child(m_root, "body");
    // The names put "Character" at the start of one group, at the end of another and nowhere in
    // the third, so the match must accept it at any position. The hair hangs below the skin, which
    // also makes the walk go more than one level deep.
    PRenderNode* skin = ShadedNode(body, "skin", "CharacterSkin");
    PRenderNode* prop = ShadedNode(body, "prop", "PropShader");
    PRenderNode* hair = ShadedNode(skin, "hair", "HairCharacter");
    ASSERT_TRUE(skin && prop && hair);
    SetCharacterGreyscale(body, true);
    SetCharacterFogEnabled(body, true);
    // Both pointer arguments are null, yet the ambient colour must still be written: its third
    // component 0.3 is what the loop reads back.
    SetCharacterLights(body, nullptr, Vector4::constructXYZW(0, 0, 0, 0), nullptr,
                       Vector4::constructXYZW(0, 0, 0, 0), Vector4::constructXYZW(0.1f, 0.2f, 0.3f, 1));
    for (PRenderNode* node : {skin, hair}) {
        // The switches are float parameters, so true is stored as 1.0 and read from x.
        EXPECT_EQ(GetShaderParameterVector4(ShaderOf(node), "bGreyscale").x, 1.0f) << node->getName();
        EXPECT_EQ(GetShaderParameterVector4(ShaderOf(node), "bUseFog").x, 1.0f);
        EXPECT_FLOAT_EQ(GetShaderParameterVector4(ShaderOf(node), "colAmbientColor").z, 0.3f);
    }
    // The prop's group defines the same parameters, so only its name keeps the values at 0.
    EXPECT_EQ(GetShaderParameterVector4(ShaderOf(prop), "bGreyscale").x, 0.0f) << "not a Character group";
    EXPECT_EQ(GetShaderParameterVector4(ShaderOf(prop), "colAmbientColor").z, 0.0f);
    SetCharacterGreyscale(skin, false);
    EXPECT_EQ(GetShaderParameterVector4(ShaderOf(hair), "bGreyscale").x, 0.0f) << "descendants too";
}

TEST_F(KdSceneNodeToolsTest, ColoursAndNumbers)
{
    struct ColorCase {
        const char* text;
        Vector4 expected;
    };
    // A colour needs four numbers separated by commas, and spaces around a number are accepted.
    // With three numbers or a null pointer all four components are 0, alpha included, so no part
    // of an incomplete text is used.
    const ColorCase colors[] = {
        {"1,0.5,0,1", Vector4::constructXYZW(1, 0.5f, 0, 1)},
        {" 0.25 ,1,1,0.5", Vector4::constructXYZW(0.25f, 1, 1, 0.5f)},
        {"1,0.5,0", Vector4::constructXYZW(0, 0, 0, 0)},
        {"", Vector4::constructXYZW(0, 0, 0, 0)},
        {nullptr, Vector4::constructXYZW(0, 0, 0, 0)},
    };
    for (const ColorCase& c : colors) {
        const Vector4 color = ParseColor(c.text);
        // Exact comparison works because 0.25, 0.5 and 1 have exact binary forms.
        EXPECT_EQ(color.x, c.expected.x) << (c.text ? c.text : "null");
        EXPECT_EQ(color.y, c.expected.y);
        EXPECT_EQ(color.z, c.expected.z);
        EXPECT_EQ(color.w, c.expected.w);
    }

    // For pure red the hue is 0, the saturation 1 and the lightness (1 + 0) / 2 = 0.5. The alpha
    // of 0.7 must pass through untouched, hence the exact check.
    const Vector4 red = RgbToHsl(Vector4::constructXYZW(1, 0, 0, 0.7f));
    EXPECT_NEAR(red.x, 0.0f, 1e-6f);
    EXPECT_NEAR(red.y, 1.0f, 1e-6f);
    EXPECT_NEAR(red.z, 0.5f, 1e-6f);
    EXPECT_EQ(red.w, 0.7f);
    // Colours with different largest channels take different ways through the hue calculation:
    // (0.2, 0.6, 0.4) is led by green and has a hue of 150 degrees, a saturation of 0.5 and a
    // lightness of 0.4.
    for (const Vector4& rgb :
         {Vector4::constructXYZW(1, 0, 0, 1), Vector4::constructXYZW(0.2f, 0.6f, 0.4f, 1),
          Vector4::constructXYZW(0.9f, 0.8f, 0.1f, 1)}) {
        const Vector4 back = HslToRgb(RgbToHsl(rgb));
        EXPECT_NEAR(back.x, rgb.x, 1e-5f);
        EXPECT_NEAR(back.y, rgb.y, 1e-5f);
        EXPECT_NEAR(back.z, rgb.z, 1e-5f);
    }

    int32_t direction = 0;
    // The direct way from 0.1 to 6.2 is 6.1 long, so the short way crosses zero: 2 pi - 6.1 =
    // 0.1831853. It runs towards smaller angles, hence -1; swapping the arguments keeps the size
    // and flips the sign.
    EXPECT_NEAR(ShortestAngleBetween(0.1f, 6.2f, &direction), 0.1831853f, 1e-5f);
    EXPECT_EQ(direction, -1);
    EXPECT_NEAR(ShortestAngleBetween(6.2f, 0.1f, &direction), 0.1831853f, 1e-5f);
    EXPECT_EQ(direction, 1);
    EXPECT_NEAR(ShortestAngleBetween(1.0f, 2.0f, &direction), 1.0f, 1e-6f);
    EXPECT_EQ(direction, 1);
    EXPECT_NEAR(WrapAngleTo2Pi(-1.0f), 2 * kPi - 1.0f, 1e-5f);
    // 13 is more than two full turns, so taking off 2 pi once is not enough: 13 - 12.566 leaves
    // about 0.434. The tolerance is wider because the multiple of kPi carries a larger rounding
    // error.
    EXPECT_NEAR(WrapAngleTo2Pi(13.0f), 13.0f - 4 * kPi, 1e-4f);
    // The other range runs up to pi: 4 lies beyond it and becomes about -2.283.
    EXPECT_NEAR(WrapAngleToPi(4.0f), 4.0f - 2 * kPi, 1e-5f);
    EXPECT_TRUE(IsAngleInFirstQuadrant(kPi / 4));
    EXPECT_TRUE(IsAngleInFourthQuadrant(7 * kPi / 4));
    EXPECT_FALSE(IsAngleInFourthQuadrant(kPi));
    // The arguments are x0, y0, x1, y1 and x: 10 + (20 - 10) * 1 / 4 = 12.5. With equal x0 and x1
    // the division would be by zero, so that case has its own answer.
    EXPECT_FLOAT_EQ(InterpolateLinear(0, 10, 4, 20, 1), 12.5f);
    EXPECT_FLOAT_EQ(InterpolateLinear(3, 10, 3, 20, 3), 10.0f) << "x0 = x1 answers y0";

    // Pairs of input and answer. A power of two answers itself, 3 goes up to 4, and 0 stays 0.
    // Above 0x80000000 the next power would be 2^32, which does not fit in 32 bits, so the answer
    // is 0.
    const uint32_t powers[][2] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {255, 256}, {256, 256}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (const auto& p : powers)
        EXPECT_EQ(NextPowerOfTwo(p[0]), p[1]) << p[0];
}

TEST_F(KdSceneNodeToolsTest, DebugDumpsInTheirFormats)
{
    CapturePrint capture;
    Matrix4 matrix = Matrix4::constructIdentity();
    matrix.setTranslation(v3(1, 2, 3));
    PrintMatrix("M", matrix);
    EXPECT_EQ(capture.text, "M  :  x:1.000000 y:2.000000 z:3.000000 00:1.000000 01:0.000000 02:0.000000 "
                            "10:0.000000 11:1.000000 12:0.000000 20:0.000000 21:0.000000 22:1.000000\n");
    capture.text.clear();
    // An unknown database still prints the heading, followed by "Not found" in place of the two
    // lists.
    DumpDatabaseDependencies("NoSuchDatabase", "Scene");
    EXPECT_EQ(capture.text,
              "\nScene DB dependencies : NoSuchDatabase\n----------------------\n\tNot found\n");
    capture.text.clear();
    // The fixture's database has no links in either direction, so both headings appear with
    // nothing beneath them.
    DumpDatabaseDependencies("NodeTools", "Scene");
    EXPECT_EQ(capture.text,
              "\nScene DB dependencies : NodeTools\n----------------------\n\tDependants\n\tDependencies\n");
    capture.text.clear();
    DumpAllDatabases();
    // rfind from position 0 can match only at the start, so this checks a prefix. The whole text
    // is not compared, since databases other than "NodeTools" may be listed.
    EXPECT_EQ(capture.text.rfind("\nDatabases\n---------\n", 0), 0u);
    EXPECT_NE(capture.text.find(" : NodeTools\n\tDependants\n\tDependencies\n"), std::string::npos);
    std::string values;
    const float numbers[] = {1.0f, -0.5f, 0.123456f};
    // Four decimals each, with a semicolon between values and none after the last; 0.123456 is
    // rounded to 0.1235.
    AppendStreamValues(numbers, 3, &values);
    EXPECT_EQ(values, "1.0000;-0.5000;0.1235");
}

TEST_F(KdSceneNodeToolsTest, LineHitsAreSortedAndBounded)
{
    // Twenty boxes along +x, made in a shuffled order, and one plain node.
    for (uint32_t i = 0; i < 20; ++i) {
        // 7 and 20 share no factor, so i * 7 % 20 visits each place once, in the order 0, 7, 14,
        // 1, 8 and so on. Place p spans x from 10 + 5p to 11 + 5p, which keeps the boxes apart.
        const uint32_t place = (i * 7) % 20;
        auto* node = Child<PRenderNode>(m_root, ("box" + std::to_string(place)).c_str());
        ASSERT_NE(node, nullptr);
        node->setBounds(v3(10.0f + 5 * place, -1, -1), v3(11.0f + 5 * place, 1, 1));
    }
    // This node surrounds the ray's origin and would be nearer than any box if it counted, so it
    // shows that only render nodes are hit.
    Child(m_root, "plain")->setBounds(v3(-1, -1, -1), v3(1, 1, 1));
    KdList<KdLineHit*> hits;
    KdLineHitPool pool;
    KdTraversalIntersectLineListSort traversal(&hits, &pool, v3(0, 0, 0), v3(1, 0, 0));
    // The second pass uses the same list, pool and traversal. It gives the same result only if Run
    // starts by clearing what the first pass left.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(traversal.Run(m_root));
        EXPECT_EQ(hits.GetCount(), KdLineHitPool::kRecordCount) << "the list is emptied once per walk";
        // Below any possible distance, so the first hit always passes the order check.
        float last = -1.0f;
        for (KdLineHit* hit : hits) {
            EXPECT_GE(hit->distance, last);
            last = hit->distance;
        }
        EXPECT_EQ(traversal.nearestNode, m_database->findObject("box0"));
        // The near face of box 0 is at x = 10, and the direction has length 1.
        EXPECT_FLOAT_EQ(traversal.nearestDistance, 10.0f);
    }
    // New children come first: the walk meets the boxes in the reverse of
    // the order made, and the pool is full before box 0, the nearest, which
    // the traversal still keeps.
    EXPECT_EQ((*hits.Begin())->node, m_database->findObject("box2"));
    // The walk meets 13, 6, 19, 12, 5 and so on. Box 2, made at i = 6, is the fourteenth and still
    // gets a record; box 1, made at i = 3, is the seventeenth and does not. So the sorted list
    // runs from box 2 to box 19 and skips boxes 0 and 1.
    EXPECT_EQ((*hits.Last())->node, m_database->findObject("box19"));
    // The list alone cannot give the nearest node once the pool is full; nearestNode and
    // nearestDistance have to be read from the traversal.
    for (KdLineHit* hit : hits)
        EXPECT_NE(hit->node, traversal.nearestNode);
}

TEST_F(KdSceneNodeToolsTest, LookAtAndNodeBoundsOnATurnedScaledNode)
{
    // The user-interface camera: from (0, -250, 0) at the origin, z up.
    PNode* camera = Child(m_root, "camera");
    ASSERT_TRUE(SetNodeLookAt(camera, v3(0, -250, 0), v3(0, 0, 0), v3(0, 0, 1)));
    // The columns are the camera's axes in its parent's space: x to the right, z up, and the third
    // pointing backwards, away from the target.
    const Matrix4& m = camera->getLocalTransform();
    EXPECT_NEAR(m.col[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(m.col[1].z, 1.0f, 1e-6f);
    EXPECT_NEAR(m.col[2].y, -1.0f, 1e-6f) << "it looks along -Z, towards +y";
    EXPECT_EQ(m.getTranslation().y, -250.0f);
    // Two inputs that define no orientation: an eye on its own target gives a direction of length
    // zero, and an up vector parallel to the view gives no sideways axis. Both must return false
    // before the transform is written.
    EXPECT_FALSE(SetNodeLookAt(camera, v3(1, 1, 1), v3(1, 1, 1), v3(0, 0, 1))) << "no view direction";
    EXPECT_FALSE(SetNodeLookAt(camera, v3(0, 0, 5), v3(0, 0, 0), v3(0, 0, 1))) << "up along the view";
    EXPECT_EQ(camera->getLocalTransform().getTranslation().y, -250.0f) << "left as it was";

    // A node turned a quarter about z, scaled by 2 and moved to (10, 0, 0):
    // its box -1..1 covers world x 8..12.
    PNode* node = Child(m_root, "box");
    Matrix4 local = Matrix4::constructRotation(kPi / 2, v3(0, 0, 1));
    // Scales the three axis columns only; the fourth column holds the translation and is set
    // afterwards.
    for (int c = 0; c < 3; ++c)
        local.col[c] = Vector4::constructXYZW(local.col[c].x * 2, local.col[c].y * 2, local.col[c].z * 2, 0);
    local.setTranslation(v3(10, 0, 0));
    node->setLocalTransform(local);
    // The rays below are given in world space, so the world matrix must follow the new local
    // transform before they are tested.
    node->updateWorldMatrix();
    node->setBounds(v3(-1, -1, -1), v3(1, 1, 1));
    float distance = 0.0f;
    // The distance is a fraction of the segment, not a length: the box is entered at x = 8 on a
    // segment of 20, so 8 / 20 = 0.4.
    EXPECT_TRUE(intersectNodeBounds(v3(0, 0, 0), v3(20, 0, 0), node, &distance));
    EXPECT_NEAR(distance, 0.4f, 1e-5f) << "entry at x = 8 of a segment to x = 20";
    // This segment starts at the box's centre and leaves it at x = 12, which is 2 of its 10 units
    // and gives 0.2.
    EXPECT_TRUE(intersectNodeBounds(v3(10, 0, 0), v3(20, 0, 0), node, &distance));
    EXPECT_NEAR(distance, 0.2f, 1e-5f) << "from inside: the exit";
    // The scaled box reaches from -2 to 2 in y, so a segment at y = 3 passes beside it.
    EXPECT_FALSE(intersectNodeBounds(v3(0, 3, 0), v3(20, 3, 0), node, &distance));
}
