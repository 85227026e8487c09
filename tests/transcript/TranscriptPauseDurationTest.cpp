/*
 * Checks how a pause length is written as text and how typed text is read back as the seconds to
 * keep of a pause. Reading rounds to whole milliseconds and gives an empty optional when the text
 * is no usable number or would not shorten the pause.
 */
#include "transcript/TranscriptPauseDuration.h"

#include "TranscriptTrackFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

TEST(TranscriptPauseDuration, FormatsThreeDecimalsWithAComma) {
    EXPECT_EQ(TranscriptPauseDuration::format(0.25), QStringLiteral("0,250"));
    EXPECT_EQ(TranscriptPauseDuration::format(1.2345), QStringLiteral("1,234"));
    EXPECT_EQ(TranscriptPauseDuration::format(-0.5), QStringLiteral("0,000"));
    EXPECT_EQ(TranscriptPauseDuration::format(std::numeric_limits<double>::quiet_NaN()),
              QStringLiteral("0,000"));
}

TEST(TranscriptPauseDuration, ReadsWhatToKeepOfAPauseInWholeMilliseconds) {
    struct Case {
        const char* typed;
        double pause;
        std::optional<double> kept;
    };
    const std::optional<double> refused;
    // Rounding comes before the comparison with the pause: 0,7339 becomes 0.734, which equals the
    // pause and is refused, while 0,733 is shorter and is kept.
    for (const Case& c : {
             Case{"0", 0.734, 0.0},
             Case{"0,000", 0.734, 0.0},
             Case{" 0.0 ", 0.734, 0.0},
             Case{"-0", 0.734, 0.0},
             Case{"0,1234", 0.734, 0.123},
             Case{"0,0005", 0.734, 0.001},
             Case{"0,734", 0.734, refused},
             Case{"0,7345", 0.734, refused},
             Case{"0,7339", 0.734, refused},
             Case{"0,733", 0.734, 0.733},
             Case{"пол", 0.734, refused},
             Case{"-0,1", 0.734, refused},
             Case{"", 0.734, refused},
             Case{"0,1", 0, refused},
             Case{"inf", 5, refused},
         }) {
        SCOPED_TRACE(c.typed);
        const std::optional<double> kept =
            TranscriptPauseDuration::value(QString::fromUtf8(c.typed), c.pause);
        ASSERT_EQ(kept.has_value(), c.kept.has_value());
        if (kept) {
            EXPECT_DOUBLE_EQ(*kept, *c.kept);
            // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign bit is checked apart for
            // input such as -0.
            EXPECT_FALSE(std::signbit(*kept));
        }
    }
}

} // namespace
} // namespace morvane
