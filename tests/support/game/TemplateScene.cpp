/*
 * Makes a scene database in memory, lets a test fill it with nodes and user-attribute lists, and
 * turns it into scene-file bytes. The constructor leaves the database, its root and a resource set
 * to it in members that the later calls work on, so those calls need a construction that
 * succeeded. Destruction gives up the database first and stops the engine last, and only when this
 * object started it.
 */
#include "tests/support/game/TemplateScene.h"

#include <gtest/gtest.h>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"

namespace qorvtest {

using namespace Zaviz;

TemplateScene::TemplateScene(const char* name)
{
    PRenderEngine::addHooks();
    if (!isInitialised()) {
        EXPECT_EQ(Zaviz::initialise(), P_OK);
        m_startedEngine = true;
    }
    PResult result = P_SYSTEM_ERROR;
    m_id = PDatabase::createDatabase(name, nullptr, &result);
    EXPECT_EQ(result, P_OK);
    m_database = PDatabase::lookupDatabase(m_id);
    // Expectations do not leave a constructor, so a failed lookup returns here with the database
    // and root still null; a test can see that through GetDatabase().
    if (!m_database)
        return;
    m_database->setLoaded();
    m_resource.SetDatabase(m_database);
    m_root = createAndAddObject<PRootNode>(m_database, "root");
    EXPECT_NE(m_root, nullptr);
}

TemplateScene::~TemplateScene()
{
    if (m_database) {
        m_database->setApplicationHold(false);
        PDatabase::destroyDatabase(m_id);
    }
    PDatabase::releaseAllApplicationHolds();
    while (PDatabase::destroyOneUnreferenced()) {
    }
    // A scene made while the engine was already running leaves it running, so scenes may be nested
    // in one process as long as the one that started it goes last.
    if (m_startedEngine) {
        PUserAttributeSemantic::releaseAll();
        Zaviz::terminate();
    }
}

PNode* TemplateScene::AddNode(const char* name, PNode* parent)
{
    PNode* node = createChild<PNode>(parent ? parent : m_root, name);
    EXPECT_NE(node, nullptr) << name;
    return node;
}

PUserAttributeList* TemplateScene::AddTemplate(const char* kind, const char* objectName,
                                               const std::vector<TemplateValue>& values, PObject* owner)
{
    // The counter is shared by all kinds: a "Door" list followed by a "Light" list gives "Door_1"
    // and "Light_2", so names stay apart even for equal kinds.
    const std::string listName = std::string(kind) + "_" + std::to_string(++m_listCount);
    PUserAttributeList* list = createAndAddObject<PUserAttributeList>(m_database, listName.c_str());
    EXPECT_NE(list, nullptr);
    if (!list)
        return nullptr;
    // Two slots go ahead of the values: three values make a list of five, with values[0] in slot
    // 2.
    EXPECT_EQ(list->resize(uint32_t(values.size() + 2)), P_OK);
    list->getAttribute(0)->setSemantic(PUserAttributeSemantic::findOrCreate("Template"));
    EXPECT_EQ(list->getAttribute(0)->setString(kind), P_OK);
    list->getAttribute(1)->setSemantic(PUserAttributeSemantic::findOrCreate("ObjectName"));
    EXPECT_EQ(list->getAttribute(1)->setString(objectName), P_OK);
    for (size_t i = 0; i < values.size(); ++i) {
        PUserAttribute* attribute = list->getAttribute(uint32_t(i + 2));
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(values[i].name.c_str()));
        switch (values[i].kind) {
        case TemplateValue::Int:
            attribute->setInt(values[i].integer);
            break;
        case TemplateValue::Float:
            attribute->setFloat(values[i].number);
            break;
        case TemplateValue::Bool:
            // TemplateValue::B keeps its flag in the integer field as 1 or 0.
            attribute->setBool(values[i].integer != 0);
            break;
        case TemplateValue::Text:
            EXPECT_EQ(attribute->setString(values[i].text.c_str()), P_OK);
            break;
        case TemplateValue::Vector:
            attribute->setVector(values[i].vector);
            break;
        }
    }
    PObject* holder = owner ? owner : m_root;
    EXPECT_EQ(holder->addUserData(list, nullptr), P_OK);
    return list;
}

std::string TemplateScene::Save()
{
    // Fixed creation details keep the user, machine and clock out of the bytes, which seeds are
    // compared by.
    m_database->setCreationInfo("tests", "machine", "2024-01-02 03:04:05");
    PMemoryStream stream;
    EXPECT_EQ(m_database->save(&stream, true), P_OK);
    stream.close();
    // The explicit size keeps zero bytes in the binary data from ending the string early.
    return std::string(reinterpret_cast<const char*>(stream.getWritten()), stream.getWrittenSize());
}

} // namespace qorvtest
