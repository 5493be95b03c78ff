// Damaged item tables and "Item" sections through the fuzz target's entry:
// the target makes its own dictionary and item managers, checks that row
// states stay in range and that the section round-trips, and walks every
// row's states; each input must be read without a fault.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/KdDictionaryManager.h"
#include "game/scene/items/CItemManager.h"
#include "tests/support/FuzzDamage.h"

int ItemTableFuzzOne(const uint8_t* data, size_t size);

namespace {

const char* const Header = "Name\tScene\tType\tVisible\tInteractive\tWanted\tStates\tStability\tTargetKind\t"
                           "Targets\tPickView\tTool\tCursor\r\n";

std::string Input(const std::string& first, const std::string& second, const std::string& section)
{
    return first + '\f' + second + '\f' + section;
}

int Feed(const std::string& input)
{
    return ItemTableFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(ItemTableDamage, DamagedTablesAndSectionsAreReadSafely)
{
    ASSERT_EQ(CItemManager::GetInstance(), nullptr);
    ASSERT_EQ(KdDictionaryManager::GetInstance(), nullptr);
    const std::string clock =
        std::string(Header) +
        "Clock\tHall\tMechanism\t1\t1\tClosed\tClosed,S,Open,S,Chime,U,3,N\tAlwaysAnimated\t"
        "View\tManor,Hall_View\t\tMagnify\tGear\r\n";
    const struct {
        const char* label;
        std::string input;
    } cases[] = {
        {"good data", Input(clock, "", "Clock\tVisible\t0\nClock\tWantedAnimState\tOpen\n")},
        {"a byte-order mark and lone LF", "\xEF\xBB\xBF" + Input("Name\tScene\nVase\tHall\n", "", "")},
        {"rows shorter and longer than the header",
         Input(std::string(Header) + "Vase\r\nRug\tHall\t\t\t\t\t\t\t\t\t\t\t\t\textra\textra\r\n", "", "")},
        {"state lists of every shape",
         Input(std::string(Header) + "A\tHall\tLook\t1\t1\t,\t,,,S,,N,,9\r\n"
                                     "B\tHall\tLook\t1\t1\tX_1\tX_1,S,X_2147483647,U,X_3,S\r\n"
                                     "C\tHall\tLook\t1\t1\tOpen\tReopen,S,Open\r\n",
               "", "")},
        {"a wanted state of 200 characters",
         Input(std::string(Header) + "Long\tHall\tLook\t1\t1\t" + std::string(200, 'w') + "\t" +
                   std::string(200, 'w') + ",U\r\n",
               "", "")},
        {"saved values of the wrong kind and range",
         Input(clock, clock,
               "Clock\tInteractionType\t-5\nClock\tVisible\tyes\nClock\tWantedAnimState\t" +
                   std::string(250, 'x') + "\nGhost\tVisible\t1\n")},
        {"no tables", Input("", "", "Clock\tVisible\t1\n")},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Feed(c.input), 0);
    }
    // Every cut and every inverted byte of the good data.
    qorvtest::expectDamageSurvived(cases[0].input, &ItemTableFuzzOne);
}

} // namespace
