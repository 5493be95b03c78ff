/*
 * Checks the element schema against a table written out by hand: parents, creatability, attribute
 * rows and their types, is-a, and the binding of a C++ class to a descriptor. The fixture
 * registers the whole schema for each test and runs the start-up steps on it, because indexes and
 * is-a answers are read from the registry afterwards. A registry snapshot taken beforehand removes
 * those descriptors again at the end. Tests look types up by element name, so the order of the
 * table's rows does not matter.
 */
#include "engine/core/schema/PElementSchema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../objects/ObjectFixtures.h"
#include "RegistrySnapshot.h"
#include "engine/core/objects/PObject.h"

using namespace Zaviz;

namespace {

// The scene-file schema as the file format gives it: element, parent
// element, creatable, number of attribute rows the type declares itself.
struct ExpectedType {
    const char* element;
    // Null has two meanings: a record type with no parent at all, or one of XXX and ZAVZDATABASE,
    // whose parent is the descriptor of PBase and not an element of this table. The first test
    // tells the two apart.
    const char* parent;
    // Compared with PElementSchema::isCreatable, which concerns the element type and not whether a
    // class is bound yet: SKELETON is creatable here, yet createObject fails on it until bindClass
    // has run.
    bool creatable;
    int32_t attributeCount;
};

// A new element type needs a row here, or the static_assert on the table size stops the build.
// Attribute counts leave out inherited rows: CUBEMAPTEXTURE has 0 although its parent TEXTURE has
// 24. The counts must also add up to kAttributeRowCount, so a row added to a type changes both its
// entry and that total.
const ExpectedType kExpected[] = {
    {"ZAVZDATABASE", nullptr, false, 5},
    {"LIBRARY", nullptr, false, 1},
    {"TYPEINFO", nullptr, false, 2},
    {"NODE", "XXX", true, 4},
    {"TRANSFORM", nullptr, false, 0},
    {"BOUNDINGBOX", nullptr, false, 0},
    {"ROOTNODE", "NODE", true, 0},
    {"XXX", nullptr, false, 1},
    {"USERDATA", nullptr, false, 1},
    {"USERATTRIBUTE", nullptr, false, 9},
    {"USERATTRIBUTELIST", "XXX", true, 1},
    {"/", nullptr, false, 0},
    {"?xml", nullptr, false, 0},
    {"ZAVZFILE", nullptr, false, 1},
    {"LAYER", nullptr, false, 1},
    {"TEXTURE", "RENDERINTERFACEBOUND", true, 24},
    {"TEXTUREIMAGE", nullptr, false, 0},
    {"TEXTUREMIPMAP", nullptr, false, 0},
    {"TEXTUREIMAGEBLOCK", nullptr, false, 2},
    {"TEXTUREIMAGEBLOCKDATA", nullptr, false, 0},
    {"CUBEMAPTEXTURE", "TEXTURE", true, 0},
    {"SHADERINSTANCE", "XXX", true, 4},
    {"SHADERINPUT", nullptr, false, 7},
    {"SHADERINPUTDEFINITION", nullptr, false, 3},
    {"SHADERPARAMETEROBJECT", "XXX", true, 0},
    {"RISTREAM", nullptr, false, 2},
    {"RENDERINSTANCE", "RENDERINTERFACEBOUND", false, 2},
    {"RENDERSTREAMINSTANCE", "RENDERINSTANCE", true, 2},
    {"RENDERINSTANCESOURCE", nullptr, false, 1},
    {"RENDERINSTANCESTREAM", nullptr, false, 2},
    {"RENDERSTREAMMULTIINSTANCE", "RENDERSTREAMINSTANCE", true, 1},
    {"CAMERANODE", "NODE", true, 9},
    {"RENDERSTREAM", "XXX", true, 2},
    {"RENDERINDEXSOURCE", "RENDERINTERFACEBOUND", true, 6},
    {"INDEXSOURCEDATA", nullptr, false, 0},
    {"RENDERDATASOURCE", "XXX", true, 4},
    {"RENDERDATASOURCEPACKETS", nullptr, false, 1},
    {"RENDERDATAPACKETSOURCE", nullptr, false, 1},
    {"DYNAMICINDEXSOURCE", "RENDERINDEXSOURCE", true, 0},
    {"SKINNODE", "RENDERNODE", true, 6},
    {"SKINJOINT", nullptr, false, 1},
    {"VISIBLERENDERNODE", "NODE", true, 0},
    {"RENDERNODE", "VISIBLERENDERNODE", true, 0},
    {"SHADERGROUPPASS", nullptr, false, 50},
    {"LIGHTNODE", "NODE", true, 5},
    {"RENDERINTERFACEBOUND", "XXX", false, 7},
    {"DATABLOCK", "RENDERINTERFACEBOUND", true, 3},
    {"DATABLOCKSTREAM", nullptr, false, 4},
    {"DATABLOCKDATA", nullptr, false, 0},
    {"RENDERTARGET", nullptr, false, 3},
    {"SHADERGROUP", "XXX", true, 6},
    {"SHADERSTREAMDEFINITION", nullptr, false, 2},
    {"BINARYOBJECT", "XXX", true, 1},
    {"BINARYDATA", nullptr, false, 0},
    {"JOINTNODE", "NODE", true, 0},
    {"BUNDLENODE", "NODE", true, 0},
    {"SKELETON", "XXX", true, 1},
    {"INVERSEBINDMATRIX", nullptr, false, 0},
    {"COMPILENODE", "NODE", true, 0},
    {"SHADERPROGRAMCODE", nullptr, false, 7},
    {"SHADERPROGRAMCODEBLOCK", nullptr, false, 0},
    {"CGSTREAM", nullptr, false, 3},
    {"SHADERPROGRAM", "XXX", true, 1},
    {"VISIBLEPORTALNODE", "NODE", true, 2},
    {"PORTALNODE", "VISIBLEPORTALNODE", true, 0},
    {"SHADER", "XXX", false, 2},
    {"SEGMENTSET", "XXX", true, 1},
    {"PLACEHOLDER", "XXX", true, 3},
    {"PLACEHOLDERTRANSFORM", nullptr, false, 0},
    {"PLACEHOLDERPOINT", "PLACEHOLDER", true, 0},
    {"PLACEHOLDERCUBE", "PLACEHOLDER", true, 0},
    {"PLACEHOLDERSPHERE", "PLACEHOLDER", true, 0},
    {"LIGHTINFLUENCENODE", "NODE", true, 2},
    {"LIGHTINFLUENCE", nullptr, false, 1},
    {"TEXTINTERNALINSTANCE", "RENDERINSTANCE", false, 0},
    {"FONT", "XXX", true, 2},
    {"TEXTINSTANCE", "TEXTINTERNALINSTANCE", true, 15},
    {"COLORS", nullptr, false, 0},
    {"TEXTKADRISINSTANCE", "TEXTINTERNALINSTANCE", true, 21},
    {"TEXTSHADOWINSTANCE", "TEXTINSTANCE", true, 4},
    {"SYSTEMFONT", "FONT", true, 2},
    {"ANIMCLONERENAME", nullptr, false, 2},
    {"ANIMATIONNETWORKINSTANCE", "XXX", false, 1},
    {"ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY", "ANIMATIONNETWORKINSTANCE", true, 1},
    {"TIMECONTROLLER", "ANIMATIONHIERARCHYNODE", true, 0},
    {"TIMEINTERVALCONTROLLER", "TIMECONTROLLER", true, 3},
    {"TIMESCALEOFFSETCONTROLLER", "TIMECONTROLLER", true, 3},
    {"CHANNELREF", nullptr, false, 2},
    {"CONSTANTCHANNEL", nullptr, false, 3},
    {"KEYS", nullptr, false, 0},
    {"ANIMATIONCHANNELDATABLOCK", "XXX", true, 2},
    {"ANIMATIONCHANNEL", "XXX", true, 2},
    {"ANIMATION", "XXX", true, 4},
    {"ANIMATIONHIERARCHYNODE", "XXX", false, 0},
    {"ANIMATIONREF", nullptr, false, 1},
    {"ANIMATIONSET", "ANIMATIONHIERARCHYNODE", true, 1},
    {"ANIMATIONEVENT", nullptr, false, 2},
    {"ANIMATIONEVENTLIST", "XXX", true, 1},
    {"ANIMATIONDATASOURCE", "ANIMATIONHIERARCHYNODE", false, 1},
    {"ANIMATIONEVENTCONTROLLER", "ANIMATIONDATASOURCE", true, 2},
    {"ANIMATIONCONTROLLER", "ANIMATIONDATASOURCE", true, 2},
    {"ANIMATIONCONTROLLERPERLINNOISE", "ANIMATIONDATASOURCE", true, 2},
    {"ANIMATIONSLOTFILTERBLOCK", nullptr, false, 2},
    {"ANIMATIONSLOTFILTER", "ANIMATIONDATASOURCE", true, 2},
    {"BLENDERINPUT", nullptr, false, 1},
    {"ANIMATIONBLENDERCONTROLLER", "ANIMATIONDATASOURCE", false, 1},
    {"BLENDERWEIGHT", nullptr, false, 1},
    {"ANIMATIONWEIGHTEDBLENDERCONTROLLER", "ANIMATIONBLENDERCONTROLLER", true, 0},
    {"ANIMATIONADDITIVEBLENDERCONTROLLER", "ANIMATIONBLENDERCONTROLLER", true, 0},
    {"ANIMATIONSPUTARGETBLENDERCONTROLLER", "ANIMATIONDATASOURCE", true, 1},
    {"ANIMATIONTARGETBLENDERCONTROLLER", "ANIMATIONDATASOURCE", true, 1},
    {"MORPHMODIFIERWEIGHTS", "XXX", true, 1},
    {"WEIGHTS", nullptr, false, 0},
    {"DYNAMICSTREAM", "RENDERSTREAM", true, 0},
    {"MODIFIERNETWORKINSTANCE", "RENDERSTREAMINSTANCE", true, 6},
    {"MODIFIERNETWORKINSTANCEDYNAMICSTREAM", nullptr, false, 1},
    {"MODIFIERNETWORKINSTANCEMODIFIERINPUT", nullptr, false, 2},
    {"MODIFIERNETWORKINSTANCECOMPILE", nullptr, false, 11},
    {"MODIFIERNETWORKINSTANCEUNIQUEINPUT", nullptr, false, 3},
    {"MODIFIERNETWORKINSTANCEUNIQUEMODIFIERINPUT", nullptr, false, 0},
    {"MODIFIERNETWORKINSTANCEDYNAMICSTREAMTYPE", nullptr, false, 1},
    {"MODIFIERNETWORKINSTANCEPACKETSIZEIDS", nullptr, false, 0},
    {"MODIFIERNETWORKINSTANCEPACKETSIZESOURCES", nullptr, false, 0},
    {"MODIFIERNETWORKINSTANCEINPUTELEMENTSIZES", nullptr, false, 0},
    {"MODIFIERNETWORKINSTANCEINPUTREALIGNFLAGS", nullptr, false, 0},
    {"MODIFIERNETWORKINSTANCEPACKET", nullptr, false, 2},
    {"MODIFIERNETWORKMULTIINSTANCE", "MODIFIERNETWORKINSTANCE", true, 1},
    {"MODIFIERNETWORK", "XXX", true, 2},
    {"MODIFIERNETWORKENTRY", nullptr, false, 1},
    {"MODIFIERNETWORKCONNECTION", nullptr, false, 2},
    {"ANIMATIONTARGETBLENDERMORPHTARGET", "ANIMATIONTARGETBLENDERCONTROLLER", true, 0},
    {"ANIMATIONNETWORKINSTANCEMORPHTARGET", "ANIMATIONNETWORKINSTANCE", true, 0},
    {"ANIMATIONTRANSITIONCONTROLLER", "ANIMATIONWEIGHTEDBLENDERCONTROLLER", true, 1},
    {"KADRISTARGETBLENDER", "ANIMATIONTARGETBLENDERCONTROLLER", true, 0},
    {"KDANIMATIONNETWORKINSTANCECUTSCENE", "ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY", true, 0},
    {"SKYBOXNODE", "VISIBLERENDERNODE", true, 0},
    {"ZAVZMESH", "XXX", true, 0},
    {"ZAVZABTRIANGLETREE", "XXX", true, 0},
    {"D3DSHADER", "SHADER", true, 1},
    {"D3DPASS", nullptr, false, 0},
    {"D3DSTATE", nullptr, false, 0},
};

// Holds the registry snapshot for the length of one test, so the schema's descriptors do not stay
// registered for the tests of other files.
class PElementSchemaTest : public qorvtest::DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Must come before registerAll: the snapshot treats the descriptors it finds now as the
        // ones to keep, and would otherwise keep the schema's too.
        m_snapshot = std::make_unique<qorvtest::RegistrySnapshot>();
        // These four steps run in the same order as in the snapshot's destructor, with
        // registration in front. A failed ASSERT here makes GoogleTest skip the test body, but
        // TearDown still runs and restores the registry.
        ASSERT_EQ(PElementSchema::registerAll(), 0);
        ASSERT_EQ(PClassDescriptor::assignPrimes(), 0);
        ASSERT_EQ(PClassDescriptor::orderClasses(), 0);
        ASSERT_EQ(PClassDescriptor::buildAttributeIndex(), 0);
    }

    void TearDown() override
    {
        // The base is torn down while the schema's descriptors are still registered; only then
        // does the reset unregister them and run the start-up steps for what remains.
        DatabaseTest::TearDown();
        m_snapshot.reset();
    }

    // Asks the schema and not the registry, which matters for TEXTURE: the registry may answer
    // with the scene tests' own class of that name. An unknown element gives null, so callers that
    // dereference the result rely on the name being in the schema.
    static PClassDescriptor* type(const char* element) { return PElementSchema::find(element); }

    std::unique_ptr<qorvtest::RegistrySnapshot> m_snapshot;
};

} // namespace

TEST_F(PElementSchemaTest, EveryElementTypeHasItsParentRowsAndCreatability)
{
    // Compares table and schema at compile time, so a missing or surplus row is found before any
    // test runs.
    static_assert(sizeof(kExpected) / sizeof(kExpected[0]) == PElementSchema::kElementTypeCount);
    int32_t rows = 0;
    for (const ExpectedType& expected : kExpected) {
        SCOPED_TRACE(expected.element);
        PClassDescriptor* descriptor = type(expected.element);
        // A missing type ends the test here, since the lines below dereference the descriptor; the
        // trace above names the element.
        ASSERT_NE(descriptor, nullptr);
        // The scene tests of this program register a class of their own
        // under "TEXTURE" first; it keeps the name.
        if (std::strcmp(expected.element, "TEXTURE") != 0) {
            // The schema and the registry must give the same descriptor, not merely two with equal
            // names.
            EXPECT_EQ(descriptor, PClassDescriptor::findByElementName(expected.element));
        }
        EXPECT_STREQ(descriptor->elementName, expected.element);
        if (expected.parent) {
            // Guards the name comparison that follows, which reads through the parent pointer.
            ASSERT_NE(descriptor->parent, nullptr);
            EXPECT_STREQ(descriptor->parent->elementName, expected.parent);
        } else if (std::strcmp(expected.element, "XXX") == 0 ||
                   std::strcmp(expected.element, "ZAVZDATABASE") == 0) {
            // The two roots of the table: both hang directly below PBase, so a database is no XXX
            // although both are PBase.
            EXPECT_EQ(descriptor->parent, PBase::classDescriptor());
        } else {
            EXPECT_EQ(descriptor->parent, nullptr) << "a record type is-a only itself";
        }
        EXPECT_EQ(descriptor->attributeCount, expected.attributeCount);
        EXPECT_EQ(PElementSchema::isCreatable(descriptor), expected.creatable);
        for (int32_t i = 0; i < descriptor->attributeCount; ++i) {
            // The row holds a pointer to its index, not the index itself. The checks below go
            // round in a circle: the index must lead back to this very row, and the row's name
            // within this type must lead to the index again. Zero does not count as an assigned
            // index.
            const int32_t index = *descriptor->attributes[i].index;
            EXPECT_GT(index, 0);
            EXPECT_EQ(PClassDescriptor::getAttributeByIndex(index), &descriptor->attributes[i]);
            EXPECT_EQ(PElementSchema::attributeIndex(descriptor, descriptor->attributes[i].name), index);
        }
        rows += descriptor->attributeCount;
    }
    // Catches a total that differs from the table even though each type matched its own entry.
    EXPECT_EQ(rows, int32_t(PElementSchema::kAttributeRowCount));
    EXPECT_EQ(PClassDescriptor::findByElementName("XXX"), PObject::classDescriptor());
    EXPECT_EQ(PClassDescriptor::findByElementName("NOSUCHELEMENT"), nullptr);
    EXPECT_EQ(PElementSchema::find("NOSUCHELEMENT"), nullptr);
    // Element types are numbered from 0, so the count itself is the first number out of range and
    // must give null.
    EXPECT_EQ(PElementSchema::getElementType(PElementSchema::kElementTypeCount), nullptr);
}

TEST_F(PElementSchemaTest, AttributesHaveTheirTypes)
{
    // A sample of rows that covers int, float, float3, float4 and string attributes, on records
    // such as LAYER as well as on object classes such as LIGHTNODE.
    struct Case {
        const char* element;
        const char* attribute;
        PAttributeType type;
    } cases[] = {
        {"ZAVZDATABASE", "scale", P_ATTRIBUTE_FLOAT3},
        {"TEXTURE", "maxAnisotropy", P_ATTRIBUTE_FLOAT},
        {"TEXTURE", "texelFormat", P_ATTRIBUTE_STRING},
        {"LIGHTNODE", "color", P_ATTRIBUTE_FLOAT4},
        {"SHADERGROUPPASS", "2SidedStencilBackStencilMask", P_ATTRIBUTE_INT},
        {"USERATTRIBUTE", "row3", P_ATTRIBUTE_FLOAT4},
        {"SKINNODE", "fixedBoundsMin", P_ATTRIBUTE_FLOAT3},
        {"CONSTANTCHANNEL", "value", P_ATTRIBUTE_FLOAT4},
        {"D3DSHADER", "passCount", P_ATTRIBUTE_INT},
        {"LAYER", "name", P_ATTRIBUTE_STRING},
        {"USERDATA", "object", P_ATTRIBUTE_STRING},
    };
    for (const Case& c : cases) {
        const PClassAttribute* row = PClassDescriptor::findAttribute(type(c.element), c.attribute);
        // The message names the pair, as the loop has no trace; a missing row ends the test before
        // its type is read.
        ASSERT_NE(row, nullptr) << c.element << ":" << c.attribute;
        EXPECT_EQ(row->type, c.type) << c.element << ":" << c.attribute;
    }
    EXPECT_EQ(type("SHADERGROUPPASS")->attributeCount, 50);
}

TEST_F(PElementSchemaTest, IdIsFoundFromEveryObjectClassAndChildRowsNotFromTheParent)
{
    // This one row, declared by XXX, is the reference for the whole loop, which compares addresses
    // and not names.
    const PClassAttribute* id = PClassDescriptor::findAttribute(PObject::classDescriptor(), "id");
    ASSERT_NE(id, nullptr);
    for (const ExpectedType& expected : kExpected) {
        PClassDescriptor* descriptor = type(expected.element);
        const bool isObject = PClassDescriptor::isA(descriptor, PObject::classDescriptor());
        // Both sides are truth values that must agree. TEXTURE reaches XXX through
        // RENDERINTERFACEBOUND, so it must find this same row; LAYER has no parent and must not. A
        // record may still declare an "id" of its own, since that would be another row.
        EXPECT_EQ(PClassDescriptor::findAttribute(descriptor, "id") == id, isObject) << expected.element;
        if (!expected.parent) {
            // An entry without a parent in the table can be an object class only if it is XXX
            // itself.
            EXPECT_FALSE(isObject && descriptor != PObject::classDescriptor()) << expected.element;
        }
    }
    EXPECT_NE(PClassDescriptor::findAttribute(type("TEXTURE"), "localData"), nullptr) << "inherited";
    // The lookup climbs from child to parent and never down: "width" and "FOV" must not be found
    // when asking the parent class.
    EXPECT_EQ(PClassDescriptor::findAttribute(type("RENDERINTERFACEBOUND"), "width"), nullptr);
    EXPECT_EQ(PClassDescriptor::findAttribute(type("NODE"), "FOV"), nullptr);
}

TEST_F(PElementSchemaTest, IsAFollowsTheParents)
{
    // The pairs cover one step, several steps, unrelated types and the reversed direction.
    // KADRISTARGETBLENDER reaches XXX in four steps, through ANIMATIONTARGETBLENDERCONTROLLER,
    // ANIMATIONDATASOURCE and ANIMATIONHIERARCHYNODE. TEXTURE is a RENDERINTERFACEBOUND, but not
    // the other way round.
    struct Case {
        const char* element;
        const char* other;
        bool isA;
    } cases[] = {
        {"KADRISTARGETBLENDER", "ANIMATIONTARGETBLENDERCONTROLLER", true},
        {"KADRISTARGETBLENDER", "XXX", true},
        {"TEXTURE", "RENDERINTERFACEBOUND", true},
        {"CUBEMAPTEXTURE", "TEXTURE", true},
        {"MODIFIERNETWORKMULTIINSTANCE", "RENDERINSTANCE", true},
        {"SKYBOXNODE", "NODE", true},
        {"TEXTURE", "NODE", false},
        {"TEXTUREIMAGE", "XXX", false},
        {"LAYER", "XXX", false},
        {"RENDERINTERFACEBOUND", "TEXTURE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PClassDescriptor::isA(type(c.element), type(c.other)), c.isA)
            << c.element << " is-a " << c.other;
    // These classes are reached through accessors of their own instead of an element name. They
    // descend from PBase or from each other, and the render interface is not an XXX, unlike
    // RENDERINTERFACEBOUND.
    EXPECT_TRUE(PClassDescriptor::isA(PElementSchema::fileStreamClass(), PElementSchema::streamClass()));
    EXPECT_TRUE(PClassDescriptor::isA(PElementSchema::coreD3DRenderInterfaceClass(),
                                      PElementSchema::renderInterfaceClass()));
    EXPECT_TRUE(PClassDescriptor::isA(PElementSchema::databaseRequestClass(), PBase::classDescriptor()));
    EXPECT_FALSE(PClassDescriptor::isA(PElementSchema::renderInterfaceClass(), PObject::classDescriptor()));
}

TEST_F(PElementSchemaTest, TextInstanceAndStyledTextShareNamesButNotRows)
{
    // Both types are children of TEXTINTERNALINSTANCE, so neither inherits from the other and each
    // declares its own rows.
    const PClassDescriptor* text = type("TEXTINSTANCE");
    const PClassDescriptor* styled = type("TEXTKADRISINSTANCE");
    ASSERT_EQ(text->attributeCount, 15);
    // The styled type has 21 rows by the table, so 15 stays within its array. Equal names at the
    // same position must still have different indexes, or a lookup by index could not tell the two
    // types apart.
    for (int32_t i = 0; i < 15; ++i) {
        EXPECT_STREQ(text->attributes[i].name, styled->attributes[i].name);
        EXPECT_NE(*text->attributes[i].index, *styled->attributes[i].index);
    }
}

TEST_F(PElementSchemaTest, AnOwnerBindsItsClassToTheSchemaDescriptor)
{
    PClassDescriptor* skeleton = PElementSchema::find("SKELETON");
    ASSERT_NE(skeleton, nullptr);
    PDatabase* database = makeDatabase("schemaBind");
    // Starts as success, so the error code expected below must have been written by createObject.
    PResult result = P_OK;
    EXPECT_EQ(PClassDescriptor::createObject(skeleton, database, "s", &result), nullptr);
    EXPECT_EQ(result, P_INSUFFICIENT_INFORMATION) << "no class bound yet";

    // TestAlpha merely serves as some object class with a creation function; binding stores that
    // function and the object's size in the descriptor.
    ASSERT_EQ(PElementSchema::bindClass(skeleton, PObject::createInPool<qorvtest::TestAlpha>,
                                        sizeof(qorvtest::TestAlpha)),
              0);
    EXPECT_EQ(skeleton->objectSize, uint32_t(sizeof(qorvtest::TestAlpha)));
    // As at engine start: the class order is made again after the owners
    // bound their classes.
    ASSERT_EQ(PClassDescriptor::orderClasses(), 0);
    // The result still holds the earlier error, so the 0 checked next comes from this call.
    PObject* object = PClassDescriptor::createObject(skeleton, makeDatabase("schemaBound"), "s", &result);
    EXPECT_EQ(result, 0);
    delete object;
    // Takes the creation function out again, so the descriptor no longer makes TestAlpha objects;
    // the class order is then made anew, as it was after binding.
    PElementSchema::unbindClass(skeleton);
    EXPECT_EQ(skeleton->create, nullptr);
    ASSERT_EQ(PClassDescriptor::orderClasses(), 0);
    // A null descriptor is reported as an error code and not dereferenced.
    EXPECT_EQ(PElementSchema::bindClass(nullptr, nullptr, 0), P_NULL_POINTER);
}
