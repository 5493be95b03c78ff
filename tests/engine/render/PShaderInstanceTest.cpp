// Shader instances: values that fall back to the group, shared parameter
// objects and their chains, sort keys, the group link, scene files and the
// check after cloning.
#include "engine/render/shader/PShaderInstance.h"

#include <gtest/gtest.h>

#include <string>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderParameterObject.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// The engine is started before each test because the helpers build real objects in a database.
// They share one three-slot layout: index 0 is "diffuse", 1 is "texture" and 2 is "scale". The
// tests use those indexes directly, so changing the order here breaks them.
class PShaderInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // "diffuse" (color float4) = (0.5, 0.5, 0.5, 0.5), "texture", "scale"
    // (constant float) = 2.
    static PShaderGroup* makeGroup(PDatabase* database, const char* name = "group")
    {
        // The count comes first because the definitions are written to slots 0 to 2, and a value
        // is set after the definition of its slot. The chain stops at the first call that doesn't
        // return P_OK, and the caller then gets a null group. The two value setters are called on
        // the base class by qualified name.
        PShaderGroup* group = make<PShaderGroup>(database, name);
        if (!group || group->setParameterCount(3) != P_OK ||
            group->setParameterDefinition(0, "diffuse", 1, int32_t(getDataTypeIndex("float4"))) != P_OK ||
            group->setParameterDefinition(1, "texture", 3, 37) != P_OK ||
            group->setParameterDefinition(2, "scale", 0, int32_t(getDataTypeIndex("float"))) != P_OK ||
            group->PShaderParameterGroup::setVectorParameterAt(
                0, Vector4::constructXYZW(0.5f, 0.5f, 0.5f, 0.5f)) != P_OK ||
            group->PShaderParameterGroup::setFloatParameterAt(2, 2.0f) != P_OK ||
            group->setPassCount(1) != P_OK)
            return nullptr;
        return group;
    }

    // The result code is dropped here, so a failure shows up as nothing more than a null pointer;
    // a test that depends on the instance should check it before use.
    static PShaderInstance* makeInstance(PDatabase* database, PShaderGroup* group,
                                         const char* name = "instance")
    {
        PResult result = P_OK;
        return createShaderInstance(database, name, group, &result);
    }

    // Type 0 and format float repeat the definition of "scale" in makeGroup, so the object can be
    // attached to that slot. The fields are written directly, without a setter, and the value goes
    // into the first payload component.
    static PShaderParameterObject* makeObject(PDatabase* database, const char* name, float x)
    {
        PShaderParameterObject* object = make<PShaderParameterObject>(database, name);
        object->type = 0;
        object->format = int32_t(getDataTypeIndex("float"));
        object->payload.f[0] = x;
        return object;
    }

    // Links between objects are made by the resolver and not by plain assignment. A null target
    // takes an existing link away, which the chain test uses to undo its cycles.
    static PResult linkObject(PObject* owner, PShaderParameterObject* target, PShaderParameterObject** field)
    {
        return PLinkHandlerLinkResolver::instance()->linkField(owner, target, field);
    }
};

} // namespace

TEST_F(PShaderInstanceTest, ValuesFallBackToTheGroup)
{
    ScopedDatabase database;
    PShaderGroup* group = makeGroup(database.get());
    PShaderInstance* instance = makeInstance(database.get(), group);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getParameterCount(), 3u);
    // Pointers are compared here, not numbers: an instance without its own value hands out the
    // group's record itself, so a later change in the group is seen through the instance.
    EXPECT_EQ(instance->getParameterValue(2), group->PShaderParameterGroup::getParameterValue(2));
    // Setting a value gives the instance its own record for slot 2. The group's record must stay
    // at 2, since other instances of the same group may read it.
    EXPECT_EQ(instance->setFloatParameter("scale", 7.0f, 0), P_OK);
    EXPECT_EQ(instance->getParameterValue(2)->payload.f[0], 7.0f);
    EXPECT_EQ(group->PShaderParameterGroup::getParameterValue(2)->payload.f[0], 2.0f);
    EXPECT_EQ(instance->clearParameterAt(2), P_OK);
    EXPECT_EQ(instance->getParameterValue(2)->payload.f[0], 2.0f) << "the group's value applies again";
    // Index 3 is one past the last slot; it yields null and does not reach the group's table for
    // some other value.
    EXPECT_EQ(instance->getParameterValue(3), nullptr);
    // The group can be given to an instance once. A second, equally laid out group is refused with
    // P_SET_ONCE, and the refused call must leave the first link in place.
    EXPECT_EQ(instance->setShaderGroup(makeGroup(database.get(), "other"), nullptr), P_SET_ONCE);
    EXPECT_EQ(instance->getShaderGroup(), group);
}

TEST_F(PShaderInstanceTest, ObjectChainsAreFollowedAndCyclesRefused)
{
    ScopedDatabase database;
    PShaderGroup* group = makeGroup(database.get());
    PShaderInstance* instance = makeInstance(database.get(), group);
    PShaderParameterObject* first = makeObject(database.get(), "first", 1.0f);
    PShaderParameterObject* second = makeObject(database.get(), "second", 2.0f);
    PShaderParameterObject* third = makeObject(database.get(), "third", 3.0f);
    // Once an object is attached to the slot, the value is read from the object: 1 from "first",
    // not the group's 2.
    ASSERT_EQ(instance->setParameterObject("scale", first, 0, nullptr), P_OK);
    EXPECT_EQ(instance->getParameterValue(2)->payload.f[0], 1.0f);
    // The chain becomes first -> second -> third. The instance is attached to nothing but "first",
    // so it has to walk two links to reach the value of "third".
    ASSERT_EQ(linkObject(first, second, &first->object), P_OK);
    ASSERT_EQ(linkObject(second, third, &second->object), P_OK);
    EXPECT_EQ(instance->getParameterValue(2), &third->getValue()) << "chains are followed to their end";

    // third -> second makes second, third a cycle; an object linking itself
    // is the shortest one.
    ASSERT_EQ(linkObject(third, second, &third->object), P_OK);
    // The walk is first -> second -> third -> second and so on. "first" is not part of the loop,
    // so a check that merely looked for a return to the starting object would never stop here. The
    // answer is null, not the group's value.
    EXPECT_EQ(instance->getParameterValue(2), nullptr);
    ASSERT_EQ(linkObject(third, nullptr, &third->object), P_OK);
    // This replaces the link from "first" to "second", so the walk now starts inside the cycle.
    ASSERT_EQ(linkObject(first, first, &first->object), P_OK);
    EXPECT_EQ(instance->getParameterValue(2), nullptr);
    ASSERT_EQ(linkObject(first, nullptr, &first->object), P_OK);
    // With its link gone, "first" is the end of its own chain again, which shows that the refused
    // lookups left nothing behind in the instance or the object.
    EXPECT_EQ(instance->getParameterValue(2), &first->getValue());
}

TEST_F(PShaderInstanceTest, SortKeysTakeThePriorityAndTheOwnTextures)
{
    ScopedDatabase database("SortKeys");
    PShaderGroup* group = makeGroup(database.get());
    // The priority sets just the top bit, so bits 12 to 27 start at zero and whatever a texture
    // adds there is easy to tell apart.
    group->setDefaultRenderSortPriority(0x80000000u);
    PTexture* brick = make<PTexture>(database.get(), "brick");
    PTexture* stone = make<PTexture>(database.get(), "stone");
    // The group gets a texture before the instances are made, so that "plain" sees one through the
    // fallback. Its key must still be the bare priority, because sorting looks at the instance's
    // own records.
    ASSERT_EQ(group->setTextureParameterAt(1, stone, nullptr), P_OK);
    PShaderInstance* plain = makeInstance(database.get(), group, "plain");
    plain->updateSortKey();
    EXPECT_EQ(plain->getRenderSortKey(), 0x80000000u) << "the group's texture does not count";
    PShaderInstance* textured = makeInstance(database.get(), group, "textured");
    ASSERT_EQ(textured->setTextureParameter("texture", brick, 0, nullptr), P_OK);
    // The key is read without a call to updateSortKey, so setting a texture has to refresh it.
    const uint32_t key = textured->getRenderSortKey();
    // The mask keeps bits 28 to 31 and 0 to 11. Within these the key must still equal the group's
    // priority, 0x80000000.
    EXPECT_EQ(key & 0xF0000FFFu, 0x80000000u) << "only bits 12 to 27 change";
    EXPECT_NE(key, 0x80000000u);
    // Here the texture is set by index instead of by name. Equal textures must give equal keys
    // whichever setter was used, so that instances sharing a texture sort together.
    PShaderInstance* same = makeInstance(database.get(), group, "same");
    ASSERT_EQ(same->setTextureParameterAt(1, brick, nullptr), P_OK);
    EXPECT_EQ(same->getRenderSortKey(), key);
    ASSERT_EQ(same->setTextureParameterAt(1, stone, nullptr), P_OK);
    EXPECT_NE(same->getRenderSortKey(), key);
    // Clearing the texture removes the instance's own value. The group's "stone" applies to
    // lookups again but adds nothing to the key, which drops back to the priority.
    ASSERT_EQ(same->setTextureParameterAt(1, nullptr, nullptr), P_OK);
    EXPECT_EQ(same->getRenderSortKey(), 0x80000000u);
}

TEST_F(PShaderInstanceTest, InstancesRoundTripInBothEncodings)
{
    // Both encodings must give the same result. The text checks further down run for XML alone,
    // since attribute names can be searched for there.
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        uint32_t key = 0;
        {
            ScopedDatabase saved("Instances");
            PShaderGroup* group = makeGroup(saved.get());
            PTexture* texture = make<PTexture>(saved.get(), "brick");
            ASSERT_EQ(texture->initialize2D(4, 4, 31, 0), P_OK);
            PShaderInstance* instance = makeInstance(saved.get(), group);
            ASSERT_EQ(instance->setTextureParameter("texture", texture, 0, nullptr), P_OK);
            ASSERT_EQ(instance->setVectorParameter("diffuse", Vector4::constructXYZW(1, 2, 3, 4), 0), P_OK);
            // The real key is kept before 5 is written over it. The file therefore holds a wrong
            // key on purpose, and a loader that trusted the stored number would be caught.
            key = instance->getRenderSortKey();
            instance->setRenderSortKey(5);
            bytes = saveDatabase(saved.get(), binary);
            ASSERT_FALSE(bytes.empty());
            if (!binary) {
                EXPECT_NE(bytes.find("renderSortPriority=\"5\""), std::string::npos);
                // Two of the three slots have a value of the instance's own, "diffuse" and
                // "texture". "scale" comes from the group and is not counted.
                EXPECT_NE(bytes.find("parameterSavedCount=\"2\""), std::string::npos);
            }
        }
        // The saved database is gone by now, so the bytes are all that carries over. This one has
        // the same name, so a key that took the name into account would still come out equal.
        ScopedDatabase loaded("Instances");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PShaderInstance* instance = static_cast<PShaderInstance*>(loaded->findObject("instance"));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getShaderGroup(), loaded->findObject("group"));
        EXPECT_EQ(instance->getRenderSortKey(), key) << "made again on load, not the file's 5";
        // The link was not resolved when the key was made at load; it is
        // made again once the links are there.
        instance->updateSortKey();
        EXPECT_EQ(instance->getRenderSortKey(), key);
        // Component 2 of the saved (1, 2, 3, 4) is 3, which shows that the vector kept its order.
        EXPECT_EQ(instance->getParameterValue(0)->payload.f[2], 3.0f);
        EXPECT_EQ(instance->getParameterValue(1)->payload.texture, loaded->findObject("brick"));
        // The qualified call asks the instance's own table and skips the fallback. The plain call
        // below it finds the group's 2 for the same slot.
        EXPECT_EQ(instance->PShaderParameterGroup::getParameterValue(2), nullptr)
            << "only own values are stored";
        EXPECT_EQ(instance->getParameterValue(2)->payload.f[0], 2.0f);
        if (!binary) {
            // Saving again writes the key made on load, so the planted 5 must not return.
            const std::string resaved = saveDatabase(loaded.get(), false);
            EXPECT_EQ(resaved.find("renderSortPriority=\"5\""), std::string::npos);
        }
    }
}

TEST_F(PShaderInstanceTest, DamagedInstancesAreRefused)
{
    std::string good;
    {
        ScopedDatabase saved("Saved");
        PShaderGroup* group = makeGroup(saved.get());
        PShaderInstance* instance = makeInstance(saved.get(), group);
        // One stored value at index 2 puts parameterID="2" in the file, the text that three of the
        // damage rows look for.
        ASSERT_EQ(instance->setFloatParameter("scale", 4.0f, 0), P_OK);
        good = saveDatabase(saved.get(), false);
    }
    // Each row is a single text replacement that turns a good file into one broken in one way. An
    // empty "to" removes the attribute altogether. Index 3 is the first one outside a table of
    // three.
    const struct {
        const char* label;
        const char* from;
        const char* to;
    } kDamage[] = {
        {"parameterID beyond the table", "parameterID=\"2\"", "parameterID=\"3\""},
        {"negative parameterID", "parameterID=\"2\"", "parameterID=\"-1\""},
        {"missing parameterID", "parameterID=\"2\"", ""},
        {"missing group", "shaderGroup=\"#group\"", ""},
        {"missing sort priority", "renderSortPriority=", "renderSortPriorityX="},
        {"huge parameter count", "<SHADERINSTANCE shaderGroup=\"#group\" parameterCount=\"3\"",
         "<SHADERINSTANCE shaderGroup=\"#group\" parameterCount=\"2000000000\""},
    };
    for (const auto& row : kDamage) {
        SCOPED_TRACE(row.label);
        std::string bytes = good;
        // The search starts at the instance's element, so that similar attributes of the group
        // before it are left alone. If the text is not found the test stops and prints the file,
        // as an unchanged file would test nothing.
        const size_t at = bytes.find(row.from, bytes.find("<SHADERINSTANCE"));
        ASSERT_NE(at, std::string::npos) << good;
        bytes.replace(at, std::string(row.from).size(), row.to);
        ScopedDatabase loaded("Loaded");
        // Any code but P_OK will do, since the damage is noticed at different points of the load.
        EXPECT_NE(loadDatabase(loaded.get(), bytes), P_OK);
    }
}

// Cloning and checking are separate steps: cloneWithHandler can return a copy that does not match
// its group, and postClone is what reports it. The later cases call postClone on the instance
// itself, which runs the same check without another copy.
TEST_F(PShaderInstanceTest, ACloneThatNoLongerFitsItsGroupIsRefused)
{
    ScopedDatabase database;
    PShaderGroup* group = makeGroup(database.get());
    PShaderInstance* instance = makeInstance(database.get(), group);
    ASSERT_EQ(instance->setFloatParameter("scale", 4.0f, 0), P_OK);
    PResult result = P_OK;
    PShaderInstance* copy =
        static_cast<PShaderInstance*>(instance->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(result, P_OK);
    EXPECT_EQ(copy->getParameterValue(2)->payload.f[0], 4.0f);

    // The group grows while the instance keeps its count.
    ASSERT_EQ(group->setParameterCount(4), P_OK);
    // The copy takes over the instance's count of 3 while the group now has 4, so the two tables
    // no longer line up.
    copy = static_cast<PShaderInstance*>(instance->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getParameterCount(), 3u);
    EXPECT_EQ(copy->postClone(), P_LINK_INVALIDATED);
    delete copy;
    // The count goes back to 3 first; otherwise the old mismatch would hide whether the type is
    // checked at all.
    ASSERT_EQ(group->setParameterCount(3), P_OK);
    // A stored value whose type no longer matches its definition.
    ASSERT_EQ(group->setParameterDefinition(2, "scale", 1, int32_t(getDataTypeIndex("float"))), P_OK);
    EXPECT_EQ(instance->postClone(), P_LINK_INVALIDATED);
    // Fewer components than the definition asks for.
    ASSERT_EQ(group->setParameterDefinition(2, "scale", 0, int32_t(getDataTypeIndex("float2"))), P_OK);
    // The stored float has one component and float2 asks for two. The type is 0 again, so the
    // format alone causes the refusal.
    EXPECT_EQ(instance->postClone(), P_LINK_INVALIDATED);
    ASSERT_EQ(group->setParameterDefinition(2, "scale", 0, int32_t(getDataTypeIndex("float"))), P_OK);
    // With the first definition restored the same instance passes, so the failed checks did not
    // alter its stored value.
    EXPECT_EQ(instance->postClone(), P_OK);
}
