// The render classes that link to other objects, read back from binary
// files damaged at each byte: truncated, or with one byte inverted, through
// the render files' fuzz entry. A cut or damaged object fails after it asked
// for its links; what loaded resolves what is left and the database is
// destroyed, neither ever reaching an object that was freed (the sanitizers
// watch). The fixture is also a seed of the render files' fuzz target.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "RenderFixtures.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PLightInfluenceBehaviour.h"
#include "engine/render/scene/PLightInfluenceNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSkeleton.h"
#include "engine/render/scene/PSkinNode.h"
#include "engine/render/scene/PVisiblePortalNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PText.h"
#include "tests/support/FuzzDamage.h"

int PRenderFileFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace renderlinkdamagetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// One database holding every render class that links: a portal pair, a
// render instance with its shader instance, a skin node with its skeleton
// and joints, a light influence, a text with its font and a pass drawing
// into a render target.
std::string makeLinkedFixture()
{
    ScopedDatabase database("LinkDamageFixture");
    PDatabase* db = database.get();
    // Fixed creation details keep the saved bytes the same from run to run.
    db->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
    PRootNode* root = make<PRootNode>(db, "root");
    EXPECT_TRUE(root);

    auto* portalA = make<PVisiblePortalNode>(db, "portalA");
    auto* portalB = make<PVisiblePortalNode>(db, "portalB");
    PNode* cell = make<PNode>(db, "cell");
    EXPECT_EQ(root->appendChild(portalA), P_OK);
    EXPECT_EQ(root->appendChild(cell), P_OK);
    EXPECT_EQ(cell->appendChild(portalB), P_OK);
    EXPECT_EQ(portalA->setTarget(cell, nullptr), P_OK);
    EXPECT_EQ(portalA->setOther(portalB, nullptr), P_OK);
    EXPECT_EQ(portalB->setOther(portalA, nullptr), P_OK);

    PShaderGroup* group = make<PShaderGroup>(db, "group");
    EXPECT_EQ(group->setPassCount(1), P_OK);
    PTexture* target = make<PTexture>(db, "target");
    target->setAutomipmap(false);
    EXPECT_EQ(target->initialize2D(4, 4, PTexelFormat::kU8x4, 1), P_OK);
    EXPECT_EQ(group->getPass(0)->setColorTarget(group, 0, target, 0, 0, nullptr), P_OK);
    PResult result = P_OK;
    PShaderInstance* material = createShaderInstance(db, "material", group, &result);
    EXPECT_TRUE(material);
    PRenderNode* node = make<PRenderNode>(db, "node");
    auto* instance = make<PRenderStreamInstance>(db, "instance");
    // Linked only: the group has no streams to bind.
    EXPECT_EQ(instance->setShaderInstance(material, false), P_OK);
    EXPECT_EQ(node->addRenderInstance(instance), P_OK);
    EXPECT_EQ(root->appendChild(node), P_OK);

    PSkinNode* skin = make<PSkinNode>(db, "skin");
    PSkeleton* skeleton = make<PSkeleton>(db, "skeleton");
    PJointNode* hip = make<PJointNode>(db, "hip");
    EXPECT_EQ(root->appendChild(skin), P_OK);
    EXPECT_EQ(root->appendChild(hip), P_OK);
    EXPECT_EQ(skin->setJointCount(1), P_OK);
    EXPECT_EQ(skin->setJoint(0, hip, nullptr), P_OK);
    EXPECT_EQ(skeleton->setMatrixCount(1), P_OK);
    EXPECT_EQ(skin->setSkeleton(skeleton, nullptr), P_OK);

    PLightNode* light = make<PLightNode>(db, "light");
    PLightInfluenceNode* influence = make<PLightInfluenceNode>(db, "influence");
    influence->setBehaviour(PLightInfluenceBehaviour::find("Add"));
    EXPECT_EQ(influence->addInfluence(light, nullptr), P_OK);
    EXPECT_EQ(root->appendChild(light), P_OK);
    EXPECT_EQ(root->appendChild(influence), P_OK);

    // A typeface of a few bytes: the font's link is what matters here.
    PBinaryObject* face = make<PBinaryObject>(db, "face");
    EXPECT_EQ(face->setData(16, nullptr, true), P_OK);
    std::memset(const_cast<uint8_t*>(face->getData()), 0x5A, 16);
    PFont* font = make<PFont>(db, "font");
    auto* text = make<PText>(db, "text");
    EXPECT_TRUE(font && text);
    {
        QuietPrint quiet;
        font->setTypeFace("#face", 12);
    }
    // The font does not open on these bytes: the text keeps its link only.
    text->setFont(font, nullptr);
    return saveDatabase(db, true);
}

} // namespace

TEST(RenderLinkDamage, EveryTruncationAndInvertedByteOfLinkedClassesIsSurvived)
{
    startRenderEngine();
    const std::string good = readFuzzSeed("PRenderFileFuzz", "linked-render-classes", &makeLinkedFixture);
    ASSERT_FALSE(good.empty());
    {
        ScopedDatabase loaded("LinkDamageGood");
        ASSERT_EQ(loadDatabase(loaded.get(), good), P_OK) << "the fixture itself loads";
        auto* portal = static_cast<PVisiblePortalNode*>(loaded->findObject("portalA"));
        ASSERT_TRUE(portal);
        EXPECT_EQ(portal->getOther(), loaded->findObject("portalB"));
        auto* text = static_cast<PText*>(loaded->findObject("text"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->getFont(), loaded->findObject("font"));
    }
    QuietPrint quiet;
    expectDamageSurvived(good, &PRenderFileFuzzOne);
}

} // namespace renderlinkdamagetest
