/*
 * Exercises video speed export end to end: real ffmpeg runs write files into a temporary folder,
 * and ffprobe, decoded frames and decoded sound show what came out. Smaller tests check the pure
 * steps directly, such as render size, fitting, the join list and its arguments, and staged file
 * names. The helpers build a request around a generated 6 s clip, export it while blocking until
 * the task ends, then probe the result. Expected times come from a VideoSpeedClock built with the
 * same effect, so source and output times are related by the clock and not by fixed numbers. Tests
 * of refusal, cancellation and failure also look for leftover staged files and work folders.
 */
#include "speed/render/VideoSpeedExport.h"

#include "core/MorvaneError.h"
#include "media/render/MediaRenderState.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaTime.h"
#include "reframe/VerticalReframe.h"
#include "render/JoinedExportPlan.h"
#include "speed/VideoSpeedClock.h"
#include "speed/render/VideoSpeedPreparation.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/LoudnessMeter.h"
#include "support/MediaFixtures.h"
#include "support/MorvaneErrorExpectation.h"
#include "support/ToneAnalysis.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <unistd.h>
#include <vector>

using namespace morvane;
using namespace morvane::test;
using VideoSpeedPreparation::Request;

namespace {

// One frame, about 33.3 ms, at the 30 fps that the fixtures are generated with. It serves as a
// duration tolerance and as a probe offset, so it has to follow the r=30 in the recipes.
constexpr double frame = 1.0 / 30;

// 6 s of testsrc2 at 320×240 and 30 fps with a 1 kHz tone.
QString sixSeconds() {
    // The testsrc2 picture keeps changing, so a frame taken from the wrong time lowers the PSNR,
    // which a still picture would not do. The picture is stream 0 and the tone stream 1, the index
    // that request() passes on.
    return MediaFixtures::make(QStringLiteral("speed-export-six-seconds.mp4"),
                               {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=6", "-f", "lavfi",
                                "-i", "sine=frequency=1000:sample_rate=48000:duration=6", "-c:v",
                                "libx264", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                "-shortest"});
}

// 2× over [1, 4) with smooth half-second ramps from and back to normal speed.
VideoSpeedEffect speedUp() {
    // With half a second of ramp at each end, source 1.5 to 3.5 s runs at the full 2×. Tests pick
    // plateau times by hand, such as output 1.6 s, so moving the effect means picking those again.
    VideoSpeedEffect effect;
    effect.start = 1;
    effect.end = 4;
    effect.rate = 2;
    effect.rampIn = effect.rampOut = 0.5;
    effect.entryCurve = effect.exitCurve = VideoSpeedCurve::smooth;
    return effect;
}

// Passes 6 s as the source duration and stream 1 as its sound, so a source given here has to match
// the generated clip. Leaving out the effects gives the 2× stretch, while {} gives a fragment at
// normal speed. Equal start and end make the empty range that the refusal tests rely on.
Request request(const QString& source, double start = 0, double end = 6, bool audioOnly = false,
                std::vector<VideoSpeedEffect> effects = {speedUp()}, int width = 320,
                int height = 240) {
    ClipSegment clip;
    clip.name = QStringLiteral("Фрагмент");
    clip.start = start;
    clip.end = end;
    clip.audioOnly = audioOnly;
    clip.speedEffects = std::move(effects);
    return Request::make(QUrl::fromLocalFile(source), std::nullopt, std::nullopt, 6, 1, width,
                         height, std::move(clip));
}

MediaTools tools() {
    return ToolLocator::locateMediaTools();
}

// Blocks until the export ends, and an error of the task surfaces here as an exception. The tool
// paths belong to temporaries that last until the whole expression is done, so the wait has to
// stay in the same expression as the call that starts the task. Both tools must have been found,
// since the optionals are dereferenced directly.
void exportTo(const Request& request, const QString& destination,
              std::function<void(double)> onProgress = {},
              CancellationTokenPtr token = CancellationToken::create(),
              std::optional<QSizeF> canvas = std::nullopt) {
    waitForTask(VideoSpeedExport::exportFragment(request, destination, *tools().ffmpeg,
                                                 *tools().ffprobe, canvas, {}, {},
                                                 std::move(onProgress), std::move(token)));
}

// Zeros and an empty codec list mean that ffprobe reported nothing for that field. Sound without a
// picture therefore leaves width and height at 0.
struct Probe {
    double duration = 0;
    QStringList codecs;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
};

Probe probed(const QString& path) {
    QProcess process;
    // Asks for JSON because the fields are then found by name. Should ffprobe print nothing, the
    // parsed object is empty and the defaults of Probe remain, which the callers' expectations
    // then reject.
    process.start(*tools().ffprobe,
                  {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
    process.waitForFinished(-1);
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    Probe result;
    // ffprobe writes the duration and the sample rate as JSON strings but width, height and
    // channels as numbers. The conversions differ for that reason: toInt() on a string value would
    // give 0.
    result.duration = root["format"].toObject()["duration"].toString().toDouble();
    for (const QJsonValue& value : root["streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        // Codecs are collected in stream order and for each stream, so comparing the list checks
        // the order of the streams and also that there is no extra one.
        result.codecs += stream["codec_name"].toString();
        if (stream["codec_type"].toString() == u"video") {
            result.width = stream["width"].toInt();
            result.height = stream["height"].toInt();
        } else if (stream["codec_type"].toString() == u"audio") {
            result.sampleRate = stream["sample_rate"].toString().toInt();
            result.channels = stream["channels"].toInt();
        }
    }
    return result;
}

// The export's leftovers: staged files beside `folder`'s outputs and this process's work folders
// (other test processes share the temporary folder).
QStringList leftovers(const QString& folder) {
    // Staged names begin with a dot, and QDir skips such entries unless QDir::Hidden is given.
    // Without that flag the list would be empty even with a staged file left in the folder.
    QStringList found = QDir(folder).entryList({".Morvane-*"}, QDir::Files | QDir::Hidden);
    for (const QString& name :
         QDir(TemporaryFolder::path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if ((name.startsWith(u"Morvane-SpeedExport-") || name.startsWith(u"Morvane-SpeedJoin-")) &&
            TemporaryFolder::owner(name) == ::getpid())
            found += name;
    return found;
}

} // namespace

// A given canvas wins, then the vertical reframe's size, then the source rounded up to even sides:
// 1919 × 1081 becomes 1920 × 1082. Even sides matter because 4:2:0 video stores colour at half the
// width and half the height. An output width of 1080 gives 1920 in height, the 9:16 shape.
TEST(VideoSpeedExport, TheRenderSizeFollowsTheCanvasThePlanOrTheEvenSource) {
    Request odd;
    odd.width = 1919;
    odd.height = 1081;
    EXPECT_EQ(VideoSpeedExport::renderSize(odd, std::nullopt), QSize(1920, 1082));
    EXPECT_EQ(VideoSpeedExport::renderSize(odd, QSizeF(640, 360)), QSize(640, 360));
    Request vertical = odd;
    vertical.clip.verticalReframe = VerticalReframe();
    vertical.clip.verticalReframe.mutate().outputWidth = 1080;
    EXPECT_EQ(VideoSpeedExport::renderSize(vertical, std::nullopt), QSize(1080, 1920));
}

// The last expectation compares pixel addresses, not colours. QImage shares its data between
// copies and constBits() does not detach, so equal addresses show that a frame already of the
// right size is neither scaled nor copied.
TEST(VideoSpeedExport, AFrameOfAnotherSizeIsFittedOnBlack) {
    QImage wide(1280, 720, QImage::Format_RGBA8888);
    wide.fill(Qt::white);
    const QImage fitted = VideoSpeedExport::fitted(wide, QSize(1080, 1920));
    ASSERT_EQ(fitted.size(), QSize(1080, 1920));
    // 1280 × 0.84375 = 1080 wide, 607.5 high, centred: rows 656…1263 white.
    EXPECT_EQ(QColor(fitted.pixel(540, 600)), QColor(Qt::black));
    EXPECT_EQ(QColor(fitted.pixel(540, 960)), QColor(Qt::white));
    // Column 0 is white inside the band, so the picture reaches the left edge and there are bars
    // only above and below it.
    EXPECT_EQ(QColor(fitted.pixel(0, 700)), QColor(Qt::white));
    EXPECT_EQ(QColor(fitted.pixel(540, 1320)), QColor(Qt::black));
    // A frame of the canvas size comes back as it is.
    EXPECT_EQ(VideoSpeedExport::fitted(wide, QSize(1280, 720)).constBits(), wide.constBits());
}

TEST(VideoSpeedExport, TheJoinListsEachPartWithItsOutputDuration) {
    EXPECT_EQ(
        VideoSpeedExport::joinList({"part-0.mp4", "part-1.mp4", "part-2.mp4"}, {2.5, 3, 4.25}),
        QStringLiteral("ffconcat version 1.0\n"
                       "file 'part-0.mp4'\nduration 2.500000\n"
                       "file 'part-1.mp4'\nduration 3.000000\n"
                       "file 'part-2.mp4'\nduration 4.250000\n"));
    // The limit of 9.75 s is the sum of the three parts, 2.5 + 3 + 4.25. With -safe 1 the concat
    // demuxer refuses absolute paths, which is why the list holds bare names beside the list file.
    // The later -c:a aac overrides -c copy for sound alone: the picture is copied as encoded,
    // while the sound is encoded again as one continuous stream.
    const QStringList arguments = VideoSpeedExport::joinArguments(
        QStringLiteral("/w/join.ffconcat"), 9.75, QStringLiteral("/out/.staged.mp4"));
    EXPECT_EQ(arguments, QStringList({"-hide_banner",
                                      "-nostdin",
                                      "-v",
                                      "error",
                                      "-y",
                                      "-copyts",
                                      "-f",
                                      "concat",
                                      "-safe",
                                      "1",
                                      "-i",
                                      "/w/join.ffconcat",
                                      "-t",
                                      "9.750000",
                                      "-map",
                                      "0",
                                      "-c",
                                      "copy",
                                      "-c:a",
                                      "aac",
                                      "-b:a",
                                      "192k",
                                      "-ar",
                                      "48000",
                                      "-ac",
                                      "2",
                                      "-movflags",
                                      "+faststart",
                                      "/out/.staged.mp4"}));
    EXPECT_EQ(arguments.size(), 29);
}

// A plain extension is kept with its case, as with MOV. A missing one, one with Cyrillic letters
// or one with a space falls back to m4a for sound alone and to mp4 otherwise, so the staged name
// still tells ffmpeg which container to write.
TEST(VideoSpeedExport, AStagedFileKeepsOnlyAPlainExtension) {
    EXPECT_EQ(VideoSpeedExport::stagedExtension("/a/b.m4a", true), "m4a");
    EXPECT_EQ(VideoSpeedExport::stagedExtension("/a/b.MOV", false), "MOV");
    EXPECT_EQ(VideoSpeedExport::stagedExtension("/a/b", false), "mp4");
    EXPECT_EQ(VideoSpeedExport::stagedExtension("/a/b", true), "m4a");
    EXPECT_EQ(VideoSpeedExport::stagedExtension(QStringLiteral("/a/b.мп4"), false), "mp4");
    EXPECT_EQ(VideoSpeedExport::stagedExtension("/a/b.m p4", false), "mp4");
}

// Ten seconds at 2× count as 5 s and the plain range from 2 to 5 as 3 s. The plan therefore lasts
// 8 s, although it uses 13 s of source.
TEST(VideoSpeedExport, AJoinedPlanCountsASpedUpFragmentByItsOutputLength) {
    ClipSegment fast;
    fast.end = 10;
    VideoSpeedEffect twice;
    twice.start = 0;
    twice.end = 10;
    twice.rate = 2;
    fast.speedEffects = std::vector{twice};
    ClipSegment plain;
    plain.start = 2;
    plain.end = 5;
    const std::vector<ClipSegment> segments{fast, plain};
    const JoinedExportPlan plan =
        JoinedExportPlan::make(segments, ExportMode::precise, {}, 320, 240, false);
    EXPECT_NEAR(plan.duration(), 5 + 3, 1e-9);
}

TEST(VideoSpeedExport, ASpedUpFragmentLastsItsOutputRangeAndKeepsItsPitch) {
    const QString source = sixSeconds();
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("fast.mp4"));
    // Guards the list against progress that arrives on another thread. The list is read without
    // the lock further down, which is fine only because exportTo has returned by then.
    std::mutex lock;
    std::vector<double> reported;
    const Request fast = request(source);
    exportTo(fast, output, [&](double p) {
        const std::lock_guard guard(lock);
        reported.push_back(p);
    });
    const double expected = VideoSpeedExport::outputDuration(fast);
    const VideoSpeedClock clock(6, {speedUp()});
    EXPECT_NEAR(expected, clock.outputDuration(), 1e-9);
    const Probe written = probed(output);
    // The written length is rounded to whole units: a picture frame lasts 33.3 ms and an AAC
    // packet of 1024 samples about 21.3 ms at 48 kHz. The tolerance of about 63 ms leaves room for
    // both.
    EXPECT_NEAR(written.duration, expected, frame + 0.03);
    EXPECT_EQ(written.width, 320);
    EXPECT_EQ(written.height, 240);
    EXPECT_EQ(written.codecs, QStringList({"h264", "aac"}));
    EXPECT_EQ(written.sampleRate, 48000);
    EXPECT_EQ(written.channels, 2);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty())
        << leftovers(folder.path()).join(u' ').toStdString();

    // At output times in the ramps and on the plateau, the frame is the preview's still there:
    // the retimed composition's frame at that output time, which shows the source at the
    // mapped source time.
    const VideoSpeedPreparation::Prepared preview = waitForTask(VideoSpeedPreparation::prepare(
        fast, *tools().ffmpeg, *tools().ffprobe, {}, {}, CancellationToken::create()));
    // Hands back the base image untouched, so the reference shows the retimed picture with nothing
    // drawn over it.
    auto plain = std::make_shared<MediaRenderState>(
        [](const QImage& base, const std::map<QUuid, QImage>&, const std::map<QUuid, QImage>&,
           double) { return base; });
    av::CompositionReader still(preview.media.asset,
                                preview.media.videoComposition(QSizeF(320, 240), plain),
                                preview.audioMix);
    for (const double t : {0.5, 1.1, 1.3, 1.8, 2.2, 2.6, 3.2, 3.9}) {
        // The times are multiples of 0.1 s, which is three frames, so each lies exactly on a frame
        // boundary. Adding half a frame probes the middle of that frame: for 1.1 s, frame 33, it
        // asks at about 1.117 s, where rounding cannot pick frame 32.
        const QImage exported = FfmpegReference::frameShownAt(output, t + frame / 2).image;
        const QImage shown = still.frameAt(av::MediaTime::ticks(t));
        EXPECT_GE(lumaPsnr(exported, shown), 35) << "t " << t << " s " << clock.sourceTime(t);
    }
    // The tone keeps its 1 kHz on the 2× plateau.
    const std::vector<float> sound = decodedSound(output, 2, 48000);
    // Takes 9600 samples from sample 76800, that is 0.2 s from output 1.6 s. Sound merely played
    // twice as fast would give 2000 Hz, far outside the 15 Hz allowed.
    EXPECT_NEAR(dominantFrequency(sound, 48000, std::int64_t(1.6 * 48000), 9600), 1000, 15);

    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 1.0);
    // Progress may repeat but not fall, and it stays at 0.99 or below until the last report. A
    // value of 1.0 can therefore be taken as the end of the export.
    for (std::size_t i = 0; i + 1 < reported.size(); ++i) {
        EXPECT_LE(reported[i], 0.99);
        EXPECT_LE(reported[i], reported[i + 1] + 1e-12);
    }
    // Compared with ==, so the export has to report exactly the double 0.3. A sum that lands just
    // beside it would not be found.
    EXPECT_NE(std::find(reported.begin(), reported.end(), 0.3), reported.end());
}

TEST(VideoSpeedExport, BurnedSubtitlesStayWithTheSourceTime) {
    const QString source =
        MediaFixtures::make(QStringLiteral("speed-export-black.mp4"),
                            {"-f", "lavfi", "-i", "color=c=black:s=320x240:r=30:d=6", "-f", "lavfi",
                             "-i", "sine=frequency=1000:sample_rate=48000:duration=6", "-c:v",
                             "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    Request spoken = request(source);
    SubtitleTrack subtitles;
    subtitles.end = 6;
    subtitles.burnIn = true;
    std::vector<SubtitleCue> cues;
    // The cues cover three situations: one that runs from normal speed into the entry ramp, one on
    // the 2× plateau and one after the effect. The middle one lasts 1 s in the source but 0.5 s in
    // the output.
    for (const auto& [start, end] : {std::pair{0.5, 1.2}, std::pair{2.0, 3.0}, {4.5, 5.5}}) {
        SubtitleCue cue;
        cue.start = start;
        cue.end = end;
        cue.text = QStringLiteral("Строка");
        cues.push_back(cue);
    }
    subtitles.cues = cues;
    spoken.clip.subtitles = subtitles;
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("spoken.mp4"));
    exportTo(spoken, output);
    const VideoSpeedClock clock(6, {speedUp()});
    // The source is black, so pixels brighter than 128 can come only from the drawn text. Their
    // count tells whether a subtitle is on screen at an output time.
    const auto lit = [&](double t) {
        const QImage image = FfmpegReference::frameShownAt(output, t).image;
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) > 128;
        return count;
    };
    for (const SubtitleCue& cue : cues) {
        const double from = clock.outputTime(cue.start);
        const double to = clock.outputTime(cue.end);
        SCOPED_TRACE(cue.start);
        EXPECT_GT(lit((from + to) / 2), 50);
        EXPECT_GT(lit(from + 2 * frame), 50);
        // The shortest gap between cues, source 1.2 to 2.0 s, still lasts at least 0.4 s at no
        // more than 2×. A probe 0.3 s outside a cue therefore cannot land in its neighbour.
        EXPECT_EQ(lit(from - 0.3), 0);
        EXPECT_EQ(lit(to + 0.3), 0);
    }
}

TEST(VideoSpeedExport, StyledSubtitleBlocksFollowTheSourceTime) {
    // Shares its file name and recipe with the fixture of the test above, so a change to one
    // belongs in both.
    const QString source =
        MediaFixtures::make(QStringLiteral("speed-export-black.mp4"),
                            {"-f", "lavfi", "-i", "color=c=black:s=320x240:r=30:d=6", "-f", "lavfi",
                             "-i", "sine=frequency=1000:sample_rate=48000:duration=6", "-c:v",
                             "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    Request spoken = request(source);
    SubtitleTrack subtitles;
    subtitles.end = 6;
    subtitles.burnIn = true;
    subtitles.style.wordSpring = false;
    // A line inside the 2× stretch whose one block stands in the top-left quarter of the frame.
    SubtitleCue cue;
    cue.start = 2.0;
    cue.end = 3.0;
    cue.text = QStringLiteral("Блок");
    SubtitleTypography typography = SubtitleTypography::assembly(1);
    std::vector<SubtitleBlock> blocks = typography.blocks.vector();
    // Centres are fractions of the frame: 0.25 of 320 × 240 is the point (80, 60), the middle of
    // the quarter that the counting below treats as its own.
    blocks[0].centerX = 0.25;
    blocks[0].centerY = 0.25;
    blocks[0].fontSize = 60;
    // The edited vector is a separate copy, so the changes count only once it is stored back.
    // Typography, cue and track are then copied outwards in turn, which is why the innermost has
    // to be finished first.
    typography.blocks = blocks;
    cue.typography = typography;
    subtitles.cues = std::vector<SubtitleCue>{cue};
    spoken.clip.subtitles = subtitles;
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("styled.mp4"));
    exportTo(spoken, output);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
    const VideoSpeedClock clock(6, {speedUp()});
    // Bright pixels in the top-left quarter, and elsewhere.
    const auto lit = [&](double t) {
        const QImage image = FfmpegReference::frameShownAt(output, t).image;
        std::pair<int, int> count{0, 0};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 128)
                    (x < 160 && y < 120 ? count.first : count.second) += 1;
        return count;
    };
    const double from = clock.outputTime(cue.start);
    const double to = clock.outputTime(cue.end);
    const auto during = lit((from + to) / 2);
    EXPECT_GT(during.first, 50);
    // Nothing bright outside the quarter means that the text is not drawn a second time at some
    // other place.
    EXPECT_EQ(during.second, 0);
    EXPECT_GT(lit(from + 2 * frame).first, 50);
    EXPECT_EQ(lit(from - 0.2).first, 0);
    EXPECT_EQ(lit(to + 0.2).first, 0);
}

TEST(VideoSpeedExport, SoundAloneIsAnM4aWithoutPicture) {
    const QString source = sixSeconds();
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("fast.m4a"));
    const Request sound = request(source, 0, 6, true);
    exportTo(sound, output);
    const Probe written = probed(output);
    // A single entry shows that no picture stream was written, not even an empty one.
    EXPECT_EQ(written.codecs, QStringList({"aac"}));
    EXPECT_NEAR(written.duration, VideoSpeedExport::outputDuration(sound), 0.05);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}

TEST(VideoSpeedExport, RefusalsLeaveNothingBehind) {
    const QString source = sixSeconds();
    QTemporaryDir folder;
    // An empty range is refused after the preparation, before any encoder starts.
    const QString empty = folder.filePath(QStringLiteral("empty.mp4"));
    expectMorvaneError([&] { exportTo(request(source, 2, 2), empty); },
                       MorvaneError::Case::invalidRange);
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());

    // The source under its own name, a symbolic link or a hard link is never the output.
    const QString copy = folder.filePath(QStringLiteral("source.mp4"));
    ASSERT_TRUE(QFile::copy(source, copy));
    const QString symbolic = folder.filePath(QStringLiteral("symbolic.mp4"));
    ASSERT_TRUE(QFile::link(copy, symbolic));
    // A hard link is a second name with nothing to resolve, so comparing resolved paths would miss
    // it. Only the identity of the file shows that it is the source. Both names must be on one
    // file system, hence the same folder.
    const QString hard = folder.filePath(QStringLiteral("hard.mp4"));
    ASSERT_EQ(::link(QFile::encodeName(copy).constData(), QFile::encodeName(hard).constData()), 0);
    const QByteArray before = [&] {
        QFile file(copy);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    for (const QString& destination : {copy, symbolic, hard}) {
        SCOPED_TRACE(destination.toStdString());
        expectMorvaneError([&] { exportTo(request(copy), destination); },
                           MorvaneError::Case::outputMatchesInput);
        EXPECT_TRUE(leftovers(folder.path()).isEmpty());
    }
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST(VideoSpeedExport, CancellingKeepsTheDestinationAsItWas) {
    const QString source = sixSeconds();
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("kept.mp4"));
    {
        // The block closes the file, and so flushes it, before the export begins. The text is no
        // movie, so any write by the export would show in the comparison at the end.
        QFile existing(output);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("earlier export");
    }
    const CancellationTokenPtr token = CancellationToken::create();
    // Progress may be reported again after the cancel. The atomic exchange lets the first report
    // past 0.4 cancel and later ones pass by.
    std::atomic<bool> cancelled = false;
    EXPECT_THROW(exportTo(
                     request(source), output,
                     [&](double p) {
                         // Cancelled once the frames are being encoded.
                         if (p > 0.4 && !cancelled.exchange(true))
                             token->cancel();
                     },
                     token),
                 CancelledError);
    EXPECT_TRUE(cancelled);
    QFile existing(output);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("earlier export"));
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}

TEST(VideoSpeedExport, AJoinRendersEachPartOnOneCanvasAndLevelsItsLoudness) {
    const QString source = sixSeconds();
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("joined.mp4"));
    // The first part is the whole clip with the 2× stretch, the second 2 s at normal speed. That
    // second length is the 2 added to the expected total below.
    const std::vector<Request> requests{request(source, 0, 6), request(source, 1, 3, false, {})};
    std::mutex lock;
    std::vector<double> reported;
    waitForTask(VideoSpeedExport::exportJoined(
        requests, output, 320, 240, *tools().ffmpeg, *tools().ffprobe, true, {}, {},
        [&](double p) {
            const std::lock_guard guard(lock);
            reported.push_back(p);
        },
        CancellationToken::create()));
    const double total = VideoSpeedExport::outputDuration(requests[0]) + 2;
    const Probe written = probed(output);
    EXPECT_NEAR(written.duration, total, frame + 0.05);
    EXPECT_EQ(written.codecs, QStringList({"h264", "aac"}));
    EXPECT_EQ(written.sampleRate, 48000);
    EXPECT_EQ(written.channels, 2);
    // Each part was brought to -16 LUFS.
    EXPECT_NEAR(loudness(output, 0.5, 3).integrated, -16, 1.0);
    // The second part fills the last 2 s, so this window of 1.6 s from 1.8 s before the end stays
    // 0.2 s clear of the join and of the end. A window across the join would mix the two parts and
    // could hide one at the wrong level.
    EXPECT_NEAR(loudness(output, total - 1.8, 1.6).integrated, -16, 1.0);
    // The first part's end is half of the parts' share.
    EXPECT_NE(std::find_if(reported.begin(), reported.end(),
                           [](double p) { return std::abs(p - 0.425) < 1e-9; }),
              reported.end());
    // The parts share 0.85 of the progress equally, whatever their lengths, so with two of them
    // the first ends at 0.425. The join takes the rest up to 1.
    EXPECT_EQ(reported.back(), 1.0);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}

TEST(VideoSpeedExport, AFailingPartEndsTheJoinBeforeTheNextOne) {
    const QString source = sixSeconds();
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("joined.mp4"));
    {
        QFile existing(output);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("earlier join");
    }
    // The second part's range is empty.
    const std::vector<Request> requests{request(source, 0, 2, false, {}), request(source, 3, 3),
                                        request(source, 0, 2, false, {})};
    std::vector<double> reported;
    std::mutex lock;
    expectMorvaneError(
        [&] {
            waitForTask(VideoSpeedExport::exportJoined(
                requests, output, 320, 240, *tools().ffmpeg, *tools().ffprobe, false, {}, {},
                [&](double p) {
                    const std::lock_guard guard(lock);
                    reported.push_back(p);
                },
                CancellationToken::create()));
        },
        MorvaneError::Case::invalidRange);
    // The third part never started: nothing past the second share was reported.
    for (const double p : reported)
        EXPECT_LE(p, 2 * 0.85 / 3 + 1e-9);
    QFile existing(output);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("earlier join"));
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}
