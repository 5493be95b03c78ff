// The game's off-screen render targets: nine textures made once at boot, in
// a database of their own, from a static table of descriptors, and handed
// out by index to the passes that draw into them (blurred backdrops, post
// processing, the magnifier). A target that cannot be made leaves its slot
// null; every user tests what it gets.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

namespace Zaviz {
class PDatabase;
class PTexture;
} // namespace Zaviz

// How one render target is made. The size rule follows the view size (whole,
// halved, or divided) or is fixed.
struct CRenderTargetDescriptor {
    enum SizeKind : int32_t { kSizeView = 0, kSizeHalf = 1, kSizeDivided = 2, kSizeFixed = 3 };
    // Engine texel formats the table uses.
    static constexpr int32_t kFormatU8x4 = 12;
    static constexpr int32_t kFormatDepth24 = 32;

    // The view size or half of it (sizeKind 0 or 1; any other kind gives 0 x 0).
    static constexpr CRenderTargetDescriptor BySize(const char* name, int32_t sizeKind, int32_t msaa,
                                                    int32_t texelFormat, int32_t filter,
                                                    int32_t registerTarget)
    {
        return {name, sizeKind, 0, -1, -1, msaa, texelFormat, filter, registerTarget};
    }
    static constexpr CRenderTargetDescriptor ByDivisor(const char* name, int32_t divisor, int32_t msaa,
                                                       int32_t texelFormat, int32_t filter,
                                                       int32_t registerTarget)
    {
        return {name, kSizeDivided, divisor, -1, -1, msaa, texelFormat, filter, registerTarget};
    }
    static constexpr CRenderTargetDescriptor Fixed(const char* name, int32_t width, int32_t height,
                                                   int32_t msaa, int32_t texelFormat, int32_t filter,
                                                   int32_t registerTarget)
    {
        return {name, kSizeFixed, 0, width, height, msaa, texelFormat, filter, registerTarget};
    }

    // The size the rule gives for a view; 0 x 0 for an unknown kind, a
    // divisor below 1 or a negative fixed size.
    void ComputeSize(uint32_t viewWidth, uint32_t viewHeight, uint32_t& width, uint32_t& height) const;
    // 2 and 4 stay; every other value means no multisampling.
    uint8_t GetMsaaType() const { return (msaa == 2 || msaa == 4) ? static_cast<uint8_t>(msaa) : 0; }

    const char* name;
    int32_t sizeKind;
    int32_t divisor;
    int32_t fixedWidth;
    int32_t fixedHeight;
    int32_t msaa;
    int32_t texelFormat;
    int32_t filter;
    int32_t registerTarget;
};

class CRenderEngine : public KdSingleton<CRenderEngine> {
public:
    enum Target : int32_t {
        kColorFull0 = 0,
        kColorFull1 = 1,
        kDepthFull0 = 2,
        kColorHalf0 = 3,
        kColorHalf1 = 4,
        kColorFullPostRender = 5,
        kDepthFullPostRender = 6,
        kColor128PostRender = 7,
        kDepth128PostRender = 8,
        kTargetCount = 9
    };
    static constexpr const char* kDatabaseName = "RenderEngineDatabase";

    CRenderEngine() = default;
    // Releases the database when Release was not called.
    ~CRenderEngine() override;

    // The database and the nine targets at the application's view size.
    bool Create();
    // The same for a given view size. The database's write lock is held for
    // the whole creation. False when the database cannot be had; a target
    // that cannot be made is logged and leaves a null slot.
    bool Create(uint32_t viewWidth, uint32_t viewHeight);
    // Releases the database (and so the targets) through the services.
    void Release();

    // The target of the index, null outside 0 .. 8 or when it was not made.
    Zaviz::PTexture* GetRenderTarget(int32_t index) const;
    // A texture of the descriptor's name in the database, set up as render
    // target at the size the rule gives for the view of the last Create;
    // null (logged) when it cannot be made. The caller holds the write lock.
    Zaviz::PTexture* CreateRenderTarget(Zaviz::PDatabase* database,
                                        const CRenderTargetDescriptor& descriptor);
    // Deletes the texture; a slot that held it becomes null.
    void DestroyRenderTarget(Zaviz::PTexture* texture);
    // Called for descriptors with registerTarget set; nothing is done here.
    virtual void RegisterTarget(Zaviz::PDatabase* database, Zaviz::PTexture* texture);

    Zaviz::PDatabase* GetDatabase() const { return m_database; }
    static const CRenderTargetDescriptor& GetDescriptor(int32_t index);

private:
    Zaviz::PDatabase* m_database = nullptr;
    // Looked up again at release: the database may have gone with another
    // that linked to it (the post-render's, which draws into its targets).
    uint32_t m_databaseId = 0;
    Zaviz::PTexture* m_targets[kTargetCount] = {};
    uint32_t m_viewWidth = 0;
    uint32_t m_viewHeight = 0;
};
