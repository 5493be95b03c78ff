#include "RenderFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/engine/PEngine.h"
#include "engine/core/file/PParser.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PTexture.h"

#include "ShaderFixtures.h"

using namespace Zaviz;

namespace qorvtest {

namespace {

PResult registerTestClasses()
{
    PResult result = PClassDescriptor::registerWithSize(TestBound::classDescriptor(), sizeof(TestBound));
    if (result == P_OK)
        result =
            PClassDescriptor::registerWithSize(TestTargetOwner::classDescriptor(), sizeof(TestTargetOwner));
    if (result == P_OK)
        result = PClassDescriptor::registerWithSize(TestShader::classDescriptor(), sizeof(TestShader));
    if (result == P_OK)
        result = PClassDescriptor::registerWithSize(TestLight::classDescriptor(), sizeof(TestLight));
    return result;
}

const PEngineHooks kTestHooks = {&registerTestClasses,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};

} // namespace

TestBound::~TestBound()
{
    releaseAllBoundData(&PRenderInterface::releaseVertexBuffer);
}

PClassDescriptor* TestBound::classDescriptor()
{
    static PClassDescriptor descriptor("TESTBOUND", PObject::createInPool<TestBound>,
                                       PElementSchema::find("RENDERINTERFACEBOUND"), nullptr, 0, 0);
    return &descriptor;
}

PClassDescriptor* TestLight::classDescriptor()
{
    static PClassDescriptor descriptor("TESTLIGHT", PObject::createInPool<TestLight>,
                                       PElementSchema::find("LIGHTNODE"), nullptr, 0, 0);
    return &descriptor;
}

TestTargetOwner::~TestTargetOwner()
{
    releaseLinks();
}

PClassDescriptor* TestTargetOwner::classDescriptor()
{
    static PClassDescriptor descriptor("TESTTARGETOWNER", PObject::createInPool<TestTargetOwner>,
                                       PObject::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

PResult TestTargetOwner::load(PParser* parser)
{
    PResult result = PObject::load(parser);
    if (result == P_OK)
        result = PRenderInterface::loadRenderTarget(target, parser, this);
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    return result;
}

PResult TestTargetOwner::save(PParser* parser)
{
    PResult result = PObject::save(parser);
    if (result != P_OK)
        return result;
    if (!writeWithoutTexture)
        return PRenderInterface::saveRenderTarget(target, parser);
    const int32_t face = 2;
    result = parser->beginElement(PRenderInterface::renderTargetClass());
    if (result == P_OK)
        result = parser->writeAttribute(
            PElementSchema::attributeIndex(PRenderInterface::renderTargetClass(), "face"), P_ATTRIBUTE_INT,
            &face);
    if (result == P_OK)
        result = parser->endElement();
    return result;
}

PResult TestTargetOwner::releaseLinks()
{
    unlinkField(this, &target.texture);
    return PObject::releaseLinks();
}

void startRenderEngine()
{
    static const bool started = [] {
        if (PRenderEngine::addHooks() != P_OK || addEngineHooks(&kTestHooks) != P_OK)
            return false;
        return Zaviz::initialise() == P_OK;
    }();
    ASSERT_TRUE(started);
}

ScopedDatabase::ScopedDatabase(const char* name)
{
    startRenderEngine();
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase(name, "", &result);
    EXPECT_EQ(result, P_OK);
    m_database = PDatabase::lookupDatabase(id);
    if (m_database)
        m_database->setLoaded();
}

ScopedDatabase::~ScopedDatabase()
{
    if (m_database) {
        EXPECT_EQ(PDatabase::destroyDatabase(m_database->getID()), P_OK);
    }
}

PObject* makeObject(PDatabase* database, const PClassDescriptor* type, const char* name)
{
    PResult result = P_OK;
    PObject* object = database->createObject(type, name, &result);
    if (!object)
        return nullptr;
    if (database->addObject(object) != P_OK) {
        delete object;
        return nullptr;
    }
    return object;
}

std::string saveDatabase(PDatabase* database, bool binary)
{
    PMemoryStream stream;
    const PResult saved = database->save(&stream, binary);
    const bool closed = stream.close();
    EXPECT_EQ(saved, P_OK);
    if (saved != P_OK || !closed || !stream.getWritten())
        return std::string();
    return std::string(reinterpret_cast<const char*>(stream.getWritten()), stream.getWrittenSize());
}

PResult loadDatabase(PDatabase* database, const std::string& bytes)
{
    PMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    const PResult result = database->load(&stream);
    for (int steps = 0; PLinkResolver::resolveOne(false) != 1; ++steps) {
        if (steps == 10000) {
            ADD_FAILURE() << "links never resolved";
            break;
        }
    }
    return result;
}

} // namespace qorvtest
