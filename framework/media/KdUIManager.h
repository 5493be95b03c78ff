// What the user-interface screens share: the render interface they draw with,
// the UI text table ("Menu" of the folder "UI") and its "NONE" entry, the
// icons that "DynamicTexture" templates ask for (buttons and special inputs in
// the look of the player's device), and the conversions between the virtual
// screen of 1280 by 720 units, the -1..1 screen range and UI node positions.
#pragma once

#include <cstdint>

#include "framework/core/KdList.h"
#include "framework/core/KdSingleton.h"
#include "framework/media/KdDatabaseLoader.h"

class KdDictionary;
class KdUserInterface;

namespace Zaviz {
class PNode;
class PRenderInterface;
class PTexture;
} // namespace Zaviz

class KdUIManager : public KdSingleton<KdUIManager> {
public:
    static constexpr uint32_t kTextureLoaderEntries = 32;
    // The longest texture name a template may give; longer ones are cut.
    static constexpr int32_t kMaxTextureName = 131;
    static constexpr float kVirtualWidth = 1280.0f;
    static constexpr float kVirtualHeight = 720.0f;

    KdUIManager();
    ~KdUIManager() override;

    // Boot: keeps both, loads the dynamic textures and the UI text table.
    void Init(Zaviz::PRenderInterface* renderInterface, bool packed);
    // Unloads the table and the dynamic textures.
    void Shutdown();

    // Mode 0 loads, mode 1 releases the icons of "UI/DynamicTexture<device>":
    // packed, the one database "DynamicTexturePack.ZAVZ"; otherwise every
    // regular file ending in ".ZAVZ" of the folder.
    void LoadDynamicTextures(int32_t mode);
    // The icon a template names, for the profile: "<Command>Button" gives
    // the icon of the command's bound channel, "<Name>Special" that of the
    // special input; then the texture "<icon>_<profile>". Null when there is
    // none, and for a button of an unknown command.
    Zaviz::PTexture* GetDynamicTexture(const char* textureName, const char* profileName);
    // The icon of an input by its display name, in a size ("Medium" ...):
    // the texture "<input>_<size>"; null when there is none.
    Zaviz::PTexture* GetInputIconTexture(const char* inputName, const char* size);

    static const char* GetTextTableName() { return "Menu"; }
    KdDictionary* GetTextTable() const { return m_textTable; }
    // The table's text for "NONE" (the key itself when the table has none).
    const char* GetNoneText() const { return m_noneText; }
    Zaviz::PRenderInterface* GetRenderInterface() const { return m_renderInterface; }
    bool IsPacked() const { return m_packed; }
    KdDatabaseLoaderTexture& GetTextureLoader() { return m_textureLoader; }

    // Between virtual units (x -640..640, y -360..360) and -1..1.
    static void VirtualToNormalized(float x, float y, float& outX, float& outY);
    static void NormalizedToVirtualScreen(float x, float y, float& outX, float& outY);
    // Puts the node's world x and z at the virtual point of (x, y) in -1..1,
    // its y unchanged; the local transform follows, in the parent's space.
    static void SetNodeScreenPosition(Zaviz::PNode* node, float x, float y);
    // The node's world x and z as -1..1 screen coordinates.
    static void GetNodeScreenPosition(Zaviz::PNode* node, float& outX, float& outY);

    // The registered screens, by order value: a screen goes before the first
    // other screen of a larger order value, else at the end (once only).
    void RegisterScreen(KdUserInterface* screen);
    void UnregisterScreen(KdUserInterface* screen);
    // Update, then Render, of every registered screen in list order.
    void UpdateScreens();
    void RenderScreens();
    KdList<KdUserInterface*>& GetScreens() { return m_screens; }

    // The -1..1 screen rectangle around the eight corners of the node's
    // bounding box (its bounds in the node's space, its world matrix
    // brought up to date): false for no node.
    static bool GetNodeScreenRect(Zaviz::PNode* node, float& outLeft, float& outBottom, float& outRight,
                                  float& outTop);

    // True when the text ends with the suffix.
    static bool EndsWith(const char* text, const char* suffix);

private:
    // "UI/DynamicTexture" and the user-command manager's device name.
    static void FormatDynamicFolder(char* folder, uint32_t capacity);

    KdList<KdUserInterface*> m_screens;
    Zaviz::PRenderInterface* m_renderInterface = nullptr;
    KdDatabaseLoaderTexture m_textureLoader;
    const char* m_noneText = "NONE";
    KdDictionary* m_textTable = nullptr;
    bool m_packed = false;
};
