/*
 * Tests the pools that hand out focus elements, the limits and properties of the elements
 * themselves, and the colour arithmetic of the additive blink. An element is taken with
 * CreateFocusElement from the pool of its kind and returned with FreeFocusElement; a refusal gives
 * null and a log line, which a RecordingLog picks up. The pools are global, so they are created
 * and destroyed around each test that needs them. Elements on the stack and the colour functions
 * are used without pools.
 */
#include "game/menus/focus/CGridFocusElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/media/KdSceneNodeTools.h"
#include "game/menus/focus/CHighlight.h"
#include "tests/framework/core/RecordingLog.h"

namespace {

// The tests do not return every element, so TearDown also destroys pools that still have elements
// out.
class FocusElementPools : public ::testing::Test {
protected:
    void SetUp() override { CreateFocusElementPools(); }
    void TearDown() override { DestroyFocusElementPools(); }
};

TEST_F(FocusElementPools, TheTextPoolRefusesThe513thElementAndReusesAReleasedOne)
{
    std::vector<CGridFocusElement*> taken;
    for (uint32_t i = 0; i < kGridFocusElementTextCount; ++i) {
        CGridFocusElement* element = CreateFocusElement(CGridFocusElement::kKindText);
        ASSERT_NE(element, nullptr) << i;
        taken.push_back(element);
    }
    // Created only once the pool is full, so that the last line is the refusal's, which must name
    // the limit of 512.
    RecordingLog log;
    EXPECT_EQ(CreateFocusElement(CGridFocusElement::kKindText), nullptr);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("512"), std::string::npos) << log.lines.back();

    // A render-node element still comes from its own pool.
    CGridFocusElement* node = CreateFocusElement(CGridFocusElement::kKindRenderNode);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetKind(), CGridFocusElement::kKindRenderNode);

    // The element gets an id, a text and the active flag before its release, so that leftovers
    // would show when it is taken again.
    auto* released = static_cast<CGridFocusElementText*>(taken[100]);
    released->SetId("Quit");
    released->SetText("Leave the game");
    released->SetActive(true);
    FreeFocusElement(released);
    CGridFocusElement* again = CreateFocusElement(CGridFocusElement::kKindText);
    // Every other text element is still taken, so the released one is the only one the pool can
    // give.
    ASSERT_EQ(again, released);
    // Taken again, it is reset.
    EXPECT_STREQ(again->GetId(), "");
    EXPECT_STREQ(static_cast<CGridFocusElementText*>(again)->GetText(), "");
    EXPECT_FALSE(again->IsActive());
}

TEST_F(FocusElementPools, TheRenderNodePoolHolds128AndOtherKindsAreRefused)
{
    for (uint32_t i = 0; i < kGridFocusElementRenderNodeCount; ++i)
        ASSERT_NE(CreateFocusElement(CGridFocusElement::kKindRenderNode), nullptr) << i;
    // The log starts after the 128 successful calls, so its three lines are one for each refusal:
    // the full pool, kind 2 and kind -1.
    RecordingLog log;
    EXPECT_EQ(CreateFocusElement(CGridFocusElement::kKindRenderNode), nullptr);
    EXPECT_EQ(CreateFocusElement(2), nullptr);
    EXPECT_EQ(CreateFocusElement(-1), nullptr);
    EXPECT_EQ(log.lines.size(), 3u);
    // Freeing null is allowed and does nothing.
    FreeFocusElement(nullptr);
}

TEST(FocusElementPoolsGone, WithoutPoolsNoElementIsMadeAndAFreeIsIgnored)
{
    // Destroying pools that do not exist must be harmless; calling it first makes the test
    // independent of what ran before.
    DestroyFocusElementPools();
    EXPECT_FALSE(FocusElementPoolsExist());
    RecordingLog log;
    EXPECT_EQ(CreateFocusElement(CGridFocusElement::kKindText), nullptr);
    EXPECT_EQ(log.lines.size(), 1u);
    // This element never came from a pool, and there is no pool to return it to, so the free must
    // leave it alone.
    CGridFocusElementText loose;
    FreeFocusElement(&loose);
    CreateFocusElementPools();
    EXPECT_TRUE(FocusElementPoolsExist());
    DestroyFocusElementPools();
}

// Strings that are too long are cut, not refused: 70 letters leave 63 in the id and 200 leave 127
// in the text. A null id counts as empty.
TEST(FocusElement, IdsAreCutAt63AndTextsAt127Characters)
{
    CGridFocusElementText element;
    element.SetId(std::string(70, 'i').c_str());
    EXPECT_EQ(std::string(element.GetId()), std::string(63, 'i'));
    element.SetText(std::string(200, 't').c_str());
    EXPECT_EQ(std::string(element.GetText()), std::string(127, 't'));
    element.SetId(nullptr);
    EXPECT_STREQ(element.GetId(), "");
    element.SetId("Quit");
    EXPECT_STREQ(element.GetId(), "Quit");
}

TEST(FocusElement, PropertiesAndReset)
{
    CGridFocusElementRenderNode element;
    element.SetActive(true);
    EXPECT_TRUE(element.IsActive());
    // The active flag is itself a property, so IsActive and the integer read of kPropertyActive
    // must agree.
    EXPECT_EQ(element.GetPropertyInt(CGridFocusElement::kPropertyActive), 1);
    element.SetProperty(CGridFocusElement::kPropertyColor, Vector4::constructXYZW(0.5f, 0.25f, 1.0f, 1.0f));
    element.SetPropertyValue(CGridFocusElement::kPropertySizeOffset, -2.0f);
    element.SetPropertyValue(7, 5.0f); // outside: ignored
    EXPECT_EQ(element.GetProperty(CGridFocusElement::kPropertyColor).y, 0.25f);
    EXPECT_EQ(element.GetPropertyInt(CGridFocusElement::kPropertySizeOffset), -2);
    // Reading outside the properties gives 0, even after the ignored write of 5 to the same index.
    EXPECT_EQ(element.GetPropertyInt(7), 0);
    element.SetActive(false);
    EXPECT_FALSE(element.IsActive());

    element.SetId("Map");
    element.Reset();
    EXPECT_STREQ(element.GetId(), "");
    EXPECT_EQ(element.GetNode(), nullptr);
    // Reset must clear every property: the colour set above would otherwise give a sum of 0.5 +
    // 0.25 + 1 + 1 = 2.75.
    for (int32_t i = 0; i < CGridFocusElement::kPropertyCount; ++i) {
        const Vector4 p = element.GetProperty(i);
        EXPECT_EQ(p.x + p.y + p.z + p.w, 0.0f) << i;
    }
}

// Compares to within 1e-5, because the colours pass through floating-point HSL conversions.
void ExpectColor(const Vector4& actual, float r, float g, float b, float a)
{
    EXPECT_NEAR(actual.x, r, 1e-5f);
    EXPECT_NEAR(actual.y, g, 1e-5f);
    EXPECT_NEAR(actual.z, b, 1e-5f);
    EXPECT_NEAR(actual.w, a, 1e-5f);
}

TEST(AdditiveBlink, ClearedGivesOpaqueBlackAndTheLightnessFollowsTheClock)
{
    const Vector4 red = Vector4::constructXYZW(1.0f, 0.0f, 0.0f, 1.0f);
    // With the flag false the result is opaque black, whatever the colour and the time.
    ExpectColor(ComputeAdditiveBlinkColor(red, false, 1000.0f), 0.0f, 0.0f, 0.0f, 1.0f);
    ExpectColor(ComputeAdditiveBlinkColor(red, true, 1000.0f), 1.0f, 0.0f, 0.0f, 1.0f);
    // Lightness 0.5 halved: a dark red.
    ExpectColor(ComputeAdditiveBlinkColor(red, true, 500.0f), 0.5f, 0.0f, 0.0f, 1.0f);
    ExpectColor(ComputeAdditiveBlinkColor(red, true, 0.0f), 0.0f, 0.0f, 0.0f, 1.0f);
    const Vector4 grey = Vector4::constructXYZW(0.6f, 0.6f, 0.6f, 0.5f);
    // The time scales only the lightness: 0.6 * 250 / 1000 = 0.15, while the alpha of 0.5 stays.
    ExpectColor(ComputeAdditiveBlinkColor(grey, true, 250.0f), 0.15f, 0.15f, 0.15f, 0.5f);
}

TEST(AdditiveBlink, HslRoundTripKeepsGreysAndPureHues)
{
    // Black, white and grey have equal channels and so no hue to compute; the primaries and yellow
    // sit on the hue's corner points, and the last colour lies between them.
    const Vector4 colors[] = {
        Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 1.0f), Vector4::constructXYZW(1.0f, 1.0f, 1.0f, 1.0f),
        Vector4::constructXYZW(0.3f, 0.3f, 0.3f, 0.2f), Vector4::constructXYZW(1.0f, 0.0f, 0.0f, 1.0f),
        Vector4::constructXYZW(0.0f, 1.0f, 0.0f, 1.0f), Vector4::constructXYZW(0.0f, 0.0f, 1.0f, 1.0f),
        Vector4::constructXYZW(1.0f, 1.0f, 0.0f, 1.0f), Vector4::constructXYZW(0.2f, 0.4f, 0.8f, 1.0f),
    };
    for (const Vector4& c : colors) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.z);
        const Vector4 back = HslToRgb(RgbToHsl(c));
        ExpectColor(back, c.x, c.y, c.z, c.w);
    }
    // A grey must come out with hue and saturation 0, its lightness being the common channel
    // value.
    ExpectColor(RgbToHsl(Vector4::constructXYZW(0.3f, 0.3f, 0.3f, 1.0f)), 0.0f, 0.0f, 0.3f, 1.0f);
}

} // namespace
