/*
 * Captures a scene's image in full-size targets, blurs it through a chain of smaller ones and
 * draws the image and its glow together with a composite shader. OnInit makes the shared targets,
 * camera and geometry and sets m_ready, without which the later steps do nothing. A scene gets its
 * own shaders and full-screen instance from CreateSceneObjects and must give them back through
 * ReleaseSceneObjects. In a frame BeginCapture opens the capture pass, the scene is drawn, and
 * ApplyGlow closes the pass and draws the result with the scene's parameters. Those come from a
 * dictionary table and can be changed live by cheat input.
 */
#include "game/scene/postrender/IPostRender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/render/CRenderEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/math/Vector4.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/queue/PRenderQueueFlush.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PSegmentSet.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderGroupPass.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdShaderManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"

namespace {

// The blur stages' pass flags: the colour targets are copied at the end of
// every stage, and the last stage also carries bit 8.
constexpr uint32_t kStagePassFlags = Zaviz::PRenderPassScope::kCopyColourTargets;
constexpr uint32_t kLastStageFlag = 8;
constexpr int32_t kGlowTargetFilter = 1;

// A cell read as a number: what is no finite number reads as 0.
double ReadNumber(const char* cell)
{
    if (!cell)
        return 0.0;
    // Only a cell with no leading number fails the comparison of the end pointer, so "12abc" reads
    // as 12 and "abc" as 0. The texts "inf" and "nan", which strtod accepts, are turned into 0 by
    // the finite test.
    char* end = nullptr;
    const double value = std::strtod(cell, &end);
    return end != cell && std::isfinite(value) ? value : 0.0;
}

// A finite float of the cell (a double beyond the float range reads as 0 too).
float ReadValue(const char* cell)
{
    // The range is tested in double before the cast, because converting a double beyond the float
    // range is undefined. A cell of "1e39" gives 0.
    const double value = ReadNumber(cell);
    return std::fabs(value) <= double(3.4e38f) ? float(value) : 0.0f;
}

} // namespace

IPostRender::IPostRender() : KdInternalUserInterface(kName, false, false, 0, 1280, 1280)
{
    // Read once: a scene loaded later never sees the setting change.
    KdBootManager::GetBool(kBootSetting, m_enabled, true);
}

IPostRender::~IPostRender()
{
    UnloadTable();
}

void IPostRender::OnInit()
{
    // m_ready stays false until everything below exists, so an early return leaves the glow off
    // and the other methods idle.
    m_ready = false;
    m_tuning = false;
    m_selected = 0;
    m_current = nullptr;
    // The boot makes the post-render before the UI manager: the loader holds
    // the application's render interface from the start.
    KdLoader* loader = KdLoader::GetInstance();
    KdUIManager* ui = KdUIManager::GetInstance();
    // The UI manager is only the second source, used when there is no loader or the loader has no
    // interface.
    m_renderInterface = loader ? loader->GetRenderInterface() : nullptr;
    if (!m_renderInterface && ui)
        m_renderInterface = ui->GetRenderInterface();
    CRenderEngine* engine = CRenderEngine::GetInstance();
    if (!m_renderInterface || !engine) {
        KdLog::Printf("IPostRender::OnInit: no render interface or render targets; no glow\n");
        return;
    }
    // The two capture targets come from the render engine, which other code can also ask for them;
    // the glow targets below are made here, in this object's database.
    m_captureColour = engine->GetRenderTarget(CRenderEngine::kColorFullPostRender);
    m_captureDepth = engine->GetRenderTarget(CRenderEngine::kDepthFullPostRender);
    Zaviz::PDatabase* database = GetDatabase();
    bool complete = m_captureColour && m_captureDepth;
    // The render-target factory wants the database's write lock held.
    Zaviz::PDatabaseWriteLock lock(database->getID(), true);
    for (int32_t stage = 0; stage < kStageCount; ++stage) {
        char name[40];
        // The divisor grows with the stage, 2 for stage 0 and 4 for stage 1, so the blur of each
        // later stage works on fewer pixels and spreads wider on the screen.
        const int32_t divisor = 2 * stage + 2;
        std::snprintf(name, sizeof name, "PostRenderGlowTargetX%d", int(stage));
        m_glowX[stage] = engine->CreateRenderTarget(
            database, CRenderTargetDescriptor::ByDivisor(
                          name, divisor, 0, CRenderTargetDescriptor::kFormatU8x4, kGlowTargetFilter, 0));
        std::snprintf(name, sizeof name, "PostRenderGlowTargetY%d", int(stage));
        m_glowY[stage] = engine->CreateRenderTarget(
            database, CRenderTargetDescriptor::ByDivisor(
                          name, divisor, 0, CRenderTargetDescriptor::kFormatU8x4, kGlowTargetFilter, 0));
        // The width and height must be above 0 because ApplyGlow divides by both to get the size
        // of a texel. Only the X targets are tested, as only their sizes are used there. A failure
        // does not stop the loop; it is remembered for m_ready.
        complete = complete && m_glowX[stage] && m_glowY[stage] && m_glowX[stage]->getWidth() > 0 &&
                   m_glowX[stage]->getHeight() > 0;
    }
    // Released by hand, since the lock would otherwise be held until the end of the function,
    // through the making of the camera and the geometry.
    lock.release();
    m_camera = Zaviz::Extra::createSimpleFullScreenCamera(GetRootNode());
    Zaviz::PResult result = Zaviz::P_OK;
    // The segment spans -1 to 1 in both directions, the whole screen in clip space. It is shared
    // by the full-screen instances of all scenes, so it has to outlive them.
    m_geometry = Zaviz::Extra::createCameraSpaceSegmentSet(database, -1.0f, 1.0f, -1.0f, 1.0f, &result);
    m_capture.init(m_renderInterface,
                   Zaviz::PRenderPassScope::kPlainPass | Zaviz::PRenderPassScope::kCopyColourTargets,
                   "Capture", m_captureDepth, m_captureColour, nullptr, nullptr, nullptr);
    // The single gate for the glow: CreateSceneObjects and BeginCapture use the targets, camera
    // and geometry without further null tests because they check this flag first.
    m_ready = complete && m_camera && m_geometry;
    if (!m_ready)
        KdLog::Printf(
            "IPostRender::OnInit: the glow targets, camera or geometry cannot be made (%d); no glow\n",
            int(result));
}

void IPostRender::OnRelease()
{
    // The targets, camera and geometry go with the database.
    m_capture.clear();
    m_ready = false;
    m_current = nullptr;
    m_captureColour = nullptr;
    m_captureDepth = nullptr;
    for (int32_t stage = 0; stage < kStageCount; ++stage) {
        m_glowX[stage] = nullptr;
        m_glowY[stage] = nullptr;
    }
    m_camera = nullptr;
    m_geometry = nullptr;
    m_renderInterface = nullptr;
}

// --- The table ----------------------------------------------------------------------

void IPostRender::LoadTable()
{
    // A second load first gives back the table of the first, so the manager's loads and unloads
    // stay in step.
    UnloadTable();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries) {
        KdLog::Printf("IPostRender::LoadTable: no dictionary manager\n");
        return;
    }
    m_table = dictionaries->Load(kTableFolder, kTableName);
}

void IPostRender::UnloadTable()
{
    if (!m_table)
        return;
    // The manager may already be gone when the destructor comes here. The pointer is dropped in
    // either case, so a second call does nothing.
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
        dictionaries->Unload(m_table);
    m_table = nullptr;
}

void IPostRender::GetSceneParams(const char* sceneName, Params& params) const
{
    ReadSceneParams(m_table, sceneName, params);
}

void IPostRender::ReadSceneParams(const KdDictionary* table, const char* sceneName, Params& params)
{
    // There are three outcomes. Without a table the caller's parameters stay as they were; a
    // matching row replaces them; a table without the scene gives an enabled glow with all values
    // 0.
    if (!table)
        return;
    // The row count comes from a data file, and the cap bounds the search whatever it says.
    const int32_t rows = std::min(table->GetRowCount(), kMaxTableRows);
    for (int32_t row = 0; row < rows; ++row) {
        // The first row with the name wins, and later duplicates are not read. A null scene name
        // matches no row and ends with the defaults.
        if (!sceneName || std::strcmp(table->GetCell(row, 0), sceneName) != 0)
            continue;
        // Column 0 holds the name, column 1 the switch and the columns from 2 on the values. Only
        // a number equal to 1 switches the glow on: "1" and "1.0" do, while "2", "yes" and an
        // empty cell do not.
        params.enabled = ReadNumber(table->GetCell(row, 1)) == 1.0;
        for (int32_t value = 0; value < kValueCount; ++value)
            params.values[value] = ReadValue(table->GetCell(row, 2 + value));
        return;
    }
    params.enabled = true;
    for (float& value : params.values)
        value = 0.0f;
}

// --- A scene's objects -------------------------------------------------------------------

bool IPostRender::CreateSceneObjects(PostRenderObjects& objects)
{
    // The fields are overwritten without being freed, so objects from an earlier call must go
    // through ReleaseSceneObjects first. On the other side, a caller finds all of them null after
    // a false answer.
    objects = PostRenderObjects{};
    if (!m_enabled || !m_ready)
        return false;
    Zaviz::PDatabase* database = GetDatabase();
    KdShaderManager* shaders = KdShaderManager::GetInstance();
    if (!shaders || !database) {
        KdLog::Printf("IPostRender::CreateSceneObjects: no shader manager; the scene has no glow\n");
        return false;
    }
    objects.boxBlur = shaders->CreateShaderInstance(kBlurGroup, nullptr, database);
    objects.glowComposite = shaders->CreateShaderInstance(kCompositeGroup, nullptr, database);
    Zaviz::PResult result = Zaviz::P_OK;
    if (objects.boxBlur && objects.glowComposite) {
        Zaviz::PUniqueObjectName name(database, Zaviz::PLiteralName{}, "fullScreenInstance");
        objects.fullScreenInstance =
            Zaviz::createAndAddObject<Zaviz::PRenderStreamInstance>(database, name.getName(), &result);
    }
    if (objects.fullScreenInstance) {
        // The result carries the first failure down the chain, and the steps after it are skipped.
        // The code that ends up in the log is therefore that of the step that failed.
        result = objects.fullScreenInstance->setSourceCount(1);
        if (result == Zaviz::P_OK)
            result = objects.fullScreenInstance->setSource(0, m_geometry->getSegment(0), nullptr);
        if (result == Zaviz::P_OK)
            result = objects.fullScreenInstance->setIndices(m_geometry->getSegment(0), nullptr);
        // The blur's streams are taken from the geometry by name.
        if (result == Zaviz::P_OK)
            result = objects.fullScreenInstance->setShaderInstance(objects.boxBlur, true);
    }
    if (!objects.boxBlur || !objects.glowComposite || !objects.fullScreenInstance || result != Zaviz::P_OK) {
        KdLog::Printf("IPostRender::CreateSceneObjects: no shader group \"%s\" or \"%s\", or no full-screen "
                      "instance (%d); the scene has no glow\n",
                      kBlurGroup, kCompositeGroup, int(result));
        // Some of the three may exist although the whole failed; deleting a null pointer does
        // nothing, so the same release serves a half-made set.
        ReleaseSceneObjects(objects);
        return false;
    }
    if (KdLoader* loader = KdLoader::GetInstance())
        loader->RecordObject(objects.fullScreenInstance);
    return true;
}

void IPostRender::ReleaseSceneObjects(PostRenderObjects& objects)
{
    // m_current points at the caller's structure, not at a copy. If it were kept, the next
    // ApplyGlow would draw with deleted shaders.
    if (m_current == &objects)
        m_current = nullptr;
    // The instance links the blur: it goes first.
    delete objects.fullScreenInstance;
    delete objects.glowComposite;
    delete objects.boxBlur;
    objects = PostRenderObjects{};
}

// --- The pass ------------------------------------------------------------------------------

void IPostRender::BeginCapture()
{
    // A second call while the pass is open does nothing, so the event and the pass are not opened
    // twice.
    if (!m_enabled || !m_ready || m_capture.isOpen())
        return;
    // The event stays open beyond this method and is ended by ApplyGlow, so a capture that was
    // begun needs its ApplyGlow in the same frame.
    m_renderInterface->beginEvent(kName);
    m_renderInterface->setViewport(0, 0, int32_t(m_captureColour->getWidth()),
                                   int32_t(m_captureColour->getHeight()));
    m_capture.open();
    m_renderInterface->setColorTarget(0, m_captureColour, 0, 0, 0);
    m_renderInterface->setDepthTarget(m_captureDepth, 0, 0, 0);
    // Both targets still hold the last frame; without the clear its colours would show through and
    // its depths would hide new geometry.
    m_renderInterface->clear(Zaviz::PRenderInterface::kClearColour | Zaviz::PRenderInterface::kClearDepth);
}

void IPostRender::ApplyGlow(Params& params)
{
    // The test is for an open capture and not for m_enabled, so a pass already begun is still
    // closed when the effect is switched off in the middle of a frame.
    if (!m_capture.isOpen())
        return;
    UpdateTuningToggle();
    if (m_tuning) {
        // Choosing a value reacts to a press, one step at a time, while growing and shrinking go
        // on as long as the input is held. The changes are written into the caller's parameters
        // and already count for the draw below.
        KdInputManager* input = KdInputManager::GetInstance();
        if (input)
            ApplyTuning(params, input->IsPressed(kChannelPrevious), input->IsPressed(kChannelNext),
                        input->IsDown(kChannelGrow), input->IsDown(kChannelShrink));
    }
    // The capture has to end before the blur reads its colour: a texture must not be sampled while
    // it is still being drawn into.
    m_capture.close();
    const PostRenderObjects* objects = m_current;
    if (objects && objects->boxBlur && objects->glowComposite && objects->fullScreenInstance) {
        m_renderInterface->setDepthTarget(
            CRenderEngine::GetInstance()
                ? CRenderEngine::GetInstance()->GetRenderTarget(CRenderEngine::kDepthFull0)
                : nullptr,
            0, 0, 0);
        // The image passes from the capture to X0, Y0, X1, Y1 and so on. Each stage blurs along
        // the width into its X target and then along the height into its Y target, which takes far
        // fewer samples than one blur over a whole square. The source of a stage is the Y target
        // of the one before.
        for (int32_t stage = 0; stage < kStageCount; ++stage) {
            char label[32];
            std::snprintf(label, sizeof label, "Blur Stage %d", int(stage));
            const uint32_t flags =
                stage == kStageCount - 1 ? kStagePassFlags | kLastStageFlag : kStagePassFlags;
            Zaviz::PRenderPassScope pass(m_renderInterface, flags, label, true);
            Zaviz::PTexture* source = stage == 0 ? m_captureColour : m_glowY[stage - 1];
            // The offset is one texel of the target in texture coordinates: for a width of 640 it
            // is 1/640 = 0.0015625. The other component is 0, which limits the blur to one
            // direction.
            DrawBlur(*objects, source, m_glowX[stage], 1.0f / float(m_glowX[stage]->getWidth()), 0.0f);
            DrawBlur(*objects, m_glowX[stage], m_glowY[stage], 0.0f,
                     1.0f / float(m_glowX[stage]->getHeight()));
        }
        // The last blur target is taken off the output before the composite is drawn.
        m_renderInterface->setDepthTarget(nullptr, 0, 0, 0);
        m_renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
        Zaviz::PShaderInstance* composite = objects->glowComposite;
        // These parameters are set by index, so the numbers 0 to 4 must keep to the parameter
        // order of the composite shader group. The first three table values travel as one vector,
        // values 3 and 4 as single floats.
        composite->setTextureParameterAt(0, m_captureColour, nullptr);
        composite->setTextureParameterAt(1, m_glowY[0], nullptr);
        composite->setFloatParameterAt(2, params.values[3]);
        composite->setVectorParameterAt(
            3, Vector4::constructXYZW(params.values[0], params.values[1], params.values[2], 0.0f));
        composite->setFloatParameterAt(4, params.values[4]);
        DrawFullScreen(*objects, composite);
    } else {
        // Without a complete set of scene objects nothing is drawn, but the capture targets are
        // still unbound, and the event below is still ended.
        m_renderInterface->setDepthTarget(nullptr, 0, 0, 0);
        m_renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
    }
    m_renderInterface->endEvent();
}

void IPostRender::DrawBlur(const PostRenderObjects& objects, Zaviz::PTexture* source, Zaviz::PTexture* target,
                           float texelX, float texelY)
{
    // All blur draws of a scene share this one shader instance, so its texture and texel size must
    // be set again before every draw.
    Zaviz::PShaderInstance* blur = objects.boxBlur;
    blur->setTextureParameter("BlurTexture", source, 0, nullptr);
    blur->setVectorParameter("TexelSize", Vector4::constructXYZW(texelX, texelY, 0.0f, 0.0f), 0);
    Zaviz::PShaderGroup* group = blur->getShaderGroup();
    // With this blending the colour written is source * a + target * (1 - a), where a is the
    // source's alpha. The state is set anew for each draw, and skipped when the shader group has
    // no pass to hold it.
    if (Zaviz::PShaderGroupPass* pass = group ? group->getPass(0) : nullptr) {
        pass->setBlendEquation(Zaviz::PShaderGroupPass::ADD, Zaviz::PShaderGroupPass::ADD);
        pass->setSeparateBlend(
            true, Zaviz::PShaderGroupPass::SRC_ALPHA, Zaviz::PShaderGroupPass::ONE_MINUS_SRC_ALPHA,
            Zaviz::PShaderGroupPass::SRC_ALPHA, Zaviz::PShaderGroupPass::ONE_MINUS_SRC_ALPHA);
    }
    // The target is bound before the clear, because the clear acts on what is bound. As blending
    // mixes in what the target holds, an old image would otherwise remain visible wherever alpha
    // is below 1.
    m_renderInterface->setColorTarget(0, target, 0, 0, 0);
    m_renderInterface->clear(Zaviz::PRenderInterface::kClearColour);
    DrawFullScreen(objects, blur);
}

void IPostRender::DrawFullScreen(const PostRenderObjects& objects, Zaviz::PShaderInstance* shader)
{
    const Zaviz::PResult result =
        Zaviz::drawInstanceAllPasses(objects.fullScreenInstance, m_renderInterface, m_camera, ~0u, shader);
    // A failed draw is only logged, so the remaining stages and the closing of the event still
    // take place.
    if (result != Zaviz::P_OK)
        KdLog::Printf("IPostRender::ApplyGlow: the full-screen draw failed (%d)\n", int(result));
}

// --- Tuning ---------------------------------------------------------------------------------

bool IPostRender::IsCheatInputActive()
{
    const CQORVApplication* application = CQORVApplication::GetInstance();
    // The manager is part of the test because both callers use its instance without a null check
    // of their own once this answers true.
    return application && application->GetDevCheatCodeActive() && KdUserCommandManagerQORV::GetInstance();
}

void IPostRender::UpdateTuningToggle()
{
    // Cheat command 1 pressed while 2 is held and 3 and 4 are not.
    if (IsCheatInputActive() &&
        KdUserCommandManagerQORV::GetInstance()->IsCheatCodeInput(true, true, false, false))
        SetTuning(!m_tuning);
}

bool IPostRender::IsGlowFlipInput()
{
    // Cheat command 4 pressed while 3 is held and 1 and 2 are not.
    return IsCheatInputActive() &&
           KdUserCommandManagerQORV::GetInstance()->IsCheatCodeInput(false, false, true, true);
}

void IPostRender::ToggleEffect()
{
    // Tuning ends with every flip, so it is off when the glow comes back.
    m_enabled = !m_enabled;
    SetTuning(false);
}

void IPostRender::ToggleEffectOfInstance()
{
    if (IPostRender* postRender = GetInstance())
        postRender->ToggleEffect();
}

void IPostRender::SetTuning(bool tuning)
{
    // Each change of the mode starts again at value 0, so the choice made in an earlier session is
    // not carried over.
    m_tuning = tuning;
    m_selected = 0;
}

void IPostRender::ApplyTuning(Params& params, bool previous, bool next, bool grow, bool shrink)
{
    // Taken modulo 5 as an unsigned number: back from 0 stays at 0 (2^32 - 1
    // is a multiple of 5), on from 4 gives 0.
    if (previous)
        m_selected = int32_t(uint32_t(m_selected - 1) % uint32_t(kValueCount));
    if (next)
        m_selected = int32_t(uint32_t(m_selected + 1) % uint32_t(kValueCount));
    // The step is added once per call, so how fast a held input moves the value depends on the
    // frame rate. With both inputs held the two steps cancel out.
    if (grow)
        params.values[m_selected] += kTuningStep;
    if (shrink)
        params.values[m_selected] -= kTuningStep;
    // The first three values, the vector of the composite, may be negative; the others stay
    // between 0 and 1. The limits apply to all values on every call, even without input, so a
    // table value of 2.5 drops to 1 as soon as tuning runs.
    for (int32_t value = 0; value < 3; ++value)
        params.values[value] = std::clamp(params.values[value], -1.0f, 1.0f);
    for (int32_t value = 3; value < kValueCount; ++value)
        params.values[value] = std::clamp(params.values[value], 0.0f, 1.0f);
}

Zaviz::PTexture* IPostRender::GetGlowTargetX(int32_t stage) const
{
    // An index outside the stages gives null instead of reading past the array. After OnRelease a
    // valid index gives null as well, so callers have to test the result.
    return stage >= 0 && stage < kStageCount ? m_glowX[stage] : nullptr;
}

Zaviz::PTexture* IPostRender::GetGlowTargetY(int32_t stage) const
{
    return stage >= 0 && stage < kStageCount ? m_glowY[stage] : nullptr;
}
