#include "game/components/core/CComponentPools.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/game/components/ComponentFixture.h"

namespace {

class CComponentPoolsTest : public qorvtest::ComponentFixture {};

// A group taken and given back on one thread: the debug check says nothing
// while one thread uses the pools, and once when another does.
TEST_F(CComponentPoolsTest, ASecondThreadIsReportedOnceInDebugBuilds)
{
    std::thread first([this] { Pools().GiveGroup(Pools().TakeGroup()); });
    first.join();
    EXPECT_FALSE(Logged("second thread"));
    Pools().GiveGroup(Pools().TakeGroup());
    Pools().GiveGroup(Pools().TakeGroup());
#ifndef NDEBUG
    int reports = 0;
    for (const std::string& line : m_root.Log().lines)
        reports += line.find("the pools are used from a second thread") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1);
#endif
    EXPECT_EQ(Pools().GetGroupsInUse(), 0u);
}

// What a pool gives back goes back only to the pool it came from.
TEST_F(CComponentPoolsTest, ParametersGoBackToTheirOwnPoolOnly)
{
    CComponentParamIn* carousel = Pools().TakeParamIn(CComponentParamInKind::kCarousel);
    CComponentParamOut* photo = Pools().TakeParamOut(CComponentParamOutKind::kPhotoDetail);
    ASSERT_NE(carousel, nullptr);
    ASSERT_NE(photo, nullptr);
    CComponentParamInCarousel stranger;
    Pools().GiveParamIn(&stranger);
    EXPECT_EQ(Pools().GetParamsInUse(), 2u);
    Pools().GiveParamIn(carousel);
    Pools().GiveParamIn(carousel);
    Pools().GiveParamOut(photo);
    EXPECT_EQ(Pools().GetParamsInUse(), 0u);
    EXPECT_EQ(Pools().TakeParamIn(CComponentParamInKind::kNone), nullptr);
    EXPECT_EQ(Pools().TakeParamOut(CComponentParamOutKind::kNone), nullptr);
}

} // namespace
