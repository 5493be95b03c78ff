/*
 * Holds the state that the user-interface screens share and the helpers they call. Init loads the
 * icon databases and then the text table; Shutdown undoes both, and needs the file and dictionary
 * managers still alive to do it. An icon request turns a template name into a texture name,
 * through the user-command manager for buttons and special inputs, and looks that up in the
 * texture loader. Screens are plain pointers in an ordered list that the update and render passes
 * walk. The coordinate helpers are static and touch none of this state.
 */
#include "framework/media/KdUIManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/core/KdString.h"
#include "framework/media/KdUserCommandManager.h"
#include "framework/media/KdUserInterface.h"

namespace {

constexpr char kTextFolder[] = "UI";
constexpr char kNoneKey[] = "NONE";
constexpr char kDynamicFolder[] = "UI/DynamicTexture";
constexpr char kPackName[] = "DynamicTexturePack.ZAVZ";
constexpr char kDatabaseExtension[] = ".ZAVZ";
constexpr char kButtonSuffix[] = "Button";
constexpr char kSpecialSuffix[] = "Special";
constexpr uint32_t kFolderEntrySize = 512;

} // namespace

KdUIManager::KdUIManager() : m_textureLoader(kTextureLoaderEntries)
{
}

KdUIManager::~KdUIManager()
{
    // Shutdown nulls the table pointer, so an explicit call made earlier is not repeated here.
    if (m_textTable)
        Shutdown();
}

void KdUIManager::Init(Zaviz::PRenderInterface* renderInterface, bool packed)
{
    m_renderInterface = renderInterface;
    m_packed = packed;
    // The icons come first because they do not depend on the dictionary manager, whose absence
    // ends Init early.
    LoadDynamicTextures(0);
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries) {
        KdLog::Printf("KdUIManager::Init: no dictionary manager, no text table");
        return;
    }
    m_textTable = dictionaries->Load(kTextFolder, GetTextTableName());
    // Preset to the key, which stays as the text when the table has no such entry.
    const char* none = kNoneKey;
    dictionaries->LookupString(GetTextTableName(), kNoneKey, none);
    m_noneText = none;
}

void KdUIManager::Shutdown()
{
    if (m_textTable) {
        if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
            dictionaries->Unload(m_textTable);
        m_textTable = nullptr;
    }
    // The text may belong to the table just unloaded, so the pointer goes back to the constant.
    m_noneText = kNoneKey;
    LoadDynamicTextures(1);
    m_screens.Clear();
}

void KdUIManager::FormatDynamicFolder(char* folder, uint32_t capacity)
{
    KdUserCommandManager* commands = KdUserCommandManager::GetInstance();
    const char* device = commands ? commands->GetDeviceName() : "";
    std::snprintf(folder, capacity, "%s%s", kDynamicFolder, device ? device : "");
}

// Releasing lists the folder again instead of remembering what was loaded, so the device name and
// the packed flag must be the same as at loading.
void KdUIManager::LoadDynamicTextures(int32_t mode)
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files)
        return;
    char folder[256];
    FormatDynamicFolder(folder, sizeof folder);
    if (m_packed) {
        if (mode == 0) {
            KdStringCopy path(files->FindFile(folder, kPackName, true));
            m_textureLoader.LoadTextureDatabase(path.GetText());
        } else {
            m_textureLoader.ReleaseTextureDatabase();
        }
        return;
    }
    const char* found = files->FindFile(folder, "", false);
    if (!found)
        return;
    // The found path is not owned here, so a KdStringCopy holds it while the folder is read and
    // the entries are loaded.
    KdStringCopy folderPath(found);
    const int32_t handle = files->OpenFolder(folderPath.GetText());
    if (handle < 0)
        return;
    // The names are read first: loading runs searches of its own. Only
    // regular files ending in ".ZAVZ" hold icons.
    KdList<KdStringCopy> entries;
    char entry[kFolderEntrySize];
    while (files->ReadFolderEntry(handle, entry, sizeof entry)) {
        if (EndsWith(entry, kDatabaseExtension))
            entries.PushBack(KdStringCopy(entry));
    }
    files->CloseFolder(handle);
    for (KdStringCopy& name : entries) {
        if (mode == 0) {
            KdStringCopy path;
            JoinPath(folderPath.GetText(), name.GetText(), path);
            if (files->FileExists(path.GetText()))
                m_textureLoader.AcquireTexture(path.GetText());
        } else {
            // Loading goes by path but releasing by texture name, the file name up to its last
            // dot: "Fire_P.ZAVZ" gives "Fire_P". The filter above kept only names ending in
            // ".ZAVZ", so there is a dot to find.
            int32_t dot = -1;
            name.FindLastChar('.', dot);
            KdStringCopy textureName;
            textureName.AssignRange(name.GetText(), 0, dot);
            m_textureLoader.ReleaseTextureByName(textureName.GetText());
        }
    }
}

bool KdUIManager::EndsWith(const char* text, const char* suffix)
{
    if (!text || !suffix)
        return false;
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    // The length test comes first so that the offset cannot fall before the text. "FireButton" has
    // 10 characters and "Button" 6, so the comparison starts at offset 4.
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

// With profile "P", "FireButton" is cut to "Fire", looked up as a command, and a bound channel
// named "X" leads to the texture "X_P". A name with neither suffix is used as it is: "Logo" gives
// "Logo_P".
Zaviz::PTexture* KdUIManager::GetDynamicTexture(const char* textureName, const char* profileName)
{
    if (!textureName)
        return nullptr;
    char name[kMaxTextureName + 1];
    if (std::strlen(textureName) > size_t(kMaxTextureName))
        KdLog::Printf("KdUIManager::GetDynamicTexture: texture name \"%.40s...\" cut to %d characters",
                      textureName, kMaxTextureName);
    // The suffix tests below see the shortened copy, so a name over the limit loses its "Button"
    // or "Special" ending and counts as a plain one.
    std::snprintf(name, sizeof name, "%s", textureName);

    KdUserCommandManager* commands = KdUserCommandManager::GetInstance();
    const char* icon = name;
    if (EndsWith(name, kButtonSuffix)) {
        // sizeof counts the terminator, so 7 - 1 = 6 characters are cut.
        name[std::strlen(name) - (sizeof kButtonSuffix - 1)] = '\0';
        // A button of a command that does not exist has no icon (the
        // binding lookup would answer channel 0).
        const int32_t command = commands ? commands->FindCommand(name) : -1;
        if (command < 0) {
            KdLog::Printf("KdUIManager::GetDynamicTexture: no command \"%s\"", name);
            return nullptr;
        }
        // commands cannot be null here: without a manager the command is -1 and the function has
        // returned.
        icon = commands->GetChannelName(command);
    } else if (EndsWith(name, kSpecialSuffix)) {
        name[std::strlen(name) - (sizeof kSpecialSuffix - 1)] = '\0';
        icon = commands ? commands->GetSpecialInputByName(name) : nullptr;
    }
    if (!icon || !*icon)
        return nullptr;
    KdStringCopy profiled;
    profiled.Format("%s_%s", icon, profileName ? profileName : "");
    return m_textureLoader.FindTexture(profiled.GetText());
}

Zaviz::PTexture* KdUIManager::GetInputIconTexture(const char* inputName, const char* size)
{
    if (!inputName || !*inputName)
        return nullptr;
    KdStringCopy name;
    name.Format("%s_%s", inputName, size ? size : "");
    return m_textureLoader.FindTexture(name.GetText());
}

void KdUIManager::VirtualToNormalized(float x, float y, float& outX, float& outY)
{
    // The origin is the screen's centre: x 640 gives 640 * 2 / 1280 = 1, and y -180 gives -0.5.
    outX = x * 2.0f / kVirtualWidth;
    outY = y * 2.0f / kVirtualHeight;
}

void KdUIManager::NormalizedToVirtualScreen(float x, float y, float& outX, float& outY)
{
    outX = x * kVirtualWidth / 2.0f;
    outY = y * kVirtualHeight / 2.0f;
}

void KdUIManager::SetNodeScreenPosition(Zaviz::PNode* node, float x, float y)
{
    if (!node)
        return;
    float virtualX = 0.0f;
    float virtualY = 0.0f;
    NormalizedToVirtualScreen(x, y, virtualX, virtualY);
    Matrix4 world = node->getWorldMatrix();
    // The interface lies in the world's x-z plane, so the screen's y goes into the translation's
    // z.
    world.col[3].x = virtualX;
    world.col[3].z = virtualY;
    node->setWorldMatrix(world);
    // The local transform must reproduce the new world matrix under the parent, or the next update
    // from it would undo the move. Under an unrotated, unscaled parent at x 100, a world x of 320
    // becomes a local x of 220.
    if (Zaviz::PNode* parent = node->getParent())
        node->setLocalTransform(Matrix4::multiplyAffine(affineInverse(parent->getWorldMatrix()), world));
    else
        node->setLocalTransform(world);
}

void KdUIManager::GetNodeScreenPosition(Zaviz::PNode* node, float& outX, float& outY)
{
    outX = 0.0f;
    outY = 0.0f;
    if (!node)
        return;
    node->updateWorldMatrix();
    const Matrix4& world = node->getWorldMatrix();
    VirtualToNormalized(world.col[3].x, world.col[3].z, outX, outY);
}

void KdUIManager::RegisterScreen(KdUserInterface* screen)
{
    if (!screen)
        return;
    // Removing the screen first keeps it in the list once, and lets a repeated call move it to
    // suit a changed order value.
    UnregisterScreen(screen);
    auto position = m_screens.Begin();
    // Equal values are stepped past, so a new screen of order 10 in a list of 5, 10, 20 goes
    // between 10 and 20.
    while (position != m_screens.End() && (*position)->GetOrderValue() <= screen->GetOrderValue())
        ++position;
    m_screens.InsertBefore(position, screen);
}

void KdUIManager::UnregisterScreen(KdUserInterface* screen)
{
    for (auto position = m_screens.Begin(); position != m_screens.End();) {
        // Erase returns the following position, so the loop steps forward itself only when nothing
        // was removed.
        if (*position == screen)
            position = m_screens.Erase(position);
        else
            ++position;
    }
}

void KdUIManager::UpdateScreens()
{
    for (KdUserInterface* screen : m_screens)
        screen->Update();
}

void KdUIManager::RenderScreens()
{
    for (KdUserInterface* screen : m_screens)
        screen->Render();
}

bool KdUIManager::GetNodeScreenRect(Zaviz::PNode* node, float& outLeft, float& outBottom, float& outRight,
                                    float& outTop)
{
    if (!node)
        return false;
    node->updateWorldMatrix();
    const Matrix4& world = node->getWorldMatrix();
    const Vector3& low = node->getBoundsMin();
    const Vector3& high = node->getBoundsMax();
    float minX = 0.0f, maxX = 0.0f, minZ = 0.0f, maxZ = 0.0f;
    // The bits of corner pick low or high per axis: corner 5 is high x, low y, high z. All eight
    // are needed because a rotated box can have its extremes at any of them.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 point = world.transformPoint(Point3::constructXYZ(
            corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z));
        // The first corner sets the limits; starting from zero would stretch the rectangle to the
        // screen's centre.
        minX = corner == 0 ? point.x : std::min(minX, point.x);
        maxX = corner == 0 ? point.x : std::max(maxX, point.x);
        minZ = corner == 0 ? point.z : std::min(minZ, point.z);
        maxZ = corner == 0 ? point.z : std::max(maxZ, point.z);
    }
    // Both scale factors are positive, so the smallest x and z stay the left and bottom edges.
    VirtualToNormalized(minX, minZ, outLeft, outBottom);
    VirtualToNormalized(maxX, maxZ, outRight, outTop);
    return true;
}
