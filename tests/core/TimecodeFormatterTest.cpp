/*
 * Checks the conversion between seconds and timecode in both directions, plus the variant used in
 * file names. Formatting accepts any double and falls back to zero text for negative or non-finite
 * input. Parsing is strict and returns no value for text it can't read in full. The two formatters
 * treat fractions differently, which their tables show with the same input of 59.9996 seconds.
 */
#include "core/TimecodeFormatter.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace morvane;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(TimecodeFormatter, FormatsTimes) {
    struct Case {
        double seconds;
        const char* withMilliseconds;
        const char* withoutMilliseconds;
    };
    // The time is rounded to milliseconds before it is split, so 59.9996 carries into the next
    // minute even when milliseconds are hidden. Hiding them only cuts them off: 1.6 shows as 1
    // second. Hours do not wrap at 24 or 100.
    const Case cases[] = {
        {0, "00:00:00.000", "00:00:00"},
        {3723.5, "01:02:03.500", "01:02:03"},
        {359999.999, "99:59:59.999", "99:59:59"},
        {359999.9996, "100:00:00.000", "100:00:00"},
        {360000, "100:00:00.000", "100:00:00"},
        {12.0405, "00:00:12.041", "00:00:12"},
        {31536000, "8760:00:00.000", "8760:00:00"},
        {-5, "00:00:00.000", "00:00:00"},
        {-0.0, "00:00:00.000", "00:00:00"},
        {0.0005, "00:00:00.001", "00:00:00"},
        {0.0004999, "00:00:00.000", "00:00:00"},
        {3599.9995, "01:00:00.000", "01:00:00"},
        {1.6, "00:00:01.600", "00:00:01"},
        {59.9996, "00:01:00.000", "00:01:00"},
        {86399.999, "23:59:59.999", "23:59:59"},
        // Not finite: the fixed text keeps its milliseconds in both forms.
        {nan, "00:00:00.000", "00:00:00.000"},
        {inf, "00:00:00.000", "00:00:00.000"},
        {-inf, "00:00:00.000", "00:00:00.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimecodeFormatter::string(c.seconds), QString(c.withMilliseconds)) << c.seconds;
        EXPECT_EQ(TimecodeFormatter::string(c.seconds, false), QString(c.withoutMilliseconds))
            << c.seconds;
    }
}

TEST(TimecodeFormatter, HugeFiniteTimesKeepTheirDigits) {
    // Far past any time the editor holds: no undefined integer conversion, no wrapped text.
    EXPECT_EQ(TimecodeFormatter::string(3.6e15, false), "1000000000000:00:00");
    // 3.6e18 / 3600 is 1e15 hours, close to the limit of a 64-bit integer once counted in seconds
    // and beyond it in milliseconds.
    EXPECT_EQ(TimecodeFormatter::filenameComponent(3.6e18), "1000000000000000-00-00");
    const QString largest = TimecodeFormatter::string(std::numeric_limits<double>::max());
    // The largest double is about 1.798e308 seconds, or 4.99e304 hours, hence the leading 4.
    EXPECT_TRUE(largest.startsWith(u'4')) << largest.toStdString();
    EXPECT_TRUE(largest.endsWith(".000")) << largest.toStdString();
}

TEST(TimecodeFormatter, ReadsTypedTimecode) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // Fields add up from the right, so 1:02:03.5 is 3600 + 120 + 3.5. The leading field may exceed
    // 59 or hold a fraction, as in 1.5:00 = 90, but a later field must stay below 60. A comma
    // works as the decimal point, and outer white space is dropped while inner space is refused.
    // 1e400 fails because it overflows a double.
    const Case cases[] = {
        {"  1:30 \n", 90},
        {"1,5", 1.5},
        {"1:02:03.5", 3723.5},
        {"00:01:02,250", 62.25},
        {"1.5:00", 90},
        {"90:00", 5400},
        {"4000", 4000},
        {"1:59.999", 119.999},
        {"+5", 5},
        {"1e1", 10},
        {".5", 0.5},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"a", std::nullopt},
        {"1: 30", std::nullopt},
        {"1:60", std::nullopt},
        {"-1", std::nullopt},
        {"1:-5", std::nullopt},
        {"1::2", std::nullopt},
        {":30", std::nullopt},
        {"30:", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5,5", std::nullopt},
        {"+-5", std::nullopt},
        {"١٢", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimecodeFormatter::seconds(QString::fromUtf8(c.text)), c.seconds) << c.text;
}

TEST(TimecodeFormatter, MakesFileNameComponents) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The fraction is dropped without rounding, so 59.9996 stays at 59 here although the displayed
    // timecode reads one minute. Hyphens take the place of colons.
    const Case cases[] = {
        {3725.9, "01-02-05"},  {-3, "00-00-00"},  {59.9996, "00-00-59"}, {0, "00-00-00"},
        {360000, "100-00-00"}, {nan, "00-00-00"}, {inf, "00-00-00"},     {-inf, "00-00-00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimecodeFormatter::filenameComponent(c.seconds), QString(c.text)) << c.seconds;
}

} // namespace
