/*
 * Checks how a subtitle track turns into transparent pictures and a timed ffconcat list that can
 * be laid over video. SubtitleBurnInLayer::stretches() cuts a time range into spans, each with a
 * file name, a duration and the content to draw; overlay() writes the pictures and the list and
 * reports the region they cover. Some tests examine the spans alone, others run the task to its
 * end and read back what it put in the folder. The last test joins both: it redraws each span as a
 * whole frame and compares that with the saved picture. The fixture's folder and cancellation
 * token are shared by the calls within one test, so the order of those calls matters.
 */
#include "subtitles/SubtitleBurnInLayer.h"

#include "SubtitleCueFixture.h"
#include "core/FragmentExportError.h"
#include "platform/CancelledError.h"
#include "subtitles/SubtitleRenderer.h"
#include "subtitles/SubtitleTypography.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>

using namespace morvane;
using test::subtitleCue;
using test::waitForTask;
using Stretch = SubtitleBurnInLayer::Stretch;

namespace {

// The track always runs from 0 to 10 s with burn-in on, so tests place their lines and ranges by
// plain seconds. A line's position in the vector becomes the first number in its picture's file
// name.
SubtitleTrack trackOf(std::vector<SubtitleCue> cues, SubtitleStyle style = {}) {
    SubtitleTrack track;
    track.start = 0;
    track.end = 10;
    track.burnIn = true;
    track.style = style;
    track.cues = CowVector<SubtitleCue>(std::move(cues));
    return track;
}

// The times at which the stretches of a range start, from its start.
std::vector<double> boundaries(const std::vector<Stretch>& stretches, double start) {
    // A running sum of durations: n stretches give n times, and the end of the last stretch is not
    // among them.
    std::vector<double> result;
    double at = start;
    for (const Stretch& stretch : stretches) {
        result.push_back(at);
        at += stretch.duration;
    }
    return result;
}

double total(const std::vector<Stretch>& stretches) {
    return std::accumulate(stretches.begin(), stretches.end(), 0.0,
                           [](double sum, const Stretch& s) { return sum + s.duration; });
}

// The times compared here are sums of durations and carry rounding errors, so equality is taken to
// within 1e-9 s.
bool contains(const std::vector<double>& times, double value) {
    return std::any_of(times.begin(), times.end(),
                       [&](double t) { return std::abs(t - value) < 1e-9; });
}

// GoogleTest builds a new fixture for each test, so a cancelled token or a written picture does
// not reach the next one.
class SubtitleBurnInLayerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so nothing is written to a folder
    // that could not be made.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString overlay(const SubtitleTrack& track, double start, double end,
                    std::optional<std::vector<TrackingFrameStamp>> frames = std::nullopt) {
        return layer(track, start, end, frames).list;
    }
    // Runs the task to its end and hands on its result or exception. The frame is fixed at 320 by
    // 180, which the region checks below rely on.
    SubtitleBurnInLayer::Layer
    layer(const SubtitleTrack& track, double start, double end,
          std::optional<std::vector<TrackingFrameStamp>> frames = std::nullopt) {
        return waitForTask(SubtitleBurnInLayer::overlay(track, start, end, 320, 180, folder.path(),
                                                        frames, token));
    }
    // Uses EXPECT because ASSERT needs a function that returns void. A file that can't be opened
    // therefore reads as empty text, and the caller's comparison fails as well.
    QString read(const QString& path) const {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    // Deleted with its contents when the fixture is destroyed, so pictures must be read while the
    // test is still running.
    QTemporaryDir folder;
    CancellationTokenPtr token = CancellationToken::create();
};

} // namespace

// A line at 1 to 2 s in the range 0 to 3 s gives blank, line, blank, one second each. A last blank
// entry without a duration closes the list. In cue_0_0 the first number is the line, the second
// the picture within that line.
TEST_F(SubtitleBurnInLayerTest, OneSentenceIsOnePictureBetweenBlanks) {
    const SubtitleTrack track = trackOf({subtitleCue(1, 2, QStringLiteral("Привет, мир"))});
    const SubtitleBurnInLayer::Layer written = layer(track, 0, 3);
    const QString list = written.list;
    EXPECT_EQ(list, QDir(folder.path()).filePath(QStringLiteral("subtitles.ffconcat")));
    EXPECT_EQ(read(list), QStringLiteral("ffconcat version 1.0\n"
                                         "file 'blank.png'\n"
                                         "option framerate 1000\n"
                                         "duration 1.000000\n"
                                         "file 'cue_0_0.png'\n"
                                         "option framerate 1000\n"
                                         "duration 1.000000\n"
                                         "file 'blank.png'\n"
                                         "option framerate 1000\n"
                                         "duration 1.000000\n"
                                         "file 'blank.png'\n"
                                         "option framerate 1000\n"));
    const QImage blank(folder.filePath(QStringLiteral("blank.png")));
    const QImage line(folder.filePath(QStringLiteral("cue_0_0.png")));
    // Both hold the band the line lies in, at even pixels, across the picture's lower part.
    const QRect region = written.region;
    // With the next check ruling out negative corners, no remainder can cancel another, so the sum
    // is 0 only when all four numbers are even.
    EXPECT_EQ(region.x() % 2 + region.y() % 2 + region.width() % 2 + region.height() % 2, 0);
    EXPECT_TRUE(QRect(0, 0, 320, 180).contains(region));
    // 90 is half the frame height: the region starts in the lower half and is a strip, not the
    // whole picture.
    EXPECT_GT(region.top(), 90);
    EXPECT_LT(region.height(), 90);
    EXPECT_EQ(blank.size(), region.size());
    EXPECT_EQ(line.size(), region.size());
    EXPECT_EQ(blank.pixelColor(region.width() / 2, region.height() / 2).alpha(), 0);
    // Pictures are deflated: a transparent one is a small fraction of its 230 400 raw bytes.
    EXPECT_LT(QFileInfo(folder.filePath(QStringLiteral("blank.png"))).size(), 20000);
    // Guards against a line picture that has the right size but nothing drawn on it.
    EXPECT_NE(line, blank);
}

// Covers a range of zero length, 3 to 3, and a reversed one, 2 to 1. Both must still give a usable
// list: the header and the closing blank entry. These calls pass a list of frame stamps, though an
// empty one, and expect a frame rate of 1000000 where the test above, without stamps, expects
// 1000.
TEST_F(SubtitleBurnInLayerTest, EmptyRangesStillWriteTheBlankAndTheClosingEntry) {
    const QString closing = QStringLiteral("ffconcat version 1.0\n"
                                           "file 'blank.png'\n"
                                           "option framerate 1000000\n");
    EXPECT_EQ(read(overlay(trackOf({}), 3, 3, std::vector<TrackingFrameStamp>{})), closing);
    // The list names this picture even when nothing is shown, so it has to exist on disk.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("blank.png"))));
    EXPECT_EQ(read(overlay(trackOf({subtitleCue(1, 2, QStringLiteral("а"))}), 2, 1,
                           std::vector<TrackingFrameStamp>{})),
              closing);
    // A range that has length but no lines is a single blank stretch over all of it, with no
    // content to draw.
    const std::vector<Stretch> none = SubtitleBurnInLayer::stretches(trackOf({}), 0, 3);
    EXPECT_EQ(none, (std::vector<Stretch>{{QStringLiteral("blank.png"), 3, std::nullopt}}));
}

TEST_F(SubtitleBurnInLayerTest, PicturesChangeOnlyWhereTheLineCan) {
    const std::vector<SubtitleWord> spoken{{1.0, 1.4, QStringLiteral("раз")},
                                           {1.4, 1.7, QStringLiteral("два")},
                                           {1.7, 2.0, QStringLiteral("три")}};
    // The line fills the range 1 to 2 s exactly, so no blank stretches mix with the counted ones.
    const SubtitleCue line = subtitleCue(1, 2, QStringLiteral("раз два три"), spoken);

    SubtitleStyle highlight;
    highlight.highlightWords = true;
    const std::vector<Stretch> lit =
        SubtitleBurnInLayer::stretches(trackOf({line}, highlight), 1, 2);
    ASSERT_EQ(lit.size(), 3U);
    // Each picture lasts from one word's start to the next: 1.0, 1.4, 1.7, then the line's end at
    // 2.0.
    const double lengths[] = {0.4, 0.3, 0.3};
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(lit[j].fileName, QStringLiteral("cue_0_%1.png").arg(j));
        EXPECT_NEAR(lit[j].duration, lengths[j], 1e-9);
        // Fatal, because the next line dereferences both optionals.
        ASSERT_TRUE(lit[j].content && lit[j].content->highlightedRange);
        // Each word has three letters and a space after it, so the words start at 0, 4 and 8.
        EXPECT_EQ(lit[j].content->highlightedRange->location, qsizetype(j * 4));
    }

    // Word mode with the entry spring only: a 0.09 s word gets the samples 1/30 and 2/30 s
    // after its start, none of the later ones.
    SubtitleStyle entering;
    entering.displayMode = SubtitleDisplayMode::word;
    // With no minimum display time the word keeps its own 0.09 s span.
    entering.wordMinimumDuration = 0;
    const SubtitleCue quick = subtitleCue(
        4, 4.09, QStringLiteral("да"), std::vector<SubtitleWord>{{4, 4.09, QStringLiteral("да")}});
    const std::vector<double> quickTimes =
        boundaries(SubtitleBurnInLayer::stretches(trackOf({quick}, entering), 4, 4.09), 4);
    // The starts are 4, 4 + 1/30 and 4 + 2/30. The next sample, 0.1 s after the start, would lie
    // past the word's end at 0.09 s.
    EXPECT_EQ(quickTimes.size(), 3U);
    EXPECT_TRUE(contains(quickTimes, 4 + 1.0 / 30));
    EXPECT_TRUE(contains(quickTimes, 4 + 2.0 / 30));

    // Both springs, a 0.3 s word: the samples cover u = 0.15 from each end.
    SubtitleStyle both = entering;
    // With both springs on, a 0.3 s word leaves each one half of it, 0.15 s, instead of the full
    // 0.25 s.
    both.wordExitSpring = true;
    const SubtitleCue word = subtitleCue(5, 5.3, QStringLiteral("да"),
                                         std::vector<SubtitleWord>{{5, 5.3, QStringLiteral("да")}});
    const std::vector<double> springTimes =
        boundaries(SubtitleBurnInLayer::stretches(trackOf({word}, both), 5, 5.3), 5);
    // Samples shrink with the spring: the first comes at 2/15 of 0.15 s, which is 5.02, and its
    // mirror before the end is 5.28. The springs meet at 5.15. An unshortened 0.25 s spring would
    // put a sample at 5.0333, which must not appear.
    EXPECT_TRUE(contains(springTimes, 5 + 0.15 * 2 / 15));
    EXPECT_TRUE(contains(springTimes, 5.3 - 0.15 * 2 / 15));
    EXPECT_TRUE(contains(springTimes, 5 + 0.15));
    EXPECT_FALSE(contains(springTimes, 5 + 0.25 * 2 / 15));
}

TEST_F(SubtitleBurnInLayerTest, ALineCutByTheRangeKeepsItsIndexAndTheDurationsAddUp) {
    const SubtitleTrack track = trackOf({subtitleCue(0.5, 1.5, QStringLiteral("первая")),
                                         subtitleCue(2, 3.5, QStringLiteral("вторая")),
                                         subtitleCue(4, 5, QStringLiteral("третья"))});
    const std::vector<Stretch> cut = SubtitleBurnInLayer::stretches(track, 2.5, 4.5);
    ASSERT_EQ(cut.size(), 3U);
    EXPECT_EQ(cut[0].fileName, QStringLiteral("cue_1_0.png"));
    EXPECT_DOUBLE_EQ(cut[0].duration, 1.0);
    EXPECT_EQ(cut[1].fileName, QStringLiteral("blank.png"));
    EXPECT_EQ(cut[2].fileName, QStringLiteral("cue_2_0.png"));
    EXPECT_NEAR(total(cut), 2.0, 1e-12);

    // These lines have no word list, so the word times come from the estimate. The many short
    // animation stretches must still fill the range exactly, or the pictures would drift against
    // the video.
    SubtitleStyle words;
    words.displayMode = SubtitleDisplayMode::word;
    words.wordExitSpring = true;
    const SubtitleTrack spoken =
        trackOf({subtitleCue(0.3, 2.2, QStringLiteral("раз два три четыре")),
                 subtitleCue(2.2, 4.9, QStringLiteral("пять шесть"))},
                words);
    EXPECT_NEAR(total(SubtitleBurnInLayer::stretches(spoken, 0, 6)), 6.0, 1e-9);
}

// A line with its own typography can't be burned in by this layer, and even a default-made one
// counts. The error's case is checked, not just that something was thrown.
TEST_F(SubtitleBurnInLayerTest, StyledBlocksAreRefusedAndCancellationStops) {
    SubtitleCue styled = subtitleCue(1, 2, QStringLiteral("раз два"));
    styled.typography = SubtitleTypography{};
    try {
        overlay(trackOf({styled}), 0, 3);
        ADD_FAILURE() << "a styled line was drawn";
    } catch (const FragmentExportError& error) {
        EXPECT_EQ(error.errorCase(), FragmentExportError::Case::burnedInSubtitles);
    }
    // Outside the range it is no obstacle.
    EXPECT_NO_THROW(overlay(trackOf({styled}), 2, 3));

    // Must come last: the token stays cancelled, and every further call through the fixture would
    // be given it.
    token->cancel();
    EXPECT_THROW(overlay(trackOf({subtitleCue(1, 2, QStringLiteral("а"))}), 0, 3), CancelledError);
    // The folder is the one used by the calls above, so this also proves that the refused call
    // left no picture of its line behind.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("cue_0_0.png"))));
}

// Laid over the frame at the region's corner, every picture gives what the whole-frame picture of
// its stretch would: the same pixels inside the region and nothing outside it, through the
// spring's overshoot and fade, a highlighted word and a plate. Stretches that would draw the
// same picture share one file.
TEST_F(SubtitleBurnInLayerTest, RegionPicturesAreTheWholeFramesPicturesCutOut) {
    SubtitleStyle springy;
    springy.displayMode = SubtitleDisplayMode::word;
    springy.wordSpring = true;
    springy.wordExitSpring = true;
    springy.highlightWords = true;
    SubtitleStyle plated;
    plated.background = true;
    plated.highlightWords = true;
    // Puts the plate near the top, so the region has to follow the style and can't just be the
    // lower strip.
    plated.position = 15;
    // One list serves both lines: the first takes two words, the second the last one. The repeated
    // word is long enough to come to rest, and that makes a shared picture possible.
    const std::vector<SubtitleWord> words{{1.0, 2.0, QStringLiteral("Длинное")},
                                          {2.0, 2.2, QStringLiteral("слово")},
                                          {2.5, 3.5, QStringLiteral("Длинное")}};
    for (const SubtitleStyle& style : {springy, plated}) {
        // Each style gets its own folder, so the PNG count at the end covers one run. That is why
        // overlay() is called directly here and not through the fixture.
        QTemporaryDir into;
        ASSERT_TRUE(into.isValid());
        const SubtitleTrack track =
            trackOf({subtitleCue(1, 2.2, QStringLiteral("Длинное слово"),
                                 std::vector<SubtitleWord>(words.begin(), words.begin() + 2)),
                     subtitleCue(2.5, 3.5, QStringLiteral("Длинное"),
                                 std::vector<SubtitleWord>(words.begin() + 2, words.end()))},
                    style);
        const SubtitleBurnInLayer::Layer written = waitForTask(
            SubtitleBurnInLayer::overlay(track, 0, 4, 320, 180, into.path(), std::nullopt, token));
        const QRect region = written.region;
        const QStringList listed = read(written.list).split(u'\n');
        // Uses the same track and range as the call above, so stretch k matches entry k of the
        // list.
        const std::vector<Stretch> cut = SubtitleBurnInLayer::stretches(track, 0, 4);
        int shared = 0;
        QSet<QString> files{QStringLiteral("blank.png")};
        for (std::size_t k = 0; k < cut.size(); ++k) {
            const QString file = listed[int(1 + 3 * k)].section(u'\'', 1, 1);
            // stretches() gives each picture its own name; where the list names another file, that
            // picture was reused.
            shared += file != cut[k].fileName;
            files.insert(file);
            const QImage picture(QDir(into.path()).filePath(file));
            ASSERT_EQ(picture.size(), region.size()) << file.toStdString();
            // Stays fully transparent for a stretch without content, which is what the blank
            // picture must equal.
            QImage whole(320, 180, QImage::Format_RGBA8888);
            whole.fill(Qt::transparent);
            if (const auto& content = cut[k].content)
                whole = SubtitleRenderer::bitmap(
                            content->text, style, 320, 180, content->highlightedRange,
                            content->animationElapsed, content->animationRemaining)
                            .convertToFormat(QImage::Format_RGBA8888);
            EXPECT_EQ(picture.convertToFormat(QImage::Format_RGBA8888), whole.copy(region))
                << file.toStdString();
            // Counts stray pixels, so that a failure gives one message and not one for each pixel.
            int outside = 0;
            for (int y = 0; y < 180; ++y)
                for (int x = 0; x < 320; ++x)
                    outside += !region.contains(x, y) && qAlpha(whole.pixel(x, y)) > 0;
            EXPECT_EQ(outside, 0) << file.toStdString();
        }
        // In word mode the second "Длинное" at rest repeats the first one's picture.
        if (style.displayMode == SubtitleDisplayMode::word) {
            EXPECT_GT(shared, 0);
        }
        // As many PNGs as distinct names: a repeated picture must not be left on disk under its
        // own unused name.
        EXPECT_EQ(QDir(into.path()).entryList({QStringLiteral("*.png")}).size(), files.size());
    }
}
