// What lies behind the characters of the dialogue stage. A back generator
// holds up to six background pictures for one use of the stage: the Render
// generator draws them from the world (or mini-game) scene through the
// stage's camera views when the dialogue starts; the File generator loads
// prepared pictures from "World/StageComponentScene".
#pragma once

#include <cstdint>

#include "framework/media/KdDatabaseLoader.h"

class CScene;
class CStageComponentPlayer;

namespace Zaviz {
class PCameraNode;
class PRenderInterface;
class PTexture;
} // namespace Zaviz

class CStageComponentBackGenerator {
public:
    static constexpr int32_t kTextureCount = 6;
    static constexpr int32_t kNameSize = 64;
    enum Kind : int32_t { kKindRender = 0, kKindFile = 1 };
    enum Source : int32_t { kSourceNone = 0, kSourceWorld = 1, kSourceMiniGame = 2 };

    explicit CStageComponentBackGenerator(CStageComponentPlayer& stage) : m_stage(stage) {}
    virtual ~CStageComponentBackGenerator() = default;
    CStageComponentBackGenerator(const CStageComponentBackGenerator&) = delete;
    CStageComponentBackGenerator& operator=(const CStageComponentBackGenerator&) = delete;

    // When the mini-game player is activated.
    virtual void Prepare() { DetectSource(); }
    // When it is deactivated.
    virtual void Release() {}
    // At the player's load and unload.
    virtual void Load() {}
    virtual void Unload() {}
    // The device data of every texture held.
    virtual void ReleaseDeviceData();
    // The texture of that name; null when none.
    virtual Zaviz::PTexture* FindTexture(const char* name) const = 0;
    virtual int32_t GetKind() const = 0;
    virtual void DetectSource() = 0;

    Zaviz::PTexture* GetTexture(int32_t index) const;
    int32_t GetSourceKind() const { return m_sourceKind; }

protected:
    CStageComponentPlayer& m_stage;
    Zaviz::PTexture* m_textures[kTextureCount] = {};
    int32_t m_sourceKind = kSourceNone;
};

// The backgrounds drawn from the scene under the dialogue: one render target
// per camera view of the world scene whose COLLADA name holds the stage id
// (in database order, six at most), or one from the mini-game scene's own
// camera.
class CStageComponentBackGeneratorRender : public CStageComponentBackGenerator {
public:
    static constexpr const char* kTextureName = "BackgroundTexture";
    static constexpr const char* kDepthName = "StageComponentPlayerDepthRTT";
    static constexpr const char* kCapturePass = "CaptureBackgrounds";
    static constexpr const char* kMiniGamePass = "CaptureMGBackground";
    // The character manager's slots.
    static constexpr int32_t kMaxHidden = 16;

    explicit CStageComponentBackGeneratorRender(CStageComponentPlayer& stage)
        : CStageComponentBackGenerator(stage)
    {
        for (int32_t& index : m_hidden)
            index = -1;
    }
    ~CStageComponentBackGeneratorRender() override { Release(); }

    // The source, the six targets and the depth target in the stage's
    // database, then the capture.
    void Prepare() override;
    // The targets destroyed.
    void Release() override;
    Zaviz::PTexture* FindTexture(const char* name) const override;
    int32_t GetKind() const override { return kKindRender; }
    // Mini-game interaction on the context stack: its scene; else the world
    // interaction's; else none.
    void DetectSource() override;

    // Draws the backgrounds of the source (nothing without one).
    void Capture();
    // The source as DetectSource would find it (tests set their own).
    void SetSource(int32_t kind, CScene* scene);
    CScene* GetSourceScene() const { return m_source; }
    Zaviz::PTexture* GetDepthTexture() const { return m_depth; }

protected:
    // The source scene drawn with the camera into the bound target.
    virtual void RenderSource(Zaviz::PRenderInterface* renderInterface, Zaviz::PCameraNode* camera);

private:
    void CaptureViews(Zaviz::PRenderInterface* renderInterface);
    void CaptureMiniGame(Zaviz::PRenderInterface* renderInterface);
    void HideCharacters();
    void ShowCharacters();

    Zaviz::PTexture* m_depth = nullptr;
    int32_t m_hidden[kMaxHidden];
    CScene* m_source = nullptr;
};

// The backgrounds loaded from pictures "<stage>_Back_<profile>.ZAVZ" (world)
// or "MiniGameInteraction_Back.ZAVZ" (mini-game), with "Default_Back.ZAVZ"
// standing in for a missing picture.
class CStageComponentBackGeneratorFile : public CStageComponentBackGenerator {
public:
    static constexpr const char* kFolder = "World/StageComponentScene";
    static constexpr const char* kMiniGameName = "MiniGameInteraction_Back";
    static constexpr const char* kDefaultFile = "Default_Back.ZAVZ";

    explicit CStageComponentBackGeneratorFile(CStageComponentPlayer& stage)
        : CStageComponentBackGenerator(stage), m_loader(kTextureCount)
    {
    }
    ~CStageComponentBackGeneratorFile() override { Unload(); }

    // Names collected, then each picture acquired (a name without picture
    // leaves its texture null).
    void Load() override;
    void Unload() override;
    Zaviz::PTexture* FindTexture(const char* name) const override;
    int32_t GetKind() const override { return kKindFile; }
    // Mini-game interaction on the context stack: kind 2, else kind 1.
    void DetectSource() override;
    void SetSourceKind(int32_t kind) { m_sourceKind = kind; }

    // Kind 1: "<stage>_Back_<profile>" for every distinct camera profile of
    // the player's lines (six at most, the rest refused with a log line);
    // kind 2: "MiniGameInteraction_Back".
    void CollectNames();
    const char* GetName(int32_t index) const;
    // The file of the picture, else "Default_Back.ZAVZ"; "" when neither is
    // there (nothing is acquired then).
    static const char* GetPicturePath(const char* name);

private:
    void AddName(const char* name);

    KdDatabaseLoaderTexture m_loader;
    char m_names[kTextureCount][kNameSize] = {};
};
