/*
 * Checks how a subtitle layer list is cut into timed entries and how prepared layers are drawn
 * over a frame. The first test feeds list text straight to entries() and looks times up with
 * entryAt(), with no files involved. The second runs prepare() through a helper that waits for the
 * task's result, then judges it by what lands in a temporary folder and by the bright pixels
 * image() adds to a black picture. A null result means there is nothing to draw.
 */
#include "speed/render/VideoSpeedSubtitleFrames.h"

#include "support/AwaitTask.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

SubtitleCue cue(double start, double end, const QString& text) {
    SubtitleCue made;
    made.start = start;
    made.end = end;
    made.text = text;
    return made;
}

SubtitleTrack track(std::vector<SubtitleCue> cues, bool burnIn = true) {
    SubtitleTrack made;
    made.start = 0;
    made.end = 10;
    made.cues = std::move(cues);
    made.burnIn = burnIn;
    return made;
}

std::shared_ptr<const VideoSpeedSubtitleFrames> prepared(std::optional<SubtitleTrack> subtitles,
                                                         const QString& folder, double start = 0,
                                                         double end = 10) {
    return waitForTask(VideoSpeedSubtitleFrames::prepare(std::move(subtitles), start, end, 320, 240,
                                                         folder, CancellationToken::create()));
}

} // namespace

TEST(VideoSpeedSubtitleFrames, ALayerListTilesTheWindowFromItsStart) {
    // The list mixes in lines that must yield no entry: a duration before the first file, an
    // option, a duration that is not a number, and a last file with no duration after it. Three
    // pairs of file and duration remain.
    const QString list = QStringLiteral("ffconcat version 1.0\n"
                                        "duration 9\n"
                                        "file 'blank.png'\n"
                                        "duration 0.5\n"
                                        "file 'cue_0_0.png'\n"
                                        "option framerate 1000\n"
                                        "duration x\n"
                                        "duration 1.25\n"
                                        "file 'blank.png'\n"
                                        "duration 2\n"
                                        "file 'blank.png'\n");
    const auto entries = VideoSpeedSubtitleFrames::entries(list, 2, QStringLiteral("/w/s"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, QStringLiteral("/w/s/blank.png"));
    EXPECT_DOUBLE_EQ(entries[0].start, 2);
    EXPECT_DOUBLE_EQ(entries[1].start, 2.5);
    EXPECT_DOUBLE_EQ(entries[1].end, 3.75);
    EXPECT_EQ(entries[1].path, QStringLiteral("/w/s/cue_0_0.png"));
    EXPECT_DOUBLE_EQ(entries[2].end, 5.75);

    struct Row {
        double time;
        const VideoSpeedSubtitleFrames::Entry* expected;
    };
    // Entries are half-open: 2.5 ends the first and already belongs to the second, while 5.75, the
    // end of the last, finds nothing. Pointers are compared, so the lookup must return the element
    // inside the vector, not a copy.
    for (const Row row : {Row{1.99, nullptr}, Row{2, &entries[0]}, Row{2.49, &entries[0]},
                          Row{2.5, &entries[1]}, Row{3.75, &entries[2]}, Row{5.75, nullptr}})
        EXPECT_EQ(VideoSpeedSubtitleFrames::entryAt(entries, row.time), row.expected) << row.time;
}

TEST(VideoSpeedSubtitleFrames, OnlyBurnedTracksWithLinesInTheWindowAreDrawn) {
    QTemporaryDir folder;
    EXPECT_EQ(prepared(std::nullopt, folder.path()), nullptr);
    EXPECT_EQ(prepared(track({cue(1, 2, "Раз")}, false), folder.path()), nullptr);
    // The window [4, 6) holds no line.
    EXPECT_EQ(prepared(track({cue(1, 2, "Раз")}), folder.path(), 4, 6), nullptr);
    // None of the three refusals above may leave a file or a folder behind.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // The outer track has no cues of its own, so a result can only come from the tracks nested in
    // it.
    SubtitleTrack timeline = track({});
    SubtitleTrack first = track({cue(1, 2, "Раз")}, false);
    SubtitleTrack second = track({cue(2, 3, "Два")});
    timeline.timelineTracks = CowVector<SubtitleTrack>(std::vector{first, second});
    const auto frames = prepared(timeline, folder.path());
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"subtitles-1"});
    ASSERT_EQ(frames->layers().size(), 1u);

    // The line shows inside its time and nowhere else.
    QImage base(320, 240, QImage::Format_RGBA8888);
    base.fill(Qt::black);
    // Counts pixels with a gray level above 128. The base is black, so each one counted comes from
    // the drawn subtitle.
    const auto lit = [&](double time) {
        const QImage drawn = frames->image(base, time);
        int count = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                count += qGray(drawn.pixel(x, y)) > 128;
        return count;
    };
    EXPECT_EQ(lit(1.5), 0);
    EXPECT_GT(lit(2.5), 20);
    EXPECT_EQ(lit(3.2), 0);
}
