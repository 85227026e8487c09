// The text masks of the mask analysis, with the real text finder, on a screen recording that
// the test draws, so that it knows every glyph and word of it.
#include "support/MaskEvaluation.h"
#include "support/MediaFixtures.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <gtest/gtest.h>

using namespace morvane;

// The pointer passes over every line, box and button of the form, and halfway through a password
// is typed and the hint under the greeting goes: each frame's mask covers its words (not the
// boxes, buttons, check box or pointer), the same way while the words stay.
TEST(ScreencastTextMask, MasksTheWordsOfALoginFormInEveryFrameWhileThePointerMoves) {
    const evaluation::Screencast cast = evaluation::loginScreencast(test::MediaFixtures::folder());
    const VideoBlurRegion region =
        VideoBlurMaskAnalysisService().analyze(evaluation::formRequest(cast), {}, {});
    ASSERT_TRUE(region.maskSamples);
    const auto& samples = region.maskSamples->vector();
    ASSERT_EQ(samples.size(), 61u);
    double leastCoverage = 1;
    double mostOutside = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const VideoBlurMaskSample& sample = samples[i];
        SCOPED_TRACE(sample.time);
        ASSERT_TRUE(sample.png);
        EXPECT_FALSE(sample.needsReview);
        const QRectF box =
            region.pixelRect(cast.size.width(), cast.size.height(), sample.time, false, true);
        const evaluation::TextMaskScore score =
            evaluation::textScore(evaluation::placedMask(*sample.png, box, cast.size),
                                  cast.screenAt(sample.time), cast.form);
        EXPECT_GE(score.glyphCoverage, 0.9);
        EXPECT_LE(score.outsideWords, 0.05);
        // The pointer moves on every frame: while the words stay, so does their mask.
        if (i > 0 && (sample.time < cast.changeTime) == (samples[i - 1].time < cast.changeTime)) {
            EXPECT_EQ(sample.png, samples[i - 1].png);
        }
        leastCoverage = std::min(leastCoverage, score.glyphCoverage);
        mostOutside = std::max(mostOutside, score.outsideWords);
    }
    RecordProperty("LeastGlyphCoverage", std::to_string(leastCoverage));
    RecordProperty("MostMaskedOutsideWords", std::to_string(mostOutside));
}
