// Scene test classes, registered with the object-model fixture's classes.
//
//   NODE
//   +- TESTSCENENODE  (a link to another object, notices of subtree changes)
//   XXX
//   +- TEXTURE        (stands in for the render texture the shader-instance
//                      cloner copies)
#pragma once

#include <string>
#include <vector>

#include "../links/LinkFixtures.h"
#include "../objects/ObjectFixtures.h"
#include "engine/core/scene/PNode.h"

namespace qorvtest {

class TestSceneNode : public Zaviz::PNode {
public:
    TestSceneNode(Zaviz::PDatabase* database, const char* name) : PNode(database, name) {}
    ~TestSceneNode() override;
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();

    Zaviz::PResult releaseLinks() override;
    Zaviz::PResult cloneInto(Zaviz::PObject* clone, Zaviz::PLinkHandler* handler) override;
    Zaviz::PResult postClone() override;
    void onSubtreeAttached(Zaviz::PNode* attachingNode, Zaviz::PNode* child) override;
    void onSubtreeDetached(Zaviz::PNode* attachingNode, Zaviz::PNode* child) override;

    // Sets the link through the resolver.
    void linkTo(Zaviz::PObject* target);

    Zaviz::PObject* linked = nullptr;
    int32_t postCloneCount = 0;
    // "+receiver:attaching:child" and "-receiver:detaching:child" lines of
    // every TestSceneNode, and the names of destroyed ones.
    static std::vector<std::string> s_notices;
    static std::vector<std::string> s_destroyed;
};

class TestTexture : public Zaviz::PObject {
public:
    TestTexture(Zaviz::PDatabase* database, const char* name) : PObject(database, name) {}
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();
};

// ROOTNODE.
const Zaviz::PClassDescriptor* testRootClass();

// The test base of the scene tests: the link fixture with a loaded
// database "scene" and helpers to make nodes and read child lists.
class SceneTest : public LinkTest {
protected:
    void SetUp() override;

    // A new entered TestSceneNode (in the scene database when none given).
    TestSceneNode* node(const char* name, Zaviz::PDatabase* database = nullptr);
    // The children's names, comma-separated.
    static std::string children(const Zaviz::PNode* parent);

    Zaviz::PDatabase* m_database = nullptr;
};

// Registers NODE, the test classes above and the user-attribute list.
void registerSceneTestClasses();

} // namespace qorvtest
