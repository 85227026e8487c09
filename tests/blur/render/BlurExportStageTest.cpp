#include "blur/render/BlurExportStage.h"

#include "BlurRenderSupport.h"
#include "blur/render/MaskOverlayError.h"
#include "blur/render/VideoBlurRenderer.h"
#include "core/FragmentExportError.h"
#include "document/ClipSegment.h"
#include "platform/av/ImageGenerator.h"
#include "reframe/render/LayoutExportStage.h"
#include "render/FragmentExportSupport.h"
#include "render/FragmentExporter.h"
#include "subtitles/render/SubtitlesExportStage.h"
#include "support/AwaitTask.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace morvane::test;

constexpr double rate = 30;

// Three seconds of testsrc2 at 1920 × 1080 and 30 frames a second with a white 200-pixel
// square that crosses it from x = 200 at 400 pixels a second, y = 400: the tracked object.
QString source() {
    return MediaFixtures::make(
        QStringLiteral("blur-1080p.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=3"), QStringLiteral("-vf"),
         QStringLiteral("drawbox=x='200+400*t':y=400:w=200:h=200:color=white:t=fill"),
         QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-crf"), QStringLiteral("12"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p")});
}

FragmentExportStageList stages() {
    return {std::make_shared<LayoutExportStage>(), std::make_shared<BlurExportStage>()};
}

// A region over [from, to) of the box, blurred with the given strength.
VideoBlurRegion blurred(SubjectBox box, double from = 0.25, double to = 2.75) {
    VideoBlurRegion region = blurRegion(box);
    region.start = from;
    region.end = to;
    region.blurEnabled = true;
    region.strength = 25;
    return region;
}

// The square's tracked centre at every frame.
VideoBlurRegion trackedSquare() {
    VideoBlurRegion region = blurred({200.0 / 1920, 400.0 / 1080, 200.0 / 1920, 200.0 / 1080});
    std::vector<ReframeSample> path;
    for (int n = 0; n < 90; ++n)
        path.push_back({n / rate, (300 + 400 * n / rate) / 1920, 500.0 / 1080, true, std::nullopt});
    region.samples = CowVector<ReframeSample>(path);
    return region;
}

// A 64 × 64 grey mask: a white band across its middle rows.
QByteArray bandPng() {
    QImage image(64, 64, QImage::Format_Grayscale8);
    image.fill(0);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 24, 64, 16), Qt::white);
    painter.end();
    return encodedImage(image);
}

class BlurExportStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
        ffprobe = *tools.ffprobe;
    }

    FragmentExportRequest request(const QString& name, std::vector<VideoBlurRegion> regions) {
        FragmentExportRequest r;
        r.stages = stages();
        r.executable = ffmpeg;
        r.input = source();
        r.output = folder.filePath(name);
        r.duration = 3;
        r.mode = ExportMode::precise;
        r.sourceWidth = 1920;
        r.sourceHeight = 1080;
        r.blurRegions = std::move(regions);
        return r;
    }

    // ffprobe's duration and counted frames of the file's picture.
    std::pair<double, int> probed(const QString& path) {
        QProcess probe;
        probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"),
                              QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
                              QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                              QStringLiteral("format=duration:stream=nb_read_frames"),
                              QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path});
        probe.waitForFinished(60000);
        const QStringList lines =
            QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() != 2)
            return {0, 0};
        return {lines[1].toDouble(), lines[0].toInt()};
    }

    // Exports the fragment and compares the file's frames at 0.5, 1.5 and 2.5 s with the paused
    // preview of the source frame of that time.
    void expectExportMatchesPreview(const FragmentExportRequest& r) {
        SCOPED_TRACE(r.output.toStdString());
        waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
        const auto [duration, frames] = probed(r.output);
        EXPECT_NEAR(duration, 3, 0.05);
        EXPECT_EQ(frames, 90);
        av::ImageGenerator sourceStills(r.input);
        av::ImageGenerator exportedStills(r.output);
        for (const double time : {0.5, 1.5, 2.5}) {
            // A quarter frame in: the frame shown at `time` whatever the rounding of its stamp.
            const QImage still = sourceStills.image(time + 0.25 / rate).image;
            const QImage preview = VideoBlurRenderer::image(still, r.blurRegions.vector(), time, 1);
            const QImage exported = exportedStills.image(time + 0.25 / rate).image;
            ASSERT_EQ(exported.size(), preview.size());
            // Brightness: the 4:2:0 round trip alone costs testsrc2's sharp colour edges more.
            EXPECT_GE(lumaPsnr(preview, exported), 35) << "at " << time << " s";
            // Every region acts at 1.5 s: the preview differs from the unchanged source there.
            if (time == 1.5) {
                EXPECT_LT(lumaPsnr(preview, still), 50);
            }
        }
        // The work files are gone with the export.
        EXPECT_EQ(temporary.entries(QStringLiteral("Morvane-Blur-")), QStringList());
        EXPECT_EQ(temporary.entries(QStringLiteral("Morvane-masks-")), QStringList());
    }

    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
    QString ffprobe;
};

TEST_F(BlurExportStageTest, AFixedRectangleLooksAlikeInPreviewAndExport) {
    expectExportMatchesPreview(
        request(QStringLiteral("fixed.mp4"), {blurred({0.3, 0.2, 0.25, 0.4})}));
}

TEST_F(BlurExportStageTest, ATrackedRectangleFollowsTheSquareAsThePreviewDoes) {
    expectExportMatchesPreview(request(QStringLiteral("tracked.mp4"), {trackedSquare()}));
}

TEST_F(BlurExportStageTest, AKeyedRectangleLooksAlikeInPreviewAndExport) {
    VideoBlurRegion keyed = blurred({0.1, 0.1, 0.2, 0.2});
    keyed.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 0.5, {0.1, 0.1, 0.2, 0.2}},
                                                {QUuid::createUuid(), 2.5, {0.6, 0.5, 0.3, 0.3}}};
    expectExportMatchesPreview(request(QStringLiteral("keyed.mp4"), {keyed}));
}

TEST_F(BlurExportStageTest, AnInvertedRectangleWithExposureLooksAlike) {
    VideoBlurRegion inverted = blurred({0.3, 0.3, 0.4, 0.4});
    inverted.inverted = true;
    inverted.exposure = -1;
    expectExportMatchesPreview(request(QStringLiteral("inverted.mp4"), {inverted}));
}

TEST_F(BlurExportStageTest, AFadingRegionLooksAlikeInPreviewAndExport) {
    // Half-way into its 0.3 s fade at 1.5 s; short, as ffmpeg blends pixel by pixel.
    VideoBlurRegion fading = blurred({0.2, 0.2, 0.6, 0.6}, 1.35, 1.7);
    fading.fadesIn = true;
    fading.saturation = 0.2;
    expectExportMatchesPreview(request(QStringLiteral("fading.mp4"), {fading}));
}

TEST_F(BlurExportStageTest, AFadingBlurredRectangleBlendsInThePicturesYcbcr) {
    VideoBlurRegion fading = blurred({0.2, 0.2, 0.6, 0.6}, 1.35, 1.7);
    fading.fadesIn = true;
    ASSERT_TRUE(VideoBlurRenderer::drawsInPicture(std::vector{fading}, 1920, 1080, 0, 3));
    expectExportMatchesPreview(request(QStringLiteral("fading-yuv.mp4"), {fading}));
}

TEST_F(BlurExportStageTest, AnObjectAndATextRegionMergeThroughTheirMasks) {
    VideoBlurRegion object = maskedRegion(discPng(), {0.3, 0.3, 0.3, 0.4});
    object.blurEnabled = true;
    object.strength = 25;
    object.start = 0.25;
    object.end = 2.75;
    VideoBlurRegion text = maskedRegion(bandPng(), {0.05, 0.6, 0.5, 0.3});
    text.mode = VideoBlurMode::text;
    text.exposure = 1.5;
    text.inverted = true;
    text.end = 3;
    expectExportMatchesPreview(request(QStringLiteral("masked.mp4"), {object, text}));
}

TEST_F(BlurExportStageTest, APictureThatBeginsAfterItsSoundKeepsItsPlaceUnderAPlainBlur) {
    // The recording's picture begins 0.5 s after its sound. A plain rectangle alone draws the
    // same on any frame times, yet the frames keep their own: counted from the first frame, the
    // picture would be written 0.5 s early against the sound.
    FragmentExportRequest r =
        request(QStringLiteral("late.mp4"), {blurred({0.3, 0.2, 0.4, 0.5}, 1, 2.5)});
    r.input = MediaFixturesRecordings::latePicture();
    r.sourceWidth = 320;
    r.sourceHeight = 240;
    ASSERT_TRUE(r.blurRegions.front().isPlainRectangle());
    waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
    const QJsonObject answer = probe(r.output);
    const double picture = streamStart(answer, QStringLiteral("video"));
    const double sound = streamStart(answer, QStringLiteral("audio"));
    EXPECT_NEAR(picture - sound, MediaFixturesRecordings::latePictureStart, 0.5 / rate);
    EXPECT_NEAR(formatDuration(answer), 3, 1 / rate);
    // Each written frame is the source's frame of its time, blurred while the region acts.
    av::ImageGenerator sourceStills(r.input);
    av::ImageGenerator exportedStills(r.output);
    for (const double time : {0.6, 1.5, 2.8}) {
        const QImage still = sourceStills.image(time + 0.25 / rate).image;
        const QImage preview = VideoBlurRenderer::image(still, r.blurRegions.vector(), time, 1);
        const QImage exported = exportedStills.image(time + 0.25 / rate).image;
        ASSERT_EQ(exported.size(), preview.size());
        EXPECT_GE(lumaPsnr(preview, exported), 35) << "at " << time << " s";
    }
}

TEST_F(BlurExportStageTest, AMaskThatCannotBeWrittenFailsTheExportWithItsMessage) {
    // Over ten minutes of one mask in the fragment: refused while the masks are written, before
    // ffmpeg runs.
    VideoBlurRegion object = maskedRegion(discPng(), {0.3, 0.3, 0.3, 0.4});
    object.blurEnabled = true;
    object.end = 700;
    object.maskSamples =
        CowVector<VideoBlurMaskSample>({{0, discPng(), false}, {700, discPng(), false}});
    FragmentExportRequest r = request(QStringLiteral("long.mp4"), {object});
    // A source whose data reaches past the fragment, so that only the mask refuses it.
    r.input = test::MediaFixtures::make(QStringLiteral("long-64x36-601s.mp4"),
                                        {"-f", "lavfi", "-i",
                                         "color=c=gray:size=64x36:rate=2:duration=601", "-c:v",
                                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    r.sourceWidth = 64;
    r.sourceHeight = 36;
    r.duration = 601;
    try {
        waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
        ADD_FAILURE() << "the export did not fail";
    } catch (const DescribedError& error) {
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Одна маска экспорта ограничена 10 минутами. Разделите длинный "
                                 "эффект на несколько фрагментов."));
    }
    EXPECT_FALSE(QFileInfo::exists(r.output));
    EXPECT_EQ(temporary.entries(QStringLiteral("Morvane-masks-")), QStringList());
}

TEST_F(BlurExportStageTest, TheEngineRefusesOnlyWhatTheStageCannotDrawAndNamesTheRegion) {
    VideoBlurRegion bare = blurred({0.3, 0.3, 0.2, 0.2});
    bare.mode = VideoBlurMode::object;
    VideoMediaOverlay video;
    video.kind = VideoMediaKind::video;
    video.start = 0;
    video.end = 3;
    VideoBlurRegion onVideo = blurred({0.3, 0.3, 0.2, 0.2});
    onVideo.targetMediaID = video.id;
    VideoBlurRegion masked = maskedRegion(discPng());
    masked.blurEnabled = true;
    // Masks over the first second only of a region that lasts until 2.75 s.
    VideoBlurRegion shortMasks = maskedRegion(discPng());
    shortMasks.blurEnabled = true;
    shortMasks.start = 0.25;
    shortMasks.end = 2.75;
    shortMasks.name = QStringLiteral("  Номер машины ");
    shortMasks.maskSamples = CowVector<VideoBlurMaskSample>(
        {VideoBlurMaskSample{0, discPng(), false}, VideoBlurMaskSample{1, discPng(), false}});
    // Outside the fragment's range: still counted in the list, never drawn.
    VideoBlurRegion later = bare;
    later.id = QUuid::createUuid();
    later.start = 5;
    later.end = 6;
    const auto refusedRegion = [](const char* title) {
        return QStringLiteral("Маска области размытия «") + QString::fromUtf8(title) +
               QStringLiteral("» не покрывает всё её время в этом фрагменте. Рассчитайте "
                              "маску этой области заново в разделе «Объект и фон».");
    };
    struct Case {
        const char* name;
        std::vector<VideoBlurRegion> regions;
        std::optional<QString> refusal;
    };
    const std::vector<Case> cases{
        {"a fixed and a tracked rectangle", {blurred({0.1, 0.1, 0.2, 0.2}), trackedSquare()}, {}},
        {"an object region with its masks", {masked}, {}},
        {"an object region without masks", {bare}, refusedRegion("Область 1")},
        {"the third region of the list", {later, masked, bare}, refusedRegion("Область 3")},
        {"a named region masked for part of its time",
         {masked, shortMasks},
         refusedRegion("Номер машины")},
    };
    for (const Case& c : cases) {
        ClipSegment segment;
        segment.end = 3;
        segment.blurRegions = c.regions;
        const std::optional<FragmentExportError> refusal =
            FragmentExportSupport::refusal(segment, stages());
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.name;
        if (refusal) {
            EXPECT_EQ(refusal->errorCase(), FragmentExportError::Case::blur) << c.name;
            EXPECT_EQ(refusal->errorDescription(), *c.refusal) << c.name;
            // The export itself refuses with the same words before anything runs.
            FragmentExportRequest r = request(QStringLiteral("refused.mp4"), c.regions);
            try {
                waitForTask(FragmentExporter::command(r, CancellationToken::create()));
                ADD_FAILURE() << c.name << ": the export was not refused";
            } catch (const FragmentExportError& error) {
                EXPECT_EQ(error.errorDescription(), *c.refusal) << c.name;
            }
            EXPECT_FALSE(QFileInfo::exists(r.output)) << c.name;
        } else {
            // Without the stage every region on the picture is refused as before.
            const FragmentExportStageList layoutOnly{std::make_shared<LayoutExportStage>()};
            const std::optional<FragmentExportError> unbuilt =
                FragmentExportSupport::refusal(segment, layoutOnly);
            ASSERT_TRUE(unbuilt.has_value()) << c.name;
            EXPECT_EQ(unbuilt->errorCase(), FragmentExportError::Case::blur) << c.name;
            EXPECT_TRUE(unbuilt->record().isEmpty()) << c.name;
        }
    }
    // A region on an inserted video is drawn by the per-frame export, whatever the stages.
    ClipSegment onInserted;
    onInserted.end = 3;
    onInserted.blurRegions = std::vector{onVideo};
    onInserted.videoMedia = std::vector{video};
    EXPECT_FALSE(FragmentExportSupport::refusal(onInserted, stages()).has_value());
    EXPECT_FALSE(FragmentExportSupport::refusal(onInserted, {}).has_value());
}

TEST_F(BlurExportStageTest, BlurredRectanglesAloneStayInThePicturesOwnYcbcr) {
    const FragmentExportRequest r = request(QStringLiteral("yuv.mp4"), {trackedSquare()});
    const auto command = waitForTask(FragmentExporter::command(r, CancellationToken::create()));
    ASSERT_TRUE(command);
    const QString graph =
        command->arguments.at(command->arguments.indexOf(QStringLiteral("-filter_complex")) + 1);
    // No conversion to planar RGB and back: nothing for a matrix to shift.
    EXPECT_TRUE(graph.contains(QStringLiteral(",format=yuv420p[blur_blurred_base0];")));
    EXPECT_FALSE(graph.contains(QStringLiteral("gbrp")));
    EXPECT_FALSE(graph.contains(QStringLiteral("out_color_matrix")));
    EXPECT_TRUE(graph.endsWith(QStringLiteral("enable='gte(t,0.250000)*lt(t,2.750000)'[blurred]")));
    // The commands move the filters the graph names.
    const qsizetype at = graph.indexOf(QStringLiteral("sendcmd=f=")) + 10;
    QFile commands(graph.mid(at, graph.indexOf(u',', at) - at));
    ASSERT_TRUE(commands.open(QIODevice::ReadOnly)) << commands.fileName().toStdString();
    const QString text = QString::fromUtf8(commands.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("0.250000-")));
    EXPECT_TRUE(text.contains(QStringLiteral("[enter] overlay@blur_blurred_hull0 x '")));
    EXPECT_TRUE(graph.contains(QStringLiteral("overlay@blur_blurred_hull0=x=")));
}

TEST_F(BlurExportStageTest, MaskListsAreInputsAfterTheSourceAndTheCommandsAFile) {
    VideoBlurRegion object = maskedRegion(discPng());
    object.blurEnabled = true;
    FragmentExportRequest r = request(QStringLiteral("command.mp4"), {trackedSquare(), object});
    const auto command = waitForTask(FragmentExporter::command(r, CancellationToken::create()));
    ASSERT_TRUE(command);
    const QStringList& arguments = command->arguments;
    const qsizetype list = arguments.lastIndexOf(QStringLiteral("-i"));
    ASSERT_GT(list, 0);
    EXPECT_EQ(arguments.mid(list - 4, 4), (QStringList{"-f", "concat", "-safe", "0"}));
    EXPECT_TRUE(QFileInfo(arguments[list + 1]).fileName().startsWith(QStringLiteral("mask-")));
    EXPECT_TRUE(QFileInfo::exists(arguments[list + 1]));
    const QString graph = arguments.at(arguments.indexOf("-filter_complex") + 1);
    EXPECT_TRUE(graph.startsWith(QStringLiteral("[1:v]null[blur_mask_")));
    // Masks keep the frames' own times, and the blur runs on that clock: counted from its
    // first frame instead, a picture that begins after its sound would be moved early.
    EXPECT_TRUE(graph.contains(QStringLiteral("[base]setpts=PTS,sendcmd=f=")));
    EXPECT_FALSE(graph.contains(QStringLiteral("PTS-STARTPTS")));
    EXPECT_TRUE(graph.contains(QStringLiteral("Morvane-Blur-")));
    EXPECT_TRUE(graph.endsWith(QStringLiteral(
        "[blurredrgb]scale=out_color_matrix=bt709:out_range=tv,format=yuv444p[blurred]")));

    // Burned-in subtitles read their layer from the input after the masks.
    SubtitleCue cue;
    cue.start = 1;
    cue.end = 2;
    cue.text = QStringLiteral("Привет");
    SubtitleTrack track;
    track.end = 3;
    track.burnIn = true;
    track.cues = CowVector<SubtitleCue>({cue});
    r.subtitles = track;
    r.stages.push_back(std::make_shared<SubtitlesExportStage>());
    const auto captioned = waitForTask(FragmentExporter::command(r, CancellationToken::create()));
    ASSERT_TRUE(captioned);
    const QString withText =
        captioned->arguments.at(captioned->arguments.indexOf("-filter_complex") + 1);
    EXPECT_TRUE(withText.startsWith(QStringLiteral("[1:v]null[blur_mask_")));
    EXPECT_TRUE(withText.contains(QStringLiteral(";[2:v]format=rgba,")));
    EXPECT_TRUE(withText.contains(QStringLiteral("[blurred][text]overlay=")));
}

} // namespace
} // namespace morvane
