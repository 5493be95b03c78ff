// A screen whose scene the program builds itself: an empty database
// "<name>.ZAVZ" with one scene root "UIRootNode" (under which the UI camera
// hangs). Unless held, it is idle as soon as it appears and gone as soon as
// it disappears.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "framework/media/KdUserInterface.h"

namespace Zaviz {
class PSegmentSet;
} // namespace Zaviz

class KdInternalUserInterface : public KdUserInterface {
public:
    KdInternalUserInterface(const char* name, bool holdAppear, bool holdDisappear, int32_t orderValue,
                            int32_t renderWidth, int32_t renderHeight);
    ~KdInternalUserInterface() override;

    // The database made through the loader, its root, then the camera.
    bool Init() override;
    // The controls, then the database given back to the loader.
    void Release() override;
    void AppearEnter() override;
    void DisappearEnter() override;
    Zaviz::PDatabase* GetDatabase() override { return m_database; }
    uint32_t GetDatabaseKey() override { return m_databaseKey; }
    Zaviz::PNode* GetRootNode() const { return m_root; }

    // A four-vertex strip "cameraSpaceSegmentSet…" in the database with the
    // streams "ScreenVertex" (float2) at (a, d), (a, c), (b, d), (b, c) and
    // "Color" (float4) opaque white; null with the engine's result on failure.
    static Zaviz::PSegmentSet* CreateScreenQuad(Zaviz::PDatabase* database, float a, float b, float c,
                                                float d, Zaviz::PResult* result = nullptr);

private:
    bool m_holdAppear;
    bool m_holdDisappear;
    Zaviz::PDatabase* m_database = nullptr;
    uint32_t m_databaseKey = 0;
    Zaviz::PNode* m_root = nullptr;
};
