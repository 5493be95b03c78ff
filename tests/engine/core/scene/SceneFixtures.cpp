/*
 * Gives the scene tests a node class that writes its subtree notices and destructions to static
 * logs, a plain object class under the element name TEXTURE, and the fixture that makes nodes.
 * SetUp empties the logs, which all nodes of the program share. A node's link is taken through the
 * resolver in linkTo or the clone's handler in cloneInto, and dropped by releaseLinks or the
 * destructor.
 */
#include "SceneFixtures.h"

#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/scene/PRootNode.h"

using namespace Zaviz;

namespace qorvtest {

std::vector<std::string> TestSceneNode::s_notices;
std::vector<std::string> TestSceneNode::s_destroyed;

TestSceneNode::~TestSceneNode()
{
    s_destroyed.push_back(getName() ? getName() : "");
    // Covers a node deleted without releaseLinks; after releaseLinks the field passes through here
    // a second time.
    unlinkField(this, &linked);
}

PClassDescriptor* TestSceneNode::classDescriptor()
{
    static PClassDescriptor descriptor("TESTSCENENODE", PObject::createInPool<TestSceneNode>,
                                       PNode::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

PResult TestSceneNode::releaseLinks()
{
    unlinkField(this, &linked);
    return PNode::releaseLinks();
}

PResult TestSceneNode::cloneInto(PObject* clone, PLinkHandler* handler)
{
    // The base copies first, and its failure returns before this class touches its own link.
    const PResult result = PNode::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The cast is unchecked, so the clone must have been made as a TestSceneNode.
    TestSceneNode* copy = static_cast<TestSceneNode*>(clone);
    // Registers the copy's own field, not this node's, as the place that holds the link.
    return handler->linkField(copy, linked, &copy->linked);
}

PResult TestSceneNode::postClone()
{
    ++postCloneCount;
    return P_OK;
}

void TestSceneNode::onSubtreeAttached(PNode* attachingNode, PNode* child)
{
    // Attaching c below b is logged by a as "+a:b:c".
    s_notices.push_back(std::string("+") + getName() + ":" + attachingNode->getName() + ":" +
                        child->getName());
}

void TestSceneNode::onSubtreeDetached(PNode* detachingNode, PNode* child)
{
    s_notices.push_back(std::string("-") + getName() + ":" + detachingNode->getName() + ":" +
                        child->getName());
}

void TestSceneNode::linkTo(PObject* target)
{
    PLinkHandlerLinkResolver::instance()->linkField(this, target, &linked);
}

PClassDescriptor* TestTexture::classDescriptor()
{
    static PClassDescriptor descriptor("TEXTURE", PObject::createInPool<TestTexture>,
                                       PObject::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

const PClassDescriptor* testRootClass()
{
    return PRootNode::classDescriptor();
}

void SceneTest::SetUp()
{
    LinkTest::SetUp();
    TestSceneNode::s_notices.clear();
    TestSceneNode::s_destroyed.clear();
    m_database = makeLoadedDatabase("scene");
}

TestSceneNode* SceneTest::node(const char* name, PDatabase* database)
{
    return static_cast<TestSceneNode*>(
        makeObject(database ? database : m_database, TestSceneNode::classDescriptor(), name));
}

std::string SceneTest::children(const PNode* parent)
{
    std::string names;
    for (const PNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
        names += std::string(names.empty() ? "" : ",") + child->getName();
    // Stays empty for a parent without children.
    return names;
}

void registerSceneTestClasses()
{
    PNode::registerClasses();
    PClassDescriptor::registerWithSize(TestSceneNode::classDescriptor(), sizeof(TestSceneNode));
    PClassDescriptor::registerWithSize(TestTexture::classDescriptor(), sizeof(TestTexture));
    PUserAttributeList::registerClasses();
}

} // namespace qorvtest
