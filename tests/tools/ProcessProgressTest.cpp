/*
 * Checks how the raw output of a running program becomes progress between 0 and 0.99.
 * ProcessProgress::lineFraction judges one complete line; feed collects bytes as they are read,
 * cuts them at line feeds and returns the fractions of the lines completed by that call. The
 * remainder waits for the next call, so calls must follow the order of the output. ended turns
 * true once the closing line is complete.
 */
#include "tools/ProcessProgress.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;

namespace {

TEST(ProcessProgressTest, LineFractions) {
    struct Case {
        const char* line;
        bool textProgress;
        std::optional<double> fraction;
    };
    // With a duration of 10 s, 5000000 microseconds give 0.5. Results are held between 0 and 0.99:
    // 99 s would be 9.9 and -20 would be negative. The percent form is read only with
    // textProgress, and needs a space before "=" and none before "%".
    const Case cases[] = {
        {"out_time_us=5000000", false, 0.5},
        {"out_time_us=N/A", false, std::nullopt}, // before the first frame
        {"out_time_us=", false, std::nullopt},
        {"out_time_us= 5000000", false, std::nullopt},
        {"out_time_us=-20", false, 0.0},
        {"out_time_us=99000000", false, 0.99},
        {"out_time_us=nan", false, 0.0},
        {"out_time_us=2.5e6", false, 0.25},
        {"out_time_us=5000000", true, 0.5}, // still understood on standard error
        {"out_time=00:00:05.000000", false, std::nullopt},
        {" out_time_us=5000000", false, std::nullopt},
        {"progress=continue", false, std::nullopt},
        {"шаг 3: progress = 45% готово", true, 0.45},
        {"progress =45%", true, 0.45},
        {"progress =\t 7%", true, 0.07},
        {"progress = 100%", true, 0.99},
        {"progress= 45%", true, std::nullopt},
        {"progress = 45 %", true, std::nullopt},
        {"progress = 45%", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto fraction =
            ProcessProgress::lineFraction(QString::fromUtf8(c.line), 10.0, c.textProgress);
        // Stops at a mismatch, so that below both values are present or neither is.
        ASSERT_EQ(fraction.has_value(), c.fraction.has_value()) << c.line;
        if (fraction) {
            EXPECT_DOUBLE_EQ(*fraction, *c.fraction) << c.line;
        }
    }
}

// The pieces "25", "00" and "000" join to 2500000, which is 0.25; the tail "out_" likewise waits
// for its other half.
TEST(ProcessProgressTest, LinesAreReportedOnceWhenTheirLineFeedArrives) {
    ProcessProgress progress(10.0, false);
    EXPECT_TRUE(progress.feed("frame=12\nout_time_us=25").empty());
    EXPECT_TRUE(progress.feed("00").empty());
    EXPECT_EQ(progress.feed("000\nout_time_us=N/A\nout_time_us=5000000\nout_"),
              (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(progress.feed("time_us=7500000\n"), std::vector<double>{0.75});
    EXPECT_TRUE(progress.feed("").empty());
}

TEST(ProcessProgressTest, ACharacterSplitBetweenReadsKeepsItsLine) {
    ProcessProgress progress(10.0, true);
    const QByteArray line = QStringLiteral("Этап: progress = 30%\n").toUtf8();
    // Cut inside the two bytes of "Э".
    EXPECT_TRUE(progress.feed(line.first(1)).empty());
    // The bytes must be joined before they are decoded; each half of the letter alone is invalid
    // UTF-8.
    EXPECT_EQ(progress.feed(line.sliced(1)), std::vector<double>{0.3});
}

TEST(ProcessProgressTest, ALineThatIsNotUtf8IsSkippedAndTheNextOneCounts) {
    ProcessProgress progress(10.0, false);
    EXPECT_EQ(progress.feed(QByteArray("out_time_us=1000000\xff\nout_time_us=2000000\n")),
              std::vector<double>{0.2});
}

TEST(ProcessProgressTest, TheClosingLineIsTheEndOnceItsLineFeedArrives) {
    ProcessProgress progress(10.0, false);
    progress.feed("progress=continue\nprogress=en");
    EXPECT_FALSE(progress.ended());
    progress.feed("d");
    EXPECT_FALSE(progress.ended());
    // Lines after the closing one are still reported.
    EXPECT_EQ(progress.feed("\nout_time_us=5000000\n"), std::vector<double>{0.5});
    EXPECT_TRUE(progress.ended());

    ProcessProgress other(10.0, false);
    // The closing line must match exactly: a longer word or a space on either side does not count.
    other.feed("progress=ended\n progress=end\nprogress=end \n");
    EXPECT_FALSE(other.ended());
}

} // namespace
