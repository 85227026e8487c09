#include "editor/assembly/StandardExportStages.h"
#include "support/TimelineMediaSupport.h"
#include "timeline/TimelineFixtures.h"

#include "core/MorvaneError.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaTime.h"
#include "platform/av/PlayerItem.h"
#include "render/BaseTimelineMediaService.h"
#include "render/BaseTimelineService.h"
#include "support/AwaitTask.h"
#include "support/DocRecordings.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/FfmpegReference.h"
#include "support/LoggedFFmpeg.h"
#include "support/LoudnessMeter.h"
#include "support/MediaFixtures.h"
#include "tools/FFprobeService.h"
#include "tools/ToolLocator.h"
#include "tools/TruncatedSourceError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace morvane {
namespace {

using test::waitForTask;

BaseTimelineService::ExportSource standardSource() {
    BaseTimelineService::ExportSource source;
    source.stages = standardExportStages();
    source.tools = ToolLocator::locateMediaTools();
    source.inputPath = test::MediaFixtures::standard();
    source.videoStreamIndex = 0;
    source.sourceWidth = 320;
    source.sourceHeight = 240;
    return source;
}

BaseTimelineSource picture() {
    return {test::squarePicture(), BaseTimelineSource::maximumDuration, true};
}

// The source's 0–1 s, the middle second removed, a picture for 0.5 s, black for 0.5 s, then
// the source's 2–3 s: cuts at 1, 1.5 and 2 s of a 3 s track.
BaseTimeline editedTrack() {
    return test::timeline(3, {test::sourceSpan(1, 0, 1), test::mediaSpan(2, 0, 0.5, picture()),
                              test::blackSpan(3, 0.5), test::sourceSpan(4, 2, 3)});
}

ClipSegment wholeTrack() {
    ClipSegment clip;
    clip.name = QStringLiteral("Монтаж");
    clip.start = 0;
    clip.end = 3;
    return clip;
}

// The picture as the intermediates show it: fitted into the 320×240 canvas, centred, black
// around it.
QImage pictureOnCanvas() {
    QImage canvas(320, 240, QImage::Format_RGB888);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.drawImage(40, 0, QImage(test::squarePicture()));
    return canvas;
}

QImage black() {
    QImage canvas(320, 240, QImage::Format_RGB888);
    canvas.fill(Qt::black);
    return canvas;
}

struct CacheEntry {
    qint64 size;
    QDateTime modified;
    bool operator==(const CacheEntry&) const = default;
};

std::map<QString, CacheEntry> cacheEntries() {
    std::map<QString, CacheEntry> entries;
    const QDir folder(BaseTimelineMediaService::cacheDirectory());
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden))
        entries[file.fileName()] = {file.size(), file.lastModified()};
    return entries;
}

bool hasWorkFolder(const QStringList& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const QString& name) {
        return name.startsWith(QStringLiteral("Morvane-base-export-"));
    });
}

TEST(BaseTimelineExportTest, EditedTrackBecomesOneFileWithTheRightFramesAtEveryCut) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir outputs;
    const QString output = outputs.filePath(QStringLiteral("Монтаж.mp4"));
    std::vector<double> progress;
    waitForTask(BaseTimelineService::exportClip(
        standardSource(), output, editedTrack(), wholeTrack(), {}, {},
        [&](double value) { progress.push_back(value); }, CancellationToken::create()));

    EXPECT_NEAR(test::formatDuration(test::probe(output)), 3.0, 0.05);
    const QString source = test::MediaFixtures::standard();
    const QImage pictureFrame = pictureOnCanvas();
    struct Cut {
        double before, after;
        QImage expectedBefore, expectedAfter;
    };
    const std::vector<Cut> cuts{
        {0.95, 1.02, test::engineFrame(source, 0.95), pictureFrame},
        {1.45, 1.52, pictureFrame, black()},
        {1.95, 2.02, black(), test::engineFrame(source, 2.02)},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.before);
        const QImage before = test::engineFrame(output, cut.before);
        const QImage after = test::engineFrame(output, cut.after);
        // Two lossy encodings (and 4:2:0 colour) stay well below the difference of the frames on
        // either side of a cut.
        EXPECT_LT(test::meanDifference(before, cut.expectedBefore), 10);
        EXPECT_LT(test::meanDifference(after, cut.expectedAfter), 10);
        EXPECT_GT(test::meanDifference(after, cut.expectedBefore), 20);
    }
    EXPECT_LT(
        test::meanDifference(test::engineFrame(output, 2.95), test::engineFrame(source, 2.95)), 10);

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_FALSE(hasWorkFolder(temporary.entries()));
    EXPECT_EQ(QDir(outputs.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Монтаж.mp4")});

    // Every non-black piece (the source's own ones too) went through the cache; a second export
    // takes them from there without making any of them again.
    const auto cached = cacheEntries();
    EXPECT_EQ(cached.size(), 3u);
    const QString second = outputs.filePath(QStringLiteral("second.mkv"));
    waitForTask(BaseTimelineService::exportClip(standardSource(), second, editedTrack(),
                                                wholeTrack(), {}, {}, {},
                                                CancellationToken::create()));
    EXPECT_EQ(cacheEntries(), cached);
    EXPECT_NEAR(test::formatDuration(test::probe(second)), 3.0, 0.05);
}

// The presentation times of the video packets of a file, in order.
std::vector<double> videoFrameTimes(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    EXPECT_TRUE(ffprobe.waitForFinished(60000));
    std::vector<double> times;
    for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    std::sort(times.begin(), times.end());
    return times;
}

// A fragment over an edited track keeps the source's frame rate through every piece: the
// inserted picture and the black are made at it, not at the picture reader's own 25 fps.
TEST(BaseTimelineExportTest, PicturesAndBlackTakeTheFrameRateOfTheSourcesTrack) {
    test::PrivateTemporaryFolder temporary;
    struct Case {
        const char* name;
        QString source;
        double rate;
    };
    const Case cases[] = {
        {"30 fps", test::MediaFixtures::standard(), 30},
        {"24 fps",
         test::MediaFixtures::make(
             QStringLiteral("edited-24fps.mp4"),
             {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24:duration=3", "-f", "lavfi", "-i",
              "sine=frequency=1000:sample_rate=48000:duration=3", "-c:v", "libx264", "-g", "12",
              "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}),
         24},
    };
    QTemporaryDir outputs;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        BaseTimelineService::ExportSource source = standardSource();
        source.inputPath = each.source;
        source.frameRate = each.rate;
        const QString output = outputs.filePath(QString::fromUtf8(each.name) + ".mp4");
        waitForTask(BaseTimelineService::exportClip(source, output, editedTrack(), wholeTrack(), {},
                                                    {}, {}, CancellationToken::create()));
        const std::vector<double> times = videoFrameTimes(output);
        ASSERT_GT(times.size(), 60u);
        EXPECT_NEAR(double(times.size()), 3 * each.rate, 1);
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_NEAR(times[i] - times[i - 1], 1 / each.rate, 0.002) << "at " << times[i - 1];
    }
}

TEST(BaseTimelineExportTest, EditedTrackPlaysAsOneCompositionWithTheExportedPicture) {
    test::PrivateTemporaryFolder temporary;
    const av::Composition composition = waitForTask(BaseTimelineMediaService::prepare(
        test::MediaFixtures::standard(), editedTrack(), ToolLocator::locateMediaTools(),
        CancellationToken::create()));
    ASSERT_EQ(composition.tracks().size(), 2u);
    EXPECT_EQ(composition.tracks()[0].type, av::MediaType::video);
    EXPECT_EQ(composition.tracks()[1].type, av::MediaType::audio);
    // The audio track prefers the source's own track id (2 in its MP4).
    EXPECT_EQ(composition.tracks()[1].id, 2);
    EXPECT_NEAR(av::MediaTime::seconds(composition.duration()), 3.0, 0.001);

    QTemporaryDir outputs;
    const QString output = outputs.filePath(QStringLiteral("Монтаж.mp4"));
    waitForTask(BaseTimelineService::exportClip(standardSource(), output, editedTrack(),
                                                wholeTrack(), {}, {}, {},
                                                CancellationToken::create()));
    av::VideoComposition video;
    video.renderSize = QSize(320, 240);
    video.frameDuration = av::MediaTime::ticksPerSecond / 30;
    av::CompositionReader reader(composition, video, {});
    for (const double time : {0.5, 0.95, 1.02, 1.45, 1.52, 1.95, 2.02, 2.9}) {
        SCOPED_TRACE(time);
        EXPECT_LT(test::meanDifference(reader.frameAt(av::MediaTime::ticks(time)),
                                       test::engineFrame(output, time)),
                  10);
    }
    // The source's 1 kHz tone (amplitude 1/8: mean square 0.0078) sounds in its pieces; the picture
    // and the black are silent.
    const auto loudness = [&](double time) {
        const std::vector<float> samples = reader.readAudio(std::int64_t(time * 48000), 4800);
        double sum = 0;
        for (const float sample : samples)
            sum += double(sample) * sample;
        return sum / double(samples.size());
    };
    EXPECT_GT(loudness(0.5), 0.001);
    EXPECT_LT(loudness(1.2), 1e-6);
    EXPECT_LT(loudness(1.7), 1e-6);
    EXPECT_GT(loudness(2.5), 0.001);

    const auto item = av::PlayerItem::forComposition(composition, video);
    ASSERT_TRUE(test::waitUntil([&] { return item->status() != av::PlayerItem::Status::unknown; }));
    EXPECT_EQ(item->status(), av::PlayerItem::Status::readyToPlay)
        << item->errorText().toStdString();
    EXPECT_NEAR(item->duration(), 3.0, 0.001);
}

TEST(BaseTimelineExportTest, CancelledExportLeavesNoWorkFolderAndTheDestinationUntouched) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir outputs;
    const QString output = outputs.filePath(QStringLiteral("clip.mp4"));
    {
        QFile existing(output);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("the user's old file");
    }
    const CancellationTokenPtr token = CancellationToken::create();
    // The first report comes at the latest when the first piece is in place.
    EXPECT_THROW(waitForTask(BaseTimelineService::exportClip(
                     standardSource(), output, editedTrack(), wholeTrack(), {}, {},
                     [token](double) { token->cancel(); }, token)),
                 CancelledError);
    EXPECT_FALSE(hasWorkFolder(temporary.entries()));
    QFile existing(output);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("the user's old file"));
    EXPECT_EQ(QDir(outputs.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("clip.mp4")});
}

// A phone's picture often begins a little after its sound and holds its first frame. Cut at
// frame 56 of a 30 fps picture (56/30 s, which six decimals write rounded up) with frames 56–132
// removed: the piece before the cut must end before that frame, or the join meets two frames at
// one time and fails.
TEST(BaseTimelineExportTest, ACutAtAFrameWhoseTimeIsWrittenRoundedUpJoinsWithoutThatFrame) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir outputs;
    const QString output = outputs.filePath(QStringLiteral("cut.mp4"));
    BaseTimelineService::ExportSource source = standardSource();
    source.inputPath = test::MediaFixtures::make(
        QStringLiteral("late-picture-held-first-frame.mp4"),
        {QStringLiteral("-f"),        QStringLiteral("lavfi"),
         QStringLiteral("-i"),        QStringLiteral("testsrc2=size=320x240:rate=30:duration=6"),
         QStringLiteral("-f"),        QStringLiteral("lavfi"),
         QStringLiteral("-i"),        QStringLiteral("sine=f=440:r=48000:d=6"),
         QStringLiteral("-vf"),       QStringLiteral("select='eq(n,3)+gte(n,9)'"),
         QStringLiteral("-fps_mode"), QStringLiteral("vfr"),
         QStringLiteral("-c:v"),      QStringLiteral("libx264"),
         QStringLiteral("-preset"),   QStringLiteral("ultrafast"),
         QStringLiteral("-g"),        QStringLiteral("30"),
         QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"),      QStringLiteral("aac")});
    const double cut = 56.0 / 30;
    const double resume = 133.0 / 30;
    const BaseTimeline timeline =
        test::timeline(6, {test::sourceSpan(1, 0, cut), test::sourceSpan(2, resume, 5.5)});
    ClipSegment clip;
    clip.start = 0;
    clip.end = timeline.duration();
    waitForTask(BaseTimelineService::exportClip(source, output, timeline, clip, {}, {}, {},
                                                CancellationToken::create()));

    const std::vector<double> times = videoFrameTimes(output);
    ASSERT_FALSE(times.empty());
    EXPECT_TRUE(std::adjacent_find(times.begin(), times.end()) == times.end());
    // The frames on either side of the cut are the source's 55th and 133rd.
    EXPECT_LT(test::meanDifference(test::engineFrame(output, cut - 0.02),
                                   test::engineFrame(source.inputPath, cut - 0.02)),
              10);
    EXPECT_LT(test::meanDifference(test::engineFrame(output, cut + 0.01),
                                   test::engineFrame(source.inputPath, resume + 0.01)),
              10);
}

TEST(BaseTimelineExportTest, EditedTrackWithoutInsertedMediaIsRenderedFromTheSource) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir outputs;
    const QString output = outputs.filePath(QStringLiteral("cut.mp4"));
    // The middle second removed, the rest played in reverse order; the fragment runs 0.5 s past
    // the end of the track, which is black.
    const BaseTimeline timeline =
        test::timeline(3, {test::sourceSpan(1, 2, 3), test::sourceSpan(2, 0, 1)});
    ClipSegment clip;
    clip.start = 0.5;
    clip.end = 2.5;
    waitForTask(BaseTimelineService::exportClip(standardSource(), output, timeline, clip, {}, {},
                                                {}, CancellationToken::create()));
    EXPECT_NEAR(test::formatDuration(test::probe(output)), 2.0, 0.05);
    const QString source = test::MediaFixtures::standard();
    EXPECT_LT(
        test::meanDifference(test::engineFrame(output, 0.45), test::engineFrame(source, 2.95)), 10);
    EXPECT_LT(
        test::meanDifference(test::engineFrame(output, 0.52), test::engineFrame(source, 0.02)), 10);
    EXPECT_LT(test::meanDifference(test::engineFrame(output, 1.6), black()), 3);
    // Nothing was normalised: the track holds no inserted media.
    EXPECT_TRUE(cacheEntries().empty());
}

// An edited track of a recording as it comes, two seconds taken from 4 s and then two from 1 s:
// Megamind.avi (its last AC-3 frame cut), Megamind_bugy.avi (doubled key frames, reference
// packets without a presentation time), Megamind remuxed into MP4 and x264's B-frames. The
// pieces are encoded and joined by stream copy into one file of 4 s, every frame of it decoding.
TEST(BaseTimelineExportTest, AnEditedTrackOfARecordingBecomesOneWholeFile) {
    test::PrivateTemporaryFolder temporary;
    for (const test::DocRecordings::Recording& file : test::DocRecordings::withBFrames()) {
        SCOPED_TRACE(file.name);
        QTemporaryDir outputs;
        const QString output = outputs.filePath(QStringLiteral("edited.mp4"));
        BaseTimelineService::ExportSource source = standardSource();
        source.inputPath = file.path();
        const MediaInfo info = waitForTask(FFprobeService::mediaInfo(
            source.inputPath, *source.tools.ffprobe, CancellationToken::create()));
        source.sourceWidth = info.width;
        source.sourceHeight = info.height;
        source.frameRate = info.nominalFrameRate;
        if (!info.audioTracks.empty())
            source.audioStreamIndex = info.audioTracks.front().id;
        const BaseTimeline timeline =
            test::timeline(info.duration, {test::sourceSpan(1, 4, 6), test::sourceSpan(2, 1, 3)});
        ClipSegment clip;
        clip.start = 0;
        clip.end = 4;
        waitForTask(BaseTimelineService::exportClip(source, output, timeline, clip, {}, {}, {},
                                                    CancellationToken::create()));
        EXPECT_NEAR(test::formatDuration(test::probe(output)), 4.0, 0.1);
        EXPECT_NEAR(double(test::FfmpegReference::shownTimes(output).size()),
                    4 * info.nominalFrameRate, 2);
    }
}

// A download cut short at half its 10 s, whose edited track plays it to 8 s: refused with the
// time its data ends at, before any piece is made.
TEST(BaseTimelineExportTest, ASourceThatEndsEarlyIsRefusedWithTheTimeItEndsAt) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir outputs;
    const QString output = outputs.filePath(QStringLiteral("edited.mp4"));
    test::LoggedFFmpeg logged;
    BaseTimelineService::ExportSource source = standardSource();
    source.inputPath = test::cutOffDownload(0.5);
    source.tools = logged.tools();
    const BaseTimeline timeline =
        test::timeline(10, {test::sourceSpan(1, 1, 2), test::sourceSpan(2, 7, 8)});
    ClipSegment clip;
    clip.start = 0;
    clip.end = 2;
    try {
        waitForTask(BaseTimelineService::exportClip(source, output, timeline, clip, {}, {}, {},
                                                    CancellationToken::create()));
        ADD_FAILURE() << "the export succeeded";
    } catch (const TruncatedSourceError& error) {
        EXPECT_GT(error.dataEnd(), 4);
        EXPECT_LT(error.dataEnd(), 6);
    }
    EXPECT_TRUE(logged.runs().empty());
    EXPECT_EQ(
        QDir(outputs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    EXPECT_TRUE(temporary.entries().filter(QStringLiteral("Morvane-")).isEmpty());
}

TEST(BaseTimelineExportTest, RefusesADestinationThatIsTheSourceBeforeMakingAnything) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir outputs;
    const QString link = outputs.filePath(QStringLiteral("link.mp4"));
    ASSERT_TRUE(QFile::link(test::MediaFixtures::standard(), link));
    try {
        waitForTask(BaseTimelineService::exportClip(standardSource(), link, editedTrack(),
                                                    wholeTrack(), {}, {}, {},
                                                    CancellationToken::create()));
        FAIL() << "no refusal";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::outputMatchesInput);
    }
    // An inserted picture is a source too.
    const QString pictureLink = outputs.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(QFile::link(test::squarePicture(), pictureLink));
    EXPECT_THROW(waitForTask(BaseTimelineService::exportClip(
                     standardSource(), test::squarePicture(), editedTrack(), wholeTrack(), {}, {},
                     {}, CancellationToken::create())),
                 MorvaneError);
    EXPECT_FALSE(hasWorkFolder(temporary.entries()));
}

TEST(BaseTimelineExportTest, AJoinedExportHonoursTheProtectedFilesOfTheCallAndOfThePlan) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir outputs;
    const QString sound = outputs.filePath(QStringLiteral("голос.m4a"));
    const QString video = outputs.filePath(QStringLiteral("вставка.mp4"));
    for (const QString& path : {sound, video})
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), path));
    JoinedExportPlan plan;
    plan.segments = {wholeTrack()};
    plan.protectedMediaSources = {video};
    // The call's own audio list, then the plan's media list: each is a source the output must not
    // replace.
    for (const QString& output : {sound, video}) {
        try {
            waitForTask(BaseTimelineService::exportJoined(standardSource(), output, editedTrack(),
                                                          plan, 30, {sound}, {}, {},
                                                          CancellationToken::create()));
            ADD_FAILURE() << "no refusal for " << output.toStdString();
        } catch (const MorvaneError& error) {
            EXPECT_EQ(error.errorCase(), MorvaneError::Case::outputMatchesInput);
        }
    }
    EXPECT_FALSE(hasWorkFolder(temporary.entries()));
}

// Each fragment's pieces are joined on their own and levelled, then the levelled fragments are
// joined: two group joins, two levellings, each fragment at -16 LUFS (an independent meter).
TEST(BaseTimelineExportTest, ALevelledJoinLevelsEachFragmentOnItsOwn) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir outputs;
    test::LoggedFFmpeg ffmpeg;
    BaseTimelineService::ExportSource source = standardSource();
    source.tools = ffmpeg.tools();
    const QString output = outputs.filePath(QStringLiteral("levelled.mp4"));
    // Two spans of the 1 kHz source; the second fragment runs 0.5 s into black past the end.
    const BaseTimeline timeline =
        test::timeline(3, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 1.5, 3)});
    ClipSegment first;
    first.start = 0;
    first.end = 2;
    ClipSegment second;
    second.start = 1.5;
    second.end = 3;
    JoinedExportPlan plan;
    plan.segments = {first, second};
    plan.mode = ExportMode::precise;
    plan.normalizeAudio = true;
    waitForTask(BaseTimelineService::exportJoined(source, output, timeline, plan, 30, {}, {}, {},
                                                  CancellationToken::create()));

    const std::vector<QStringList> runs = ffmpeg.runs();
    const auto writing = [&](const QString& name) {
        return std::find_if(runs.begin(), runs.end(), [&](const QStringList& run) {
            return run.last().endsWith(u'/' + name);
        });
    };
    for (const auto& [group, sum] :
         {std::pair{"group-0.mkv", "2.000000"}, std::pair{"group-1.mkv", "1.500000"}}) {
        const auto run = writing(QString::fromLatin1(group));
        ASSERT_NE(run, runs.end()) << group;
        EXPECT_EQ((*run)[run->indexOf(QStringLiteral("-t")) + 1], QLatin1String(sum));
    }
    ASSERT_NE(writing(QStringLiteral("normalized-0.mkv")), runs.end());
    ASSERT_NE(writing(QStringLiteral("normalized-1.mkv")), runs.end());
    EXPECT_LT(writing(QStringLiteral("normalized-0.mkv")), writing(QStringLiteral("group-1.mkv")));

    EXPECT_NEAR(test::formatDuration(test::probe(output)), 3.5, 0.05);
    EXPECT_NEAR(test::loudness(output, 0, 2).integrated, -16, 0.5);
    EXPECT_NEAR(test::loudness(output, 2, 1.5).integrated, -16, 0.5);
    EXPECT_FALSE(hasWorkFolder(temporary.entries()));
}

} // namespace
} // namespace morvane
