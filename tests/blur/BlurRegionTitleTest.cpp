/*
 * Checks that a region's title is its name without surrounding whitespace, and that a missing or
 * blank name falls back to a title built from the number the caller passes.
 */
#include "blur/BlurRegionTitle.h"

#include <gtest/gtest.h>

using namespace morvane;

TEST(BlurRegionTitle, ANameTrimmedElseTheRegionsNumber) {
    const struct {
        std::optional<QString> name;
        QString title;
    } cases[] = {
        {std::nullopt, QStringLiteral("Область 3")},
        {QStringLiteral("   \n"), QStringLiteral("Область 3")},
        {QStringLiteral("  Номер машины \n"), QStringLiteral("Номер машины")},
    };
    for (const auto& each : cases) {
        VideoBlurRegion region;
        region.name = each.name;
        EXPECT_EQ(blurRegionTitle(region, 3), each.title)
            << each.name.value_or("none").toStdString();
    }
}
