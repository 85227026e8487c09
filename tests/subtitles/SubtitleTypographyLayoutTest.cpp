/*
 * Checks how a cue's typography blocks become placed overlays, how those overlays look at a given
 * moment, and how a track is cut into stretches of still pictures for burning in. The helpers
 * build cues, blocks, tracks and a subject mask with few settings, and a fixed measuring function
 * replaces the fonts, so expected positions can be worked out by hand. Splitting a block into
 * words is tested on the typography value alone. Times in a block count from the start of its
 * line, whereas overlays, frames and stretch ranges use the track's clock.
 */
#include "subtitles/SubtitleBurnInLayer.h"
#include "subtitles/SubtitleRenderer.h"
#include "subtitles/SubtitleTrackEdits.h"

#include "SubtitleCueFixture.h"
#include "core/MorvaneError.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace morvane;
using test::subtitleCue;

// The block layout measured with fixed block sizes: the arithmetic of rows, gaps, placement,
// intervals, the frame of a moment and the subject check. The text renderer's own measuring is
// exercised by the render tests.
namespace {

// Every block measures 700 × 100 pixels, or the size its text names ("w300" → 300 × 100).
QSize fixedSize(const VideoTextOverlay& block, int, int) {
    // The number after the w ends at the first space, so a block of several such words has the
    // width of its first one. The two sizes passed in are ignored.
    if (block.text.startsWith(u'w'))
        return {block.text.mid(1).section(u' ', 0, 0).toInt(), 100};
    return {700, 100};
}

// The range is half-open: block(0, 1) is the first word and block(2, 2) holds none.
SubtitleBlock block(std::int64_t lower, std::int64_t upper) {
    SubtitleBlock made = SubtitleBlock::made({lower, upper});
    return made;
}

SubtitleCue styled(double start, double end, const QString& text,
                   std::vector<SubtitleBlock> blocks) {
    SubtitleCue cue = subtitleCue(start, end, text);
    cue.typography = SubtitleTypography{CowVector<SubtitleBlock>(std::move(blocks)), std::nullopt};
    return cue;
}

// The region spans 0 to 100 s, longer than the lines tested, but has no analysed frames. That is
// enough to attach to an overlay and not enough to pass the mask check.
VideoForegroundMask subject() {
    VideoForegroundMask mask;
    mask.region.start = 0;
    mask.region.end = 100;
    mask.region.box = SubjectBox{0.25, 0.25, 0.5, 0.5};
    mask.region.mode = VideoBlurMode::object;
    mask.region.enabled = true;
    return mask;
}

// Carries just the times and the entry, which the frame tests need; text and placement stay at
// their defaults.
VideoTextOverlay shown(double start, double end, VideoTextEnterAnimation animation) {
    VideoTextOverlay overlay;
    overlay.start = start;
    overlay.end = end;
    overlay.enterAnimation = animation;
    return overlay;
}

// Lays out without a subject; a test that needs one calls the renderer directly.
std::vector<VideoTextOverlay> laid(const SubtitleCue& cue, const SubtitleStyle& style = {},
                                   int width = 1920, int height = 1080) {
    return SubtitleRenderer::typographyOverlays(cue, style, width, height, std::nullopt, fixedSize);
}

} // namespace

TEST(SubtitleTypographyLayout, NothingToLayOutGivesNoBlocks) {
    const SubtitleCue plain = subtitleCue(0, 2, QStringLiteral("раз два"));
    EXPECT_TRUE(laid(plain).empty());
    const SubtitleCue cue = styled(0, 2, QStringLiteral("раз два"), {block(0, 2)});
    EXPECT_TRUE(laid(cue, {}, 0, 1080).empty());
    EXPECT_TRUE(laid(cue, {}, 1920, 0).empty());
    // The same cue at a normal size does give a block, so the empty results above come from the
    // zero width and height.
    EXPECT_EQ(laid(cue).size(), 1u);
}

// 1920 × 1080, size 5, position 88: k = 1.5, F = 64 units, gap 24 px, widest row 1728 px.
TEST(SubtitleTypographyLayout, BlocksFillCentredRowsUpwardsFromThePosition) {
    // Widths: 700 + 24 + 700 = 1424 fits into 1728, while a third block would make 2148. The two
    // rows are 224 px high and end at 88% of 1080, that is 950.4, so the first begins at 726.4.
    // The first row's left edge is (1920 - 1424) / 2 = 248, which puts its centres at 598 and 1322
    // px.
    const SubtitleCue cue =
        styled(0, 3, QStringLiteral("раз два три"), {block(0, 1), block(1, 2), block(2, 3)});
    const std::vector<VideoTextOverlay> blocks = laid(cue);
    ASSERT_EQ(blocks.size(), 3u);
    // Two of 700 with a gap fit 1728; a third does not and opens a row without a leading gap.
    const double top = 950.4 - (100 + 24 + 100);
    const double left = (1920 - (700 + 24 + 700)) / 2.0;
    EXPECT_NEAR(blocks[0].centerX, (left + 350) / 1920, 1e-12);
    EXPECT_NEAR(blocks[1].centerX, (left + 724 + 350) / 1920, 1e-12);
    // The third block is alone in its row, so it is centred on the picture, not under either block
    // above.
    EXPECT_NEAR(blocks[2].centerX, 0.5, 1e-12);
    EXPECT_NEAR(blocks[0].centerY, (top + 50) / 1080, 1e-12);
    EXPECT_NEAR(blocks[1].centerY, (top + 50) / 1080, 1e-12);
    EXPECT_NEAR(blocks[2].centerY, (top + 124 + 50) / 1080, 1e-12);

    const VideoTextOverlay& first = blocks[0];
    // The overlay takes over the block's id, which is how later tests tell which blocks were laid
    // out.
    EXPECT_EQ(first.id, cue.typography->blocks[0].id);
    EXPECT_EQ(first.text, QStringLiteral("раз"));
    // This is the width allowed for the text, 1728 / 1920, not the 700 px measured.
    EXPECT_DOUBLE_EQ(first.width, 0.9);
    EXPECT_DOUBLE_EQ(first.style.fontSize, 64);
    EXPECT_TRUE(first.style.bold);
    EXPECT_EQ(first.style.textColor, VideoRGBA::white);
    EXPECT_DOUBLE_EQ(first.style.cornerRadius, 0.15 * 64);
    EXPECT_DOUBLE_EQ(first.style.paddingHorizontal, 0);
    // The default style springs its words: blocks without their own animation bounce.
    EXPECT_EQ(first.enterAnimation, VideoTextEnterAnimation::bounce);
    EXPECT_FALSE(first.foreground.has_value());
}

TEST(SubtitleTypographyLayout, OwnFieldsWinOverThePlacement) {
    // The first block sets its own value for everything that can be overridden and the second for
    // nothing, so one layout shows both the override and the fallback.
    SubtitleBlock own = block(0, 1);
    own.centerX = 0.2;
    own.centerY = 0.3;
    own.width = 0.4;
    own.fontSize = 120;
    own.color = VideoRGBA{0.5, 0.25, 1, 1};
    own.animation = VideoTextEnterAnimation::blurFade;
    own.behindObject = true;
    SubtitleCue cue = styled(0, 2, QStringLiteral("раз два"), {own, block(1, 2)});
    // The track's style is moved away from its defaults, so an ignored style would show up in the
    // second block.
    SubtitleStyle style;
    style.background = true;
    style.color = QStringLiteral("yellow");
    style.wordSpring = false;
    const std::vector<VideoTextOverlay> blocks =
        SubtitleRenderer::typographyOverlays(cue, style, 1920, 1080, subject(), fixedSize);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_DOUBLE_EQ(blocks[0].centerX, 0.2);
    EXPECT_DOUBLE_EQ(blocks[0].centerY, 0.3);
    EXPECT_DOUBLE_EQ(blocks[0].width, 0.4);
    EXPECT_DOUBLE_EQ(blocks[0].style.fontSize, 120);
    // Padding follows the block's own size: 0.18 × 120 = 21.6, not 0.18 of the track's size.
    EXPECT_DOUBLE_EQ(blocks[0].style.paddingVertical, 0.18 * 120);
    EXPECT_EQ(blocks[0].style.textColor, (VideoRGBA{0.5, 0.25, 1, 1}));
    EXPECT_EQ(blocks[0].enterAnimation, VideoTextEnterAnimation::blurFade);
    // The subject is given to the whole layout, but just the block marked as behind it receives
    // the mask.
    EXPECT_TRUE(blocks[0].foreground.has_value());
    EXPECT_TRUE(blocks[0].style.backgroundEnabled);
    EXPECT_DOUBLE_EQ(blocks[0].style.backgroundOpacity, 0.7);
    // The other block: the track's yellow, no animation without the word spring, in front.
    EXPECT_EQ(blocks[1].style.textColor, (VideoRGBA{1, 0.88, 0.18, 1}));
    EXPECT_EQ(blocks[1].enterAnimation, VideoTextEnterAnimation::none);
    EXPECT_FALSE(blocks[1].foreground.has_value());
}

TEST(SubtitleTypographyLayout, BlocksOutsideTheWordsOrWithoutTimeAreLeftOut) {
    // Five words; one block beyond them and one of no words are not laid out at all.
    SubtitleCue cue = styled(0, 5, QStringLiteral("w300 w300 w300 w300 w300"),
                             {block(0, 1), block(3, 9), block(2, 2), block(1, 2)});
    std::vector<VideoTextOverlay> blocks = laid(cue);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].id, cue.typography->blocks[0].id);
    EXPECT_EQ(blocks[1].id, cue.typography->blocks[3].id);
    // Placed side by side: 300 + 24 + 300 centred.
    EXPECT_NEAR(blocks[1].centerX, ((1920 - 624) / 2.0 + 324 + 150) / 1920, 1e-12);

    // A block shown for no time keeps its place in the row: the next one sits after it.
    std::vector<SubtitleBlock> list = cue.typography->blocks.vector();
    // Equal start and end leave the block no time on screen. It is measured and placed first and
    // left out afterwards.
    list[0].timing = SubtitleBlockTiming::custom;
    list[0].showFrom = 1;
    list[0].showUntil = 1;
    cue.typography->blocks = list;
    blocks = laid(cue);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].id, list[3].id);
    // Still 1122 px; had the hidden block been removed before the placement, this one would sit at
    // 960.
    EXPECT_NEAR(blocks[0].centerX, ((1920 - 624) / 2.0 + 324 + 150) / 1920, 1e-12);
}

TEST(SubtitleTypographyLayout, RowsTallerThanThePositionStartAtTheTop) {
    SubtitleStyle high;
    high.position = 15; // 162 px from the top, less than two rows of 100 and their gap
    const SubtitleCue cue =
        styled(0, 3, QStringLiteral("раз два три"), {block(0, 1), block(1, 2), block(2, 3)});
    const std::vector<VideoTextOverlay> blocks = laid(cue, high);
    ASSERT_EQ(blocks.size(), 3u);
    // Two rows and their gap need 224 px, so counting up from 162 would start at -62. The top is
    // held at 0 instead, giving centres at 50 and 100 + 24 + 50 = 174 px.
    EXPECT_NEAR(blocks[0].centerY, 50.0 / 1080, 1e-12);
    EXPECT_NEAR(blocks[2].centerY, 174.0 / 1080, 1e-12);
}

TEST(SubtitleTypographyFrameTest, TheLineFadesOverItsLastMomentsAndSettlesAfterEntries) {
    struct Fade {
        double start, end, at, opacity;
    };
    // A 2 s line fades over its last 0.14 s: at 1.93 half of that is left, hence 0.5. A 0.4 s line
    // fades over 0.1 s, so 0.3 is still fully opaque and 0.35 is halfway. A line of no length
    // stays at 1 and must not divide by zero.
    for (const Fade row : {Fade{0, 0.4, 0.35, 0.5}, Fade{0, 0.4, 0.3, 1}, Fade{0, 2, 1.93, 0.5},
                           Fade{0, 2, 1.86, 1}, Fade{0, 2, 2, 0}, Fade{1, 1, 1, 1}}) {
        const SubtitleCue cue = subtitleCue(row.start, row.end, QStringLiteral("а"));
        // With no overlays passed in, the opacity depends on the cue's times alone.
        EXPECT_NEAR(SubtitleRenderer::typographyFrame({}, cue, row.at).opacity, row.opacity, 1e-9)
            << row.end << " at " << row.at;
    }

    const SubtitleCue cue = subtitleCue(1, 3, QStringLiteral("раз два"));
    // The second block enters at 1.2 with a bounce of 0.35 s, so the picture is still from 1.55
    // on. A later moment such as 2.0 is answered with 1.55, which gives equal frames for equal
    // pictures; 1.3 lies within the entry and is kept.
    std::vector<VideoTextOverlay> overlays{shown(1.0, 3, VideoTextEnterAnimation::none),
                                           shown(1.2, 3, VideoTextEnterAnimation::bounce)};
    EXPECT_DOUBLE_EQ(SubtitleRenderer::typographyFrame(overlays, cue, 1.3).time, 1.3);
    EXPECT_DOUBLE_EQ(SubtitleRenderer::typographyFrame(overlays, cue, 2.0).time, 1.55);
    EXPECT_EQ(SubtitleRenderer::typographyFrame(overlays, cue, 2.0).overlays.size(), 2u);
    // At 1.1 the second block has not started, and at 0.5 neither has.
    EXPECT_EQ(SubtitleRenderer::typographyFrame(overlays, cue, 1.1).overlays.size(), 1u);
    EXPECT_TRUE(SubtitleRenderer::typographyFrame(overlays, cue, 0.5).overlays.empty());
    // A block in front of which the subject moves is drawn at the asked time.
    overlays[0].foreground = subject();
    EXPECT_DOUBLE_EQ(SubtitleRenderer::typographyFrame(overlays, cue, 2.0).time, 2.0);
}

TEST(SubtitleTypographyFrameTest, OnlyBlocksBehindTheSubjectNeedItsMask) {
    SubtitleCue cue = styled(0, 2, QStringLiteral("раз два"), {block(0, 1), block(1, 2)});
    // Neither block is behind anything yet, so the missing mask does not matter.
    EXPECT_NO_THROW(SubtitleRenderer::validateForeground(cue, 0, 2));
    // The list is copied, changed and assigned back, which keeps the ids and the other fields of
    // the blocks.
    std::vector<SubtitleBlock> list = cue.typography->blocks.vector();
    list[1].behindObject = true;
    cue.typography->blocks = list;
    cue.typography->foreground = subject();
    // A subject without analysed frames does not cover the line.
    try {
        // Caught by hand, because the error's case and its text for the user are checked, not just
        // its type.
        SubtitleRenderer::validateForeground(cue, 0, 2);
        ADD_FAILURE() << "a block behind a subject without its mask passed";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::foregroundMaskNotReady);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Маска переднего плана не рассчитана для этого диапазона или "
                                 "кадрирования. Выберите объект заново в настройках текста или "
                                 "медиа."));
    }
    // Outside the block's time nothing needs the mask.
    EXPECT_NO_THROW(SubtitleRenderer::validateForeground(cue, 2, 3));
}

TEST(SubtitleTypographySplit, ABlockBecomesOneBlockPerWordInItsPlace) {
    // Every optional field is set, so a field lost or wrongly carried over by the split is
    // noticed.
    SubtitleBlock three = block(0, 3);
    three.centerX = 0.3;
    three.centerY = 0.7;
    three.width = 0.5;
    three.fontSize = 80;
    three.color = VideoRGBA::black;
    three.animation = VideoTextEnterAnimation::scale;
    three.timing = SubtitleBlockTiming::custom;
    three.showFrom = 0.1;
    three.showUntil = 0.9;
    three.behindObject = true;
    const SubtitleBlock last = block(3, 4);
    SubtitleTypography typography{CowVector<SubtitleBlock>{three, last}, std::nullopt};
    // Edits the typography in place. Three words make three blocks, and the untouched neighbour
    // brings the list to four.
    SubtitleTrackEdits::splittingBlock(typography, three.id);
    ASSERT_EQ(typography.blocks.size(), 4u);
    // The first piece remains the old block, with its id, position and width, and merely has its
    // words cut down to the first. A reference to the id therefore stays valid.
    SubtitleBlock kept = three;
    kept.words = {0, 1};
    EXPECT_EQ(typography.blocks[0], kept);
    for (std::size_t i = 1; i < 3; ++i) {
        const SubtitleBlock& piece = typography.blocks[i];
        EXPECT_EQ(piece.words, (SubtitleBlock::WordRange{std::int64_t(i), std::int64_t(i) + 1}));
        EXPECT_NE(piece.id, three.id);
        // The later pieces give up position and width and return to the row layout; with the same
        // centre they would lie on top of the first. Look and timing are inherited.
        EXPECT_FALSE(piece.centerX || piece.centerY || piece.width);
        EXPECT_EQ(piece.fontSize, three.fontSize);
        EXPECT_EQ(piece.color, three.color);
        EXPECT_EQ(piece.animation, three.animation);
        EXPECT_EQ(piece.timing, three.timing);
        EXPECT_EQ(piece.showFrom, three.showFrom);
        EXPECT_EQ(piece.showUntil, three.showUntil);
        EXPECT_TRUE(piece.behindObject);
    }
    EXPECT_NE(typography.blocks[1].id, typography.blocks[2].id);
    EXPECT_EQ(typography.blocks[3], last);
    const SubtitleTypography before = typography;
    // An id that belongs to no block leaves the typography as it was.
    SubtitleTrackEdits::splittingBlock(typography, QUuid::createUuid());
    EXPECT_EQ(typography, before);
}

namespace {

// Without stamps the entries are sampled every 1/30 s; with them, the given frames decide where
// pictures change.
SubtitleBurnInLayer::TypographyLayout
layout(std::optional<std::vector<TrackingFrameStamp>> stamps = std::nullopt) {
    return {1920, 1080, fixedSize, std::move(stamps)};
}

// The word spring is off, so a block without its own animation appears at once and adds no entry
// pictures. The range of 0 to 10 s encloses the lines used here.
SubtitleTrack trackOf(std::vector<SubtitleCue> cues) {
    SubtitleTrack track;
    track.start = 0;
    track.end = 10;
    track.burnIn = true;
    track.style.wordSpring = false;
    track.cues = CowVector<SubtitleCue>(std::move(cues));
    return track;
}

// One word with its own times, counted from the line's start: in a line beginning at 1 s, 1.0 and
// 1.6 mean 2.0 and 2.6 on the track.
SubtitleBlock shownFor(std::int64_t word, double from, double until) {
    SubtitleBlock made = block(word, word + 1);
    made.timing = SubtitleBlockTiming::custom;
    made.showFrom = from;
    made.showUntil = until;
    return made;
}

} // namespace

TEST(SubtitleTypographyBurnIn, BlocksChangeThePictureOnlyWhereTheyCan) {
    // A line 1…3 s: "раз" shows 1.0…1.5, "два" 2.0…2.6 entering with a bounce; nothing between.
    SubtitleBlock second = shownFor(1, 1.0, 1.6);
    second.animation = VideoTextEnterAnimation::bounce;
    const SubtitleCue cue = styled(1, 3, QStringLiteral("раз два"), {shownFor(0, 0, 0.5), second});
    const std::vector<SubtitleBurnInLayer::Stretch> cut =
        SubtitleBurnInLayer::stretches(trackOf({cue}), 0, 4, layout());
    std::vector<double> starts;
    // A stretch knows its duration but not its start, so the starts are added up. A sum of 4 also
    // shows that the range is covered without gap or overlap in total length.
    double at = 0;
    for (const auto& stretch : cut) {
        starts.push_back(at);
        at += stretch.duration;
    }
    EXPECT_NEAR(at, 4.0, 1e-9);
    // blank, "раз", nothing, the entry of "два" every 1/30 s, settled, nothing, the fade, blank.
    const auto nameAt = [&](double time) {
        // Searched from the back for the last stretch already begun; the small tolerance absorbs
        // rounding in the summed starts.
        for (std::size_t i = cut.size(); i-- > 0;)
            if (starts[i] <= time + 1e-9)
                return cut[i].fileName;
        return QString();
    };
    EXPECT_EQ(nameAt(0.5), QStringLiteral("blank.png"));
    EXPECT_EQ(nameAt(1.2), QStringLiteral("cue_0_0.png"));
    EXPECT_EQ(nameAt(1.7), QStringLiteral("blank.png"));
    EXPECT_EQ(nameAt(3.5), QStringLiteral("blank.png"));
    // The gap between the two words, 1.5 to 2.0, must be one long blank and not a row of short
    // pictures.
    const auto blank = std::find_if(cut.begin(), cut.end(), [&](const auto& s) {
        return s.fileName == u"blank.png" && !s.typography && s.duration > 0.4;
    });
    EXPECT_NE(blank, cut.end());
    std::size_t entry = 0;
    for (std::size_t i = 0; i < cut.size(); ++i)
        if (starts[i] >= 2.0 - 1e-9 && starts[i] < 2.35 - 1e-9)
            ++entry;
    // The entry lasts until 2.0 + 0.35 = 2.35. The tenth step, at 2.333, still falls inside it and
    // the eleventh, at 2.367, does not; with the one at 2.0 that makes 11.
    EXPECT_EQ(entry, 11u); // 2.0, 2.0 + 1/30, …, 2.0 + 10/30
    // Once settled the blocks stand still until the line's last 0.14 s fade.
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(),
                            [](double s) { return std::abs(s - 2.35) < 1e-9; }));
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(),
                            [](double s) { return std::abs(s - 2.6) < 1e-9; }));
    // The fade begins at 3 - 0.14 = 2.86. From 2.6 to there no block is shown, so nothing may be
    // cut.
    EXPECT_FALSE(std::any_of(starts.begin(), starts.end(),
                             [](double s) { return s > 2.6 + 1e-9 && s < 2.86 - 1e-9; }));
    // Blank pictures carry nothing to draw, and each named picture must bring its typography.
    for (const auto& stretch : cut)
        EXPECT_EQ(stretch.typography.has_value(), stretch.fileName != u"blank.png");
}

TEST(SubtitleTypographyBurnIn, FrameStampsSwitchMidwayAndCloseStampsShareAPicture) {
    const SubtitleCue cue = styled(1, 2, QStringLiteral("раз"), {block(0, 1)});
    // Frames of a range starting at 0.5 s, every 0.25 s; the first switching point lies before
    // the line and is moved to its start; two frames 1e-7 s apart share one picture.
    std::vector<TrackingFrameStamp> stamps;
    // The third value is where a frame's picture takes over, counted from the range's start: half
    // a step before the frame, and not below 0. The frame at 1.25 gives 0.625, which is 1.125 on
    // the track.
    for (const double t : {0.5, 0.75, 1.0, 1.25, 1.5, 1.5000001, 1.75})
        stamps.push_back({t, t - 0.5, std::max(t - 0.5 - 0.125, 0.0)});
    // Sets the two switching points 5e-7 s apart: different numbers, yet too close for a stretch
    // of their own.
    stamps[5].commandTime = stamps[4].commandTime + 5e-7;
    const std::vector<SubtitleBurnInLayer::Stretch> cut =
        SubtitleBurnInLayer::stretches(trackOf({cue}), 0.5, 2.5, layout(stamps));
    std::vector<double> starts;
    // Starts are counted from the range's own beginning, 0.5, to be comparable with track times.
    double at = 0.5;
    for (const auto& stretch : cut) {
        starts.push_back(at);
        at += stretch.duration;
    }
    EXPECT_NEAR(at, 2.5, 1e-9);
    // blank 0.5…1, then pictures from 1 (the 1.0 frame's point 0.875 is before the line),
    // 1.125, 1.375 (1.5 and 1.5000001 together, drawn at the later) and 1.625, blank after 2.
    ASSERT_EQ(cut.size(), 6u);
    // The frames at 0.5 and 0.75 switch before the line and add no picture. The line's end at 2.0
    // closes the last one, though no frame lies there.
    const std::vector<double> expected{0.5, 1.0, 1.125, 1.375, 1.625, 2.0};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(starts[i], expected[i], 1e-9) << i;
    ASSERT_TRUE(cut[3].typography);
    // Without an entry the block is settled from its own start, so the time to draw is 1.0 and not
    // the frame's 1.5.
    EXPECT_DOUBLE_EQ(cut[3].typography->time, 1.0); // settled: no animation
    EXPECT_EQ(cut[0].fileName, QStringLiteral("blank.png"));
    EXPECT_EQ(cut[5].fileName, QStringLiteral("blank.png"));
}

TEST(SubtitleTypographyBurnIn, ABlockBehindAnUncoveredSubjectStopsTheLayer) {
    SubtitleBlock behind = block(0, 1);
    behind.behindObject = true;
    SubtitleCue cue = styled(1, 2, QStringLiteral("раз"), {behind});
    cue.typography->foreground = subject();
    // The mask is checked while the stretches are made, so a layer that cannot be drawn correctly
    // fails before any picture exists.
    EXPECT_THROW(SubtitleBurnInLayer::stretches(trackOf({cue}), 0, 3, layout()), MorvaneError);
    // Outside the range the line is no obstacle.
    EXPECT_NO_THROW(SubtitleBurnInLayer::stretches(trackOf({cue}), 2, 3, layout()));
}
