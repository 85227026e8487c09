/*
 * Checks the text NumberText makes of doubles against literals and, for two of the formats,
 * against snprintf. The formats are a fixed number of decimals, seventeen significant digits and
 * the shortest text. The last test switches the process to a locale with a decimal comma and
 * expects the output to keep its point.
 */
#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>

using namespace morvane;

TEST(NumberText, MatchesPrintfInThePosixLocale) {
    struct Case {
        double value;
        const char* fixed6;
        const char* general17;
        const char* fixed9;
    };
    // The double nearest to 2.0000005 lies slightly above it, as the seventeen digits show, so six
    // decimals round up to 2.000001.
    const Case cases[] = {
        {0.45, "0.450000", "0.45000000000000001", "0.450000000"},
        {-0.0, "-0.000000", "-0", "-0.000000000"},
        {1e-7, "0.000000", "9.9999999999999995e-08", "0.000000100"},
        {1e21, "1000000000000000000000.000000", "1e+21", "1000000000000000000000.000000000"},
        {12.5, "12.500000", "12.5", "12.500000000"},
        {1.0 / 3.0, "0.333333", "0.33333333333333331", "0.333333333"},
        {2.0000005, "2.000001", "2.0000005000000001", "2.000000500"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberText::fixed6(c.value), c.fixed6);
        EXPECT_EQ(NumberText::general17(c.value), c.general17);
        EXPECT_EQ(NumberText::fixed9(c.value), c.fixed9);
        char buffer[128];
        // Unlike NumberText, snprintf follows LC_NUMERIC, so this comparison needs a process
        // locale with a decimal point.
        std::snprintf(buffer, sizeof buffer, "%.17g", c.value);
        EXPECT_EQ(NumberText::general17(c.value), buffer);
        std::snprintf(buffer, sizeof buffer, "%.6f", c.value);
        EXPECT_EQ(NumberText::fixed6(c.value), buffer);
    }
}

TEST(NumberText, ShortestReadsBackToTheSameNumber) {
    struct Case {
        double value;
        const char* text;
    };
    // Comparing text also covers nan, which as a number is not equal even to itself.
    const Case cases[] = {
        {12.5, "12.5"},  {0, "0"},           {-3, "-3"},
        {1e21, "1e+21"}, {1e-7, "1e-07"},    {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "-0"},    {1.0 / 0.0, "inf"}, {std::nan(""), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberText::shortest(c.value), c.text);
}

TEST(NumberText, IgnoresTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    bool found = false;
    // Systems spell the UTF-8 suffix differently. A name that is not installed returns null and
    // leaves the locale unchanged.
    for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "de_DE.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            found = true;
            break;
        }
    if (!found)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    char buffer[32];
    // Shows that the comma is really in force; without this the test could pass in a locale that
    // changes nothing.
    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    const std::string commaText = buffer;
    const std::string fixed = NumberText::fixed6(0.45);
    const std::string general = NumberText::general17(0.45);
    // The results are collected first and the locale restored before they are checked, so later
    // tests do not inherit the comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(commaText, "0,5");
    EXPECT_EQ(fixed, "0.450000");
    EXPECT_EQ(general, "0.45000000000000001");
}
