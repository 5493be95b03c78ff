/*
 * Cuts link texts into database, file name and object, and checks which database parts may be used
 * to look for a file. Both work on plain text and are tested with tables that set the ordinary
 * forms beside the odd ones. The last test covers the growing string that holds such texts,
 * including its null state.
 */
#include "engine/core/links/PLinkText.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/links/PDynamicString.h"
#include "engine/core/memory/PStringHeap.h"

using namespace Zaviz;

namespace {

std::string piece(const char* text, size_t length)
{
    return text ? std::string(text, length) : std::string("<none>");
}

} // namespace

TEST(PLinkTextTest, SplitsTheFourForms)
{
    struct Case {
        const char* label;
        const char* text;
        const char* database;
        const char* fileName;
        const char* object;
    };
    // The first "#" divides the text, so "props#a#b" names the object "a#b". "props#" has an empty
    // object name, while "props" has none.
    const Case cases[] = {
        {"own database", "#lamp", "<none>", "<none>", "lamp"},
        {"other database", "props#lamp", "props", "props", "lamp"},
        {"database only", "props", "props", "props", "<none>"},
        {"foldered, slash", "scenes/room/props#lamp", "scenes/room/props", "props", "lamp"},
        {"foldered, backslash", "scenes\\props#lamp", "scenes\\props", "props", "lamp"},
        {"second hash stays in the name", "props#a#b", "props", "props", "a#b"},
        {"empty name", "props#", "props", "props", ""},
        {"empty text", "", "", "", "<none>"},
    };
    for (const Case& c : cases) {
        PLinkTextParts parts;
        ASSERT_TRUE(PLinkText::split(c.text, &parts)) << c.label;
        EXPECT_EQ(piece(parts.database, parts.databaseLength), c.database) << c.label;
        EXPECT_EQ(piece(parts.fileName, parts.fileNameLength), c.fileName) << c.label;
        EXPECT_EQ(parts.objectName ? std::string(parts.objectName) : std::string("<none>"), c.object)
            << c.label;
    }
    PLinkTextParts parts;
    EXPECT_FALSE(PLinkText::split(nullptr, &parts));
}

TEST(PLinkTextTest, DatabasePartsStayInsideTheSearchFolders)
{
    struct Case {
        const char* database;
        bool confined;
    };
    // Dots are refused when they make up a whole ".." part; "..props" is an ordinary name.
    // "scenes/.." is refused too, although it would not leave the starting folder.
    const Case cases[] = {
        {"props", true},
        {"scenes/room/props.zavz", true},
        {"scenes\\props", true},
        {"..props", true},
        {"scenes/..x/props", true},
        {"../props", false},
        {"..\\props", false},
        {"scenes/../../props", false},
        {"scenes/..", false},
        {"..", false},
        {"/etc/props", false},
        {"\\\\server\\props", false},
        {"C:\\props", false},
        {"file:/etc/props", false},
        {"fils:props", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PLinkText::isConfinedDatabasePart(c.database, std::string(c.database).size()), c.confined)
            << c.database;
}

TEST(PLinkTextTest, DynamicStringKeepsSpareRoom)
{
    // Another test in the same program may have started the heap already.
    if (!PStringHeap::isActive()) {
        ASSERT_EQ(PStringHeap::initialise(10240), 0);
    }
    PDynamicString empty(nullptr);
    EXPECT_EQ(empty.getText(), nullptr);
    EXPECT_EQ(empty.getLength(), 0u);
    EXPECT_EQ(empty.getCapacity(), 0u);

    PDynamicString text("props#lamp");
    EXPECT_STREQ(text.getText(), "props#lamp");
    // The length includes the terminator: 10 characters and 1 make 11. With 128 spare bytes the
    // capacity is 139.
    EXPECT_EQ(text.getLength(), 11u);
    EXPECT_EQ(text.getCapacity(), 11u + 128u);

    PDynamicString copy;
    copy = text;
    EXPECT_STREQ(copy.getText(), "props#lamp");
    // Different addresses show that the text was copied, not shared.
    EXPECT_NE(copy.getText(), text.getText());
    EXPECT_EQ(copy.getCapacity(), text.getCapacity());
    copy = empty;
    EXPECT_EQ(copy.getText(), nullptr);
}
