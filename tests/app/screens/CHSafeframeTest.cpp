// The safe frame: a resource screen without a scene that shows and hides
// within the call and draws nothing.
#include "app/screens/CHSafeframe.h"

#include <gtest/gtest.h>

#include "framework/core/KdSingleton.h"

TEST(CHSafeframe, ShowsAndHidesWithinTheCallAndLoadsNothing)
{
    CHSafeframe* safeFrame = KdCreateSingleton<CHSafeframe>();
    ASSERT_EQ(CHSafeframe::GetInstance(), safeFrame);
    EXPECT_STREQ(safeFrame->GetName(), "HSafeframe");
    EXPECT_TRUE(safeFrame->Init());
    safeFrame->Appear();
    EXPECT_TRUE(safeFrame->IsInIdle()) << "no intro to wait for";
    EXPECT_TRUE(safeFrame->IsVisible());
    safeFrame->UpdateAnimations(true);
    safeFrame->Render();
    safeFrame->Disappear();
    EXPECT_TRUE(safeFrame->IsIdle()) << "no extro to wait for";
    EXPECT_FALSE(safeFrame->IsVisible());
    safeFrame->Release();
    EXPECT_FALSE(safeFrame->IsLoaded());
    KdDestroySingleton<CHSafeframe>();
    EXPECT_EQ(CHSafeframe::GetInstance(), nullptr);
}
