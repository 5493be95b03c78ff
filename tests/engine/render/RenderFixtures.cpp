/*
 * Defines three test classes' descriptors, with the loading, saving and clean-up they need, and
 * brings them into the engine together with TestShader. startRenderEngine adds the render hooks,
 * then kTestHooks, and only then initialises the engine. Each descriptor is a function-local
 * static built at its first use, and the same pointer serves both registration and getType.
 */
#include "RenderFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/engine/PEngine.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PTexture.h"

#include "ShaderFixtures.h"

using namespace Zaviz;

namespace qorvtest {

namespace {

PResult registerTestClasses()
{
    // Each later registration runs only while the result is still P_OK, so the first failure is
    // the one returned.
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
    // releaseBoundData does nothing in this class, so records still attached are handed to the
    // device's vertex buffer release here, while the object is still a TestBound.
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
    // The class parent is LIGHTNODE but the C++ base is plain PNode, so the object has none of
    // PLightNode's members.
    static PClassDescriptor descriptor("TESTLIGHT", PObject::createInPool<TestLight>,
                                       PElementSchema::find("LIGHTNODE"), nullptr, 0, 0);
    return &descriptor;
}

TestTargetOwner::~TestTargetOwner()
{
    // In a destructor this virtual call runs this class's own version, which unlinks the texture
    // before the target field is destroyed.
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
    // After the one render target the parser must stand at the end of the children; a further
    // child makes the file corrupt.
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
    // The value is passed by address. With "face" as the only attribute written, a reader meets a
    // RENDERTARGET that names no texture.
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
    // The lambda runs once and its outcome is kept, so a failed start fails every later call
    // instead of being tried again. The assertion stands outside because ASSERT_TRUE needs a
    // function returning void.
    static const bool started = [] {
        if (PRenderEngine::addHooks() != P_OK || addEngineHooks(&kTestHooks) != P_OK)
            return false;
        return Zaviz::initialise() == P_OK;
    }();
    ASSERT_TRUE(started);
}

} // namespace qorvtest
