/*
 * Checks that text length is counted in characters as a reader sees them, not in UTF-16 units, and
 * that the limit test agrees with the full count.
 */
#include "platform/GraphemeCount.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(GraphemeCount, CountsUserPerceivedCharacters) {
    const struct {
        const char* name;
        QString text;
        qsizetype count;
    } cases[] = {
        {"empty", QString(), 0},
        {"printable ASCII", QStringLiteral("Tram 9, [x] ~"), 13},
        {"Cyrillic", QStringLiteral("Тромб"), 5},
        {"a letter with a combining accent", QStringLiteral("е\u0301ж"), 2},
        {"CR LF is one", QStringLiteral("a\r\nb"), 3},
        {"an emoji of two units", QStringLiteral("a\U0001F600"), 2},
        {"a flag of two regional indicators", QStringLiteral("\U0001F1F7\U0001F1FA"), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.name;
        // The exact count must pass and one less must fail, which pins the limit from both sides.
        EXPECT_TRUE(hasAtMostGraphemes(c.text, c.count)) << c.name;
        // Empty text has no smaller limit to try, since count - 1 would be negative.
        if (c.count > 0) {
            EXPECT_FALSE(hasAtMostGraphemes(c.text, c.count - 1)) << c.name;
        }
    }
    // Longer in units than the limit, within it in characters.
    EXPECT_TRUE(hasAtMostGraphemes(QString(3, u'е').replace(u'е', QStringLiteral("е\u0301")), 3));
}

} // namespace
} // namespace morvane
