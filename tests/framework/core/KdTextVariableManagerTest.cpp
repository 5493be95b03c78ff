/*
 * Checks the replacing of names between $$ markers by stored values, written into a buffer the
 * caller provides. Init sets how many variables fit and must come before Add; without it Add
 * refuses and Expand leaves markers as they are. Expand returns whether the whole result fitted,
 * not whether each name was known, so an undefined name still gives true. Names, values and output
 * are cut to their room and stay terminated.
 */
#include "framework/core/KdTextVariableManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(KdTextVariableManager, ExpandsDefinedVariablesAndKeepsTheRest)
{
    KdTextVariableManager variables;
    variables.Init(16);
    ASSERT_TRUE(variables.Add("Validation_Button", "[A]"));
    ASSERT_TRUE(variables.Add("Back_Button", "[B]"));

    struct Case {
        const char* label;
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"defined variable", "Press $$Validation_Button$$ to go on", "Press [A] to go on"},
        {"two variables", "$$Validation_Button$$/$$Back_Button$$", "[A]/[B]"},
        {"no markers", "Nothing to replace", "Nothing to replace"},
        {"undefined name is kept as written", "Press $$Jump_Button$$ now", "Press $$Jump_Button$$ now"},
        {"unclosed marker is kept", "Press $$Validation_Button now", "Press $$Validation_Button now"},
        {"empty name", "a$$$$b", "a$$$$b"},
        {"empty text", "", ""},
    };
    for (const Case& c : cases) {
        char out[1024];
        EXPECT_TRUE(variables.Expand(c.text, out, sizeof(out))) << c.label;
        EXPECT_STREQ(out, c.expanded) << c.label;
    }
}

TEST(KdTextVariableManager, BoundsEveryBuffer)
{
    KdTextVariableManager variables;
    variables.Init(2);
    const std::string longName(200, 'n');
    const std::string longValue(300, 'v');
    // Add succeeds although it cuts both strings to 127 characters, so the entry is found under
    // the first 127 letters.
    ASSERT_TRUE(variables.Add(longName.c_str(), longValue.c_str()));
    ASSERT_TRUE(variables.Add("X", "0123456789"));
    EXPECT_FALSE(variables.Add("Y", "full")) << "no room past the capacity";
    EXPECT_EQ(variables.GetCount(), 2);
    EXPECT_EQ(variables.Find("Y"), nullptr);
    const KdTextVariableManager::Entry* cut = variables.Find(longName.substr(0, 127).c_str());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::strlen(cut->value), 127u);

    // An output at capacity is cut and terminated, never overrun.
    char out[8];
    // The fill would show a missing terminator.
    std::memset(out, '#', sizeof(out));
    // The full result, ab0123456789cd, has 14 characters; eight bytes hold seven of them and the
    // terminator.
    EXPECT_FALSE(variables.Expand("ab$$X$$cd", out, sizeof(out)));
    EXPECT_STREQ(out, "ab01234");
    EXPECT_TRUE(variables.Expand("1234567", out, sizeof(out)));
    EXPECT_STREQ(out, "1234567");
    EXPECT_FALSE(variables.Expand("12345678", out, sizeof(out)));
    EXPECT_STREQ(out, "1234567");
    char one[1];
    EXPECT_FALSE(variables.Expand("x", one, sizeof(one)));
    EXPECT_STREQ(one, "");
    EXPECT_FALSE(variables.Expand("x", nullptr, 0));
    // A name too long to be a variable is kept as written.
    const std::string text = "$$" + std::string(200, 'n') + "$$";
    char wide[512];
    // The stored name is the cut one of 127 letters, and this name of 200 must not match it.
    EXPECT_TRUE(variables.Expand(text.c_str(), wide, sizeof(wide)));
    EXPECT_EQ(std::string(wide), text);

    KdTextVariableManager none;
    EXPECT_FALSE(none.Add("A", "B"));
    EXPECT_TRUE(none.Expand("$$A$$", wide, sizeof(wide)));
    EXPECT_STREQ(wide, "$$A$$");
}
