/*
 * Checks that the instance pointer is null before creation and again after destruction, that two
 * classes do not share it, and that destroying twice leaves the test running.
 */
#include "framework/core/KdSingleton.h"

#include <gtest/gtest.h>

namespace {
class Manager : public KdSingleton<Manager> {};
class OtherManager : public KdSingleton<OtherManager> {};
} // namespace

TEST(KdSingleton, InstanceIsSetWhileAliveAndPerClass)
{
    EXPECT_EQ(Manager::GetInstance(), nullptr);
    Manager* manager = KdCreateSingleton<Manager>();
    EXPECT_EQ(Manager::GetInstance(), manager);
    EXPECT_EQ(OtherManager::GetInstance(), nullptr);
    KdDestroySingleton<Manager>();
    EXPECT_EQ(Manager::GetInstance(), nullptr);
    KdDestroySingleton<Manager>(); // nothing left to destroy
}
