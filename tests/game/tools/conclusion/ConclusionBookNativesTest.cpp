// The natives of "ComponentPlayerBookConclusion" over the book on the real
// context tree, and the boot that makes the book with its result screen and
// gives the selector its Conclusion target.
#include "game/tools/conclusion/ConclusionBookNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application/CQORVBootObjects.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/menus/CMenuServices.h"
#include "game/tools/CToolsBootObjects.h"
#include "game/tools/hq/CHQToolPlayer.h"
#include "tests/game/tools/conclusion/ConclusionFixture.h"

namespace {

using Commands = KdUserCommandManagerQORV;

// Calls the natives through their binding table, with arguments and results passing over the
// machine's value stack and no script source needed.
class ConclusionBookNativesTest : public conclusiontest::ConclusionFixture {
protected:
    // Calls the native of that name with the texts as its arguments (first
    // argument first); answers how many values it left on the stack.
    int Call(const char* name, const std::vector<std::string>& texts = {})
    {
        // GetBindings fills the count, which bounds the search below.
        int count = 0;
        const KdLSNativeBinding* bindings = ConclusionBookNatives::GetBindings(count);
        const KdLSNativeBinding* binding = nullptr;
        for (int i = 0; i < count; ++i)
            if (std::string(bindings[i].m_name) == name)
                binding = &bindings[i];
        // An EXPECT does not leave the function, so the null check after it keeps a missing name
        // from being called through.
        EXPECT_NE(binding, nullptr) << name;
        if (!binding)
            return 0;
        KdLSValueStack& stack = m_vm.GetValueStack();
        // The top is read before anything is pushed, so a native has to take its arguments and
        // their count off again. SetWantedBGM with one text starts at top + 2 and must end at 0,
        // while a getter ends at 1.
        const int32_t top = stack.GetTop();
        // Pushed in reverse, so the first text lies directly under the count.
        for (auto it = texts.rbegin(); it != texts.rend(); ++it)
            stack.PushString(it->c_str());
        stack.PushInt(int32_t(texts.size()));
        KdLSInstance instance;
        binding->m_native(&instance, &stack, int32_t(texts.size()), &m_vm);
        return stack.GetTop() - top;
    }
    // Takes off the result of the Call just made. Call leaves it on the stack, so each getter
    // needs its own pop.
    bool PopBool() { return m_vm.GetValueStack().PopBool(); }
};

} // namespace

TEST_F(ConclusionBookNativesTest, TheNativesPlayLoopValidateAndGiveUp)
{
    int count = 0;
    ConclusionBookNatives::GetBindings(count);
    EXPECT_EQ(count, 9);
    // One question per theme, so a single Loop has to change the tab.
    MakeThemes({{"A", 1}, {"B", 1}});
    // Without a question on show Loop only logs, and it still leaves the stack balanced.
    EXPECT_EQ(Call("ComponentPlayerBookConclusion::Loop"), 0);
    EXPECT_TRUE(Logged("no question is shown"));
    EXPECT_EQ(Call("ComponentPlayerBookConclusion::SetWantedBGM", {"BGM_Conclusion"}), 0);
    EXPECT_STREQ(m_book->GetWantedBGM(), "BGM_Conclusion");
    EXPECT_EQ(Call("ComponentPlayerBookConclusion::GetWantedBGM"), 1);
    m_vm.GetValueStack().Pop(true);

    EXPECT_EQ(Call("ComponentPlayerBookConclusion::Play"), 0);
    // Play only starts the opening; the first question is reached over the following frames.
    ASSERT_TRUE(FramesUntil([&] { return Asking(); }));
    EXPECT_FALSE(CComponentPlayerBookConclusion::Play()) << "already open";
    EXPECT_EQ(Call("ComponentPlayerBookConclusion::GetGiveUp"), 1);
    EXPECT_FALSE(PopBool());
    EXPECT_EQ(Call("ComponentPlayerBookConclusion::Loop"), 0);
    // From tab 0, question 0, the theme has no further question, so Loop lands on tab 1, question
    // 0.
    EXPECT_TRUE(AskingAt(1, 0));
    EXPECT_EQ(Call("ComponentPlayerBookConclusion::Validate"), 0);
    EXPECT_TRUE(m_book->IsFinishedWanted());
    // Validate and Cancel both raise this flag. It is lowered in between, with no frame run, so
    // the next check sees Cancel's doing alone and the book stays open.
    m_book->SetFinishedWanted(false);
    EXPECT_EQ(Call("ComponentPlayerBookConclusion::Cancel"), 0);
    EXPECT_TRUE(m_book->IsFinishedWanted());
    EXPECT_EQ(Call("ComponentPlayerBookConclusion::GetGiveUp"), 1);
    EXPECT_TRUE(PopBool());
    ASSERT_TRUE(FramesUntil([&] { return !BookActive(); }));
    EXPECT_EQ(Call("ComponentPlayerBookConclusion::GetGiveUp"), 1);
    EXPECT_TRUE(PopBool()) << "still true once the book has closed";
}

TEST_F(ConclusionBookNativesTest, TheSelectorsConclusionTargetOpensTheBook)
{
    MakeThemes({{"A", 1}});
    CSelectorTargets::Get().conclusion = &CComponentPlayerBookConclusion::PlayTarget;
    CSelectorTargets::Get().conclusion();
    // EXPECT rather than ASSERT, so the shared target is still cleared below when the book fails
    // to open.
    EXPECT_TRUE(FramesUntil([&] { return Asking(); }));
    CSelectorTargets::Get().conclusion = nullptr;
}

// Runs without the fixture, so it builds the command pool and context manager itself and must put
// back each global that the boot changes.
TEST(ConclusionBookBoot, TheBootMakesTheBookWithItsResultScreenAndGivesTheSelectorItsTarget)
{
    // The registrars as the other tests of the program keep them.
    std::vector<KdLSNativeRegistrar> registrars;
    // The registrar slots are global and the boot writes to them; the copies are set back at the
    // end.
    for (int32_t slot = 0; slot < KdLSNativeRegistrar_Count; ++slot)
        registrars.push_back(KdLSNativeRegistrars::Get(slot));
    // Both must stand before Create, which hangs the book and its result screen under the context
    // manager.
    CreateContextCommandPool();
    CreateContextManager();
    CToolsBootObjects::Install();
    ASSERT_TRUE(CQORVBootObjects::Create("CComponentPlayerBookConclusion"));
    CComponentPlayerBookConclusion* book = CComponentPlayerBookConclusion::GetInstance();
    ASSERT_NE(book, nullptr);
    ASSERT_NE(CConclusionResult::GetInstance(), nullptr);
    EXPECT_EQ(book->GetParent(), CQORVContextManager::GetInstance());
    EXPECT_EQ(CConclusionResult::GetInstance()->GetParent(), CQORVContextManager::GetInstance());
    EXPECT_EQ(CSelectorTargets::Get().conclusion, &CComponentPlayerBookConclusion::PlayTarget);
    EXPECT_EQ(KdLSNativeRegistrars::Get(KdLSNativeRegistrar_ComponentPlayerBookConclusion),
              &ConclusionBookNatives::Register);
    // One Destroy by the book's name also takes down the result screen and the selector's target.
    CQORVBootObjects::Destroy("CComponentPlayerBookConclusion");
    EXPECT_EQ(CComponentPlayerBookConclusion::GetInstance(), nullptr);
    EXPECT_EQ(CConclusionResult::GetInstance(), nullptr);
    EXPECT_EQ(CSelectorTargets::Get().conclusion, nullptr);
    CQORVBootObjects::Clear();
    for (int32_t slot = 0; slot < KdLSNativeRegistrar_Count; ++slot)
        KdLSNativeRegistrars::Set(slot, registrars[size_t(slot)]);
    // These are shared by the whole program, so they return to their default values for the tests
    // that follow.
    CSelectorTargets::Get() = CSelectorTargets();
    CHQToolBackdrop::Get() = CHQToolBackdrop();
    CMenuServices::Get() = CMenuServices();
    // Goes only after the book has left the tree, in the reverse order of creation.
    DestroyContextManager();
    DestroyContextCommandPool();
}
