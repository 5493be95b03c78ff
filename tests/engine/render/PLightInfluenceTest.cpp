// Light nodes and light-influence nodes: the lists a subtree receives under
// each behaviour, the behaviour registry, duplicate influences, scene-file
// round trips and damaged light nodes, and lights leaving their root.
#include "engine/render/scene/PLightInfluenceNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightInfluenceBehaviour.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PVisibleTraversal.h"

// This file's own names, apart from those of the files built with it.
namespace plightinfluencetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

using Names = std::vector<std::string>;

// Follows light lists through small scenes and reads them back as names. A traversal context
// carries an array of lights and its count; an influence node's behaviour builds a new context for
// its subtree from the incoming one, and a walk leaves on each render node the context that
// reached it. Other tests cover the behaviour registry, which is shared by the whole program,
// saving and loading, and the choice of the nearest lights. The fixture starts the render engine
// before each test. This helper turns a null context into an empty list, so a check for no lights
// does not tell the two apart.
Names names(const PTraversalContext* context)
{
    Names out;
    for (uint32_t i = 0; context && i < context->lightCount; ++i)
        out.push_back(context->lights[i]->getName());
    return out;
}

// Replaces the first occurrence only. If the text is not found the result is empty, which the
// caller asserts against; otherwise an undamaged file would be loaded and the case would test
// nothing.
std::string edited(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

// The smallest traversal that can be created. Queued instances are dropped, since the tests look
// only at the contexts left on the nodes.
class Render : public PVisibleTraversalRender {
public:
    explicit Render(PCameraNode* camera) : PVisibleTraversalRender(camera, 1) {}
    void addToRenderQueue(PRenderInstance*) override {}
};

// Handed to the walks as a callback. It returns the same static context each time, so the context
// stays alive after the walk and is not reset between walks.
PTraversalContext* frameContext()
{
    static PTraversalContext context;
    return &context;
}

class PLightInfluenceTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }
};

} // namespace

TEST_F(PLightInfluenceTest, BehavioursBuildTheSubtreesList)
{
    ScopedDatabase database;
    PLightNode* a = make<PLightNode>(database.get(), "a");
    PLightNode* b = make<PLightNode>(database.get(), "b");
    PLightNode* c = make<PLightNode>(database.get(), "c");
    // The context only points to this array, so the array has to live as long as the context is in
    // use.
    PNode* incomingLights[] = {a, b};
    PTraversalContext incoming;
    incoming.lightCount = 2;
    incoming.lights = incomingLights;

    // The order of influences matters: Replace hands the lights on in the order they were added,
    // not in that of the incoming list.
    struct Case {
        const char* behaviour;
        std::vector<PLightNode*> influences;
        std::vector<PLightNode*> disabled;
        Names expected;
    };
    // Every case starts from the incoming list a, b. Add with {a, c} finds a already there and
    // appends only c, giving a, b, c. Replace and Add leave out disabled lights, while Subtract
    // takes a light away whether it is enabled or not.
    const Case cases[] = {
        {"Replace", {c, a}, {}, {"c", "a"}},
        {"Replace", {c, a}, {c, a}, {}}, // every listed light disabled: none at all
        {"Replace", {b, c}, {b}, {"c"}},
        {"Add", {a, c}, {}, {"a", "b", "c"}}, // a is in force already: not twice
        {"Add", {c}, {c}, {"a", "b"}},
        {"Subtract", {a}, {a}, {"b"}}, // removed although disabled
        {"Subtract", {c}, {}, {"a", "b"}},
        {"Subtract", {a, b}, {}, {}},
    };
    int index = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.behaviour) + " case " + std::to_string(index));
        // All cases share one database, so the index gives each node a name of its own.
        PLightInfluenceNode* node =
            make<PLightInfluenceNode>(database.get(), ("influence" + std::to_string(index++)).c_str());
        node->setBehaviour(PLightInfluenceBehaviour::find(k.behaviour));
        for (PLightNode* light : k.influences)
            ASSERT_EQ(node->addInfluence(light, nullptr), P_OK);
        // The lights are shared between cases, so all three are switched on before this case's own
        // are switched off.
        for (PLightNode* light : {a, b, c})
            ASSERT_EQ(light->setEnabled(true), P_OK);
        for (PLightNode* light : k.disabled)
            ASSERT_EQ(light->setEnabled(false), P_OK);
        PTraversalContext* made = node->makeChildContext(&incoming, 0);
        ASSERT_NE(made, nullptr);
        // A new context is needed even when the list comes out the same, because siblings still
        // use the incoming one.
        EXPECT_NE(made, &incoming);
        EXPECT_EQ(names(made), k.expected);
        EXPECT_EQ(names(&incoming), (Names{"a", "b"})) << "the incoming list is left as it was";
        EXPECT_EQ(node->cullTest(&incoming, nullptr), 1);

        // From here on the node is disabled: visit must return the very same pointer, not an equal
        // copy.
        ASSERT_EQ(node->setEnabled(false), P_OK);
        EXPECT_EQ(node->visit(&incoming, nullptr), &incoming) << "a disabled node passes the list through";
        EXPECT_EQ(node->makeChildContext(nullptr, 0), nullptr);
    }
}

TEST_F(PLightInfluenceTest, ASiblingSubtreeSeesTheFullListDuringAWalk)
{
    // root (lights a, b)
    //   a, b
    //   minusA (Subtract a)
    //     lit
    //   unaffected
    ScopedDatabase database;
    PRootNode* root = make<PRootNode>(database.get(), "root");
    // Large enough to enclose the boxes of both render nodes, so the root does not shut them out
    // of the walk.
    root->setBounds(Vector3::constructXYZ(-100, -100, -100), Vector3::constructXYZ(100, 100, 100));
    PLightNode* a = make<PLightNode>(database.get(), "a");
    PLightNode* b = make<PLightNode>(database.get(), "b");
    PLightInfluenceNode* minusA = make<PLightInfluenceNode>(database.get(), "minusA");
    ASSERT_EQ(minusA->addInfluence(a, nullptr), P_OK);
    minusA->setBehaviour(PLightInfluenceBehaviour::find("Subtract"));
    PRenderNode* lit = make<PRenderNode>(database.get(), "lit");
    PRenderNode* unaffected = make<PRenderNode>(database.get(), "unaffected");
    for (PRenderNode* node : {lit, unaffected}) {
        // Both nodes get the same box, 4 to 6 units along negative z, so any difference between
        // their lists comes from the tree and not from their position.
        node->setBounds(Vector3::constructXYZ(-1, -1, -6), Vector3::constructXYZ(1, 1, -4));
    }
    ASSERT_EQ(root->appendChild(a), P_OK);
    ASSERT_EQ(root->appendChild(b), P_OK);
    ASSERT_EQ(root->appendChild(minusA), P_OK);
    ASSERT_EQ(minusA->appendChild(lit), P_OK);
    ASSERT_EQ(root->appendChild(unaffected), P_OK);
    // Appending a light below the root enters it in the root's list. Being named as an influence
    // adds nothing, or a would count twice.
    ASSERT_EQ(root->getLightCount(), 2u);

    PCameraNode* camera = make<PCameraNode>(database.get(), "camera");
    camera->updateViewProjection();
    // The two entry points must give the same lists, so the scene is walked once through each,
    // with a new traversal every time.
    for (int walk = 0; walk < 2; ++walk) {
        Render traversal(camera);
        if (walk == 0)
            traversal.traverseSubtree(root, frameContext);
        else
            traversal.traverseSiblings(root, frameContext);
        EXPECT_EQ(names(lit->getTraversalContext()), (Names{"b"})) << walk;
        // This node comes after minusA among the root's children. If the shortened list leaked out
        // of that subtree, it would see only b.
        EXPECT_EQ(names(unaffected->getTraversalContext()), (Names{"a", "b"})) << walk;
    }

    // A destroyed light leaves the root's list.
    delete b;
    EXPECT_EQ(root->getLightCount(), 1u);
}

TEST_F(PLightInfluenceTest, InfluencesAndBehavioursRefuseDuplicates)
{
    ScopedDatabase database;
    PLightNode* a = make<PLightNode>(database.get(), "a");
    PLightInfluenceNode* node = make<PLightInfluenceNode>(database.get(), "influence");
    // A new node starts with Replace, without setBehaviour having been called.
    EXPECT_EQ(node->getBehaviour(), PLightInfluenceBehaviour::find("Replace"));
    EXPECT_EQ(node->addInfluence(a, nullptr), P_OK);
    // The second attempt is refused and not counted, so the count below stays 1.
    EXPECT_EQ(node->addInfluence(a, nullptr), P_SET_ONCE);
    EXPECT_EQ(node->addInfluence(nullptr, nullptr), P_NULL_POINTER);
    EXPECT_EQ(node->getInfluenceCount(), 1u);

    EXPECT_EQ(PLightInfluenceBehaviour::find("replace"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(PLightInfluenceBehaviour::find(nullptr), nullptr);
    // Constructing a behaviour does not register it. That takes a separate call, which refuses a
    // name already in use.
    PLightInfluenceBehaviour again("Add",
                                   [](PTraversalContext*, const PTraversalContext*, PLightInfluenceNode*) {});
    EXPECT_EQ(PLightInfluenceBehaviour::registerBehaviour(&again), P_DUPLICATE_NAME);
    PLightInfluenceBehaviour unnamed(
        nullptr, [](PTraversalContext*, const PTraversalContext*, PLightInfluenceNode*) {});
    EXPECT_EQ(PLightInfluenceBehaviour::registerBehaviour(&unnamed), P_INSUFFICIENT_DATA);
    // The registry keeps the pointer it is given, as find returns this very object. Since it is a
    // local variable, it must be unregistered before the test ends.
    PLightInfluenceBehaviour none("None", [](PTraversalContext* made, const PTraversalContext*,
                                             PLightInfluenceNode*) { made->lightCount = 0; });
    ASSERT_EQ(PLightInfluenceBehaviour::registerBehaviour(&none), P_OK);
    EXPECT_EQ(PLightInfluenceBehaviour::find("None"), &none);
    EXPECT_EQ(PLightInfluenceBehaviour::unregisterBehaviour(&none), P_OK);
    // A second removal is reported, not ignored, so a caller can tell that nothing was registered.
    EXPECT_EQ(PLightInfluenceBehaviour::unregisterBehaviour(&none), P_NOT_FOUND);
    EXPECT_EQ(PLightInfluenceBehaviour::find("None"), nullptr);
}

TEST_F(PLightInfluenceTest, LightsAndInfluencesRoundTripAndDamageIsRefused)
{
    ScopedDatabase database;
    PRootNode* root = make<PRootNode>(database.get(), "root");
    PLightNode* spot = make<PLightNode>(database.get(), "spot");
    spot->setLightType(PLightNode::kSpot);
    // The values differ from one another, so components swapped in the file would be noticed, and
    // they are exact in binary, so text output does not round them.
    spot->setColor(Vector4::constructXYZW(0.25f, 0.5f, 0.75f, 1.0f));
    spot->setAttenuation(Vector3::constructXYZ(1.0f, 0.5f, 0.25f));
    spot->setConeAngles(10.0f, 30.0f);
    PLightNode* plain = make<PLightNode>(database.get(), "plain");
    PLightInfluenceNode* influence = make<PLightInfluenceNode>(database.get(), "influence");
    influence->setBehaviour(PLightInfluenceBehaviour::find("Add"));
    ASSERT_EQ(influence->addInfluence(spot, nullptr), P_OK);
    ASSERT_EQ(influence->addInfluence(plain, nullptr), P_OK);
    ASSERT_EQ(influence->appendChild(make<PNode>(database.get(), "child")), P_OK);
    ASSERT_EQ(root->appendChild(spot), P_OK);
    ASSERT_EQ(root->appendChild(plain), P_OK);
    ASSERT_EQ(root->appendChild(influence), P_OK);

    // Both encodings must bring back the same scene; true selects the binary one.
    for (bool binary : {false, true}) {
        const std::string bytes = saveDatabase(database.get(), binary);
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK) << binary;
        auto* spotCopy = static_cast<PLightNode*>(loaded->findObject("spot"));
        auto* influenceCopy = static_cast<PLightInfluenceNode*>(loaded->findObject("influence"));
        ASSERT_NE(spotCopy, nullptr);
        ASSERT_NE(influenceCopy, nullptr);
        EXPECT_EQ(spotCopy->getLightType(), PLightNode::kSpot);
        EXPECT_FLOAT_EQ(spotCopy->getColor().z, 0.75f);
        EXPECT_FLOAT_EQ(spotCopy->getAttenuation().y, 0.5f);
        EXPECT_FLOAT_EQ(spotCopy->getOuterConeAngle(), 30.0f);
        EXPECT_EQ(influenceCopy->getBehaviour(), PLightInfluenceBehaviour::find("Add"));
        ASSERT_EQ(influenceCopy->getInfluenceCount(), 2u);
        // getInfluences returns the first entry, which must be the light added first. It points to
        // the light in the loaded database, not to the saved one.
        EXPECT_EQ(influenceCopy->getInfluences()->light, spotCopy) << "entries keep file order";
        EXPECT_NE(influenceCopy->getFirstChild(), nullptr);
        auto* rootCopy = static_cast<PRootNode*>(loaded->findObject("root"));
        ASSERT_NE(rootCopy, nullptr);
        // The root's list is rebuilt on loading, from the two lights among its children.
        EXPECT_EQ(rootCopy->getLightCount(), 2u);
    }

    // The damage is done to the XML form, where a value or an attribute's name can be changed by
    // replacing text.
    const std::string text = saveDatabase(database.get(), false);
    // One change to the file and the result expected from loading it. Renaming an attribute, such
    // as "color=" to "colour=", hides it from the loader. Four of the changes make loading fail;
    // an unknown behaviour and a missing attenuation load and fall back to defaults.
    struct Damage {
        const char* label;
        const char* from;
        const char* to;
        PResult expected;
        bool defaultAttenuation;
    } kDamage[] = {
        {"unknown type", "type=\"spot\"", "type=\"area\"", P_CORRUPT_DATA, false},
        {"no colour", "color=", "colour=", P_CORRUPT_DATA, false},
        {"no light count", "lightCount=", "lightTotal=", P_CORRUPT_DATA, false},
        {"too many entries", "lightCount=\"2\"", "lightCount=\"3\"", P_CORRUPT_DATA, false},
        {"unknown behaviour", "behavior=\"Add\"", "behavior=\"Multiply\"", P_OK, false},
        {"no attenuation", "attenuation=", "attenuationX=", P_OK, true},
    };
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.label);
        const std::string damaged = edited(text, d.from, d.to);
        ASSERT_FALSE(damaged.empty()) << text;
        ScopedDatabase refused("Damaged");
        EXPECT_EQ(loadDatabase(refused.get(), damaged), d.expected);
        // After a refused load there are no objects to look at.
        if (d.expected != P_OK)
            continue;
        auto* influenceCopy = static_cast<PLightInfluenceNode*>(refused->findObject("influence"));
        ASSERT_NE(influenceCopy, nullptr);
        if (std::string(d.label) == "unknown behaviour") {
            // The file had asked for Add before the change, so Replace here can only be the
            // default.
            EXPECT_EQ(influenceCopy->getBehaviour(), PLightInfluenceBehaviour::find("Replace"));
        }
        if (d.defaultAttenuation) {
            auto* spotCopy = static_cast<PLightNode*>(refused->findObject("spot"));
            ASSERT_NE(spotCopy, nullptr);
            EXPECT_FLOAT_EQ(spotCopy->getAttenuation().x, 1.0f);
            // The saved value was 0.5, so 0 shows that the default was used. The x part is 1 in
            // both and could not tell them apart.
            EXPECT_FLOAT_EQ(spotCopy->getAttenuation().y, 0.0f);
        }
    }
}

TEST_F(PLightInfluenceTest, NearestLightsAreKeptInDistanceOrder)
{
    ScopedDatabase database;
    PLightNode* lights[4];
    // Distances from the origin are compared as squares: 25, 1, 1 and 9 for l0 to l3.
    const float x[4] = {5, 1, -1, 3};
    for (int i = 0; i < 4; ++i) {
        lights[i] = make<PLightNode>(database.get(), ("l" + std::to_string(i)).c_str());
        Matrix4 world = Matrix4::constructIdentity();
        world.setTranslation(Vector3::constructXYZ(x[i], 0, 0));
        lights[i]->setWorldMatrix(world);
    }
    // Both arrays need room for the full number of lights asked for, because slots that stay empty
    // are written too.
    PLightNode* out[3];
    float distances[3];
    PLightNode::selectNearestLights(Vector3::constructXYZ(0, 0, 0), 3, 4, lights, out, distances);
    // l1 and l2 tie at 1: the earlier stays first.
    EXPECT_EQ(out[0], lights[1]);
    EXPECT_EQ(out[1], lights[2]);
    EXPECT_EQ(out[2], lights[3]);
    // The value is the square of l3's distance, 3 * 3, so callers must not take it for a length.
    EXPECT_FLOAT_EQ(distances[2], 9.0f);
    // Two candidates for three places: nothing has to be left out, so the input order stays and l0
    // at 25 comes before l1 at 1.
    PLightNode::selectNearestLights(Vector3::constructXYZ(0, 0, 0), 3, 2, lights, out, distances);
    EXPECT_EQ(out[0], lights[0]) << "lights that fit are kept in order";
    EXPECT_EQ(out[2], nullptr);
    // An empty slot holds the largest float next to its null light, so it compares as farther than
    // any real one.
    EXPECT_FLOAT_EQ(distances[2], 3.4028235e38f);
}

} // namespace plightinfluencetest
