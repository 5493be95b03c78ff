// The test window with an opened interface, the engine started with the
// render classes, and a database per test in which textures are made.
#pragma once

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/d3d9/PCoreD3DEngine.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/d3d9/PCoreD3DTextureRTTData.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PTexture.h"
#include "platform/d3d9/D3D9Texture.h"
#include "tests/engine/d3d9/D3DTestWindow.h"

#include <cstring>
#include <memory>
#include <vector>

struct D3DTextureWindow : D3DTestWindow {
    using RTTData = Zaviz::PCoreD3DRenderInterface::PCoreD3DTextureRTTData;

    void SetUp() override
    {
        D3DTestWindow::SetUp();
        static const bool started = [] {
            return Zaviz::PRenderEngine::addHooks() == Zaviz::P_OK &&
                   Zaviz::PCoreD3DEngine::addHooks() == Zaviz::P_OK && Zaviz::initialise() == Zaviz::P_OK;
        }();
        ASSERT_TRUE(started);
        Zaviz::PResult result = Zaviz::P_OK;
        const uint32_t id = Zaviz::PDatabase::createDatabase("D3DTextures", "", &result);
        ASSERT_EQ(result, Zaviz::P_OK);
        database = Zaviz::PDatabase::lookupDatabase(id);
        ASSERT_NE(database, nullptr);
        database->setLoaded();
    }

    void TearDown() override
    {
        // The interface goes first: its records are handed back to the textures.
        renderInterface.reset();
        if (database) {
            EXPECT_EQ(Zaviz::PDatabase::destroyDatabase(database->getID()), Zaviz::P_OK);
        }
        D3DTestWindow::TearDown();
    }

    // Opens the device (after any adapter settings) and the interface on it.
    void Start(int32_t drawableWidth = kWidth, int32_t drawableHeight = kHeight)
    {
        Open(drawableWidth, drawableHeight);
        renderInterface = std::make_unique<Zaviz::PCoreD3DRenderInterface>();
        renderInterface->initialize(&record);
    }

    // A texture of the class with the given levels above the base and no
    // automatic mipmaps; the level data starts zeroed.
    Zaviz::PTexture* MakeTexture(uint32_t width, uint32_t height, uint32_t format, uint32_t levels = 0,
                                 uint32_t depth = 1, bool cube = false)
    {
        const Zaviz::PClassDescriptor* type =
            cube ? Zaviz::PCubeMapTexture::classDescriptor() : Zaviz::PTexture::classDescriptor();
        Zaviz::PResult result = Zaviz::P_OK;
        const std::string name = "Texture" + std::to_string(++made);
        auto* texture = static_cast<Zaviz::PTexture*>(database->createObject(type, name.c_str(), &result));
        if (!texture)
            return nullptr;
        if (database->addObject(texture) != Zaviz::P_OK) {
            delete texture;
            return nullptr;
        }
        texture->setAutomipmap(false);
        if (texture->initialize(width, height, depth, format, levels) != Zaviz::P_OK)
            return nullptr;
        return texture;
    }

    Zaviz::PTexture* MakeTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t msaa = 0)
    {
        Zaviz::PTexture* texture = MakeTexture(width, height, format);
        if (texture) {
            texture->setRenderTarget(true);
            texture->setMsaaType(msaa);
        }
        return texture;
    }

    // The record the interface holds for the texture (made on first use).
    RTTData* Record(Zaviz::PTexture* texture)
    {
        return static_cast<RTTData*>(texture->getBoundData(renderInterface.get()));
    }

    std::unique_ptr<Zaviz::PCoreD3DRenderInterface> renderInterface;
    Zaviz::PDatabase* database = nullptr;
    uint32_t made = 0;
};
