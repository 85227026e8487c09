#include "text/render/TextExportStage.h"

#include "TextRenderSupport.h"
#include "platform/av/ImageGenerator.h"
#include "reframe/render/LayoutExportStage.h"
#include "render/FragmentExporter.h"
#include "support/AwaitTask.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"
#include "text/render/TextTrackingExportError.h"
#include "text/render/VideoTextRenderer.h"
#include "tools/ToolLocator.h"
#include "tools/TruncatedSourceError.h"
#include "tracking/BlurTestSupport.h"
#include "tracking/CanvasTestSupport.h"

#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace morvane::test;

constexpr double rate = 30;

// Four seconds of testsrc2 at 1920 × 1080 and 30 frames a second.
QString bars() {
    return MediaFixtures::make(
        QStringLiteral("text-export-1080p.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=4"), QStringLiteral("-g"),
         QStringLiteral("30"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-crf"),
         QStringLiteral("10"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

// Three seconds of SMPTE bars at 640 × 360 with a white disc of radius 60 that moves from
// x = 160 to the right at 80 pixels a second, centred on y = 180: the filmed subject.
QString disc() {
    return MediaFixtures::make(
        QStringLiteral("text-export-disc.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("smptebars=size=640x360:rate=30:duration=3"), QStringLiteral("-vf"),
         QStringLiteral("geq=lum='if(lte(hypot(X-160-80*T,Y-180),60),235,lum(X,Y))':"
                        "cb='if(lte(hypot(X*2-160-80*T,Y*2-180),60),128,cb(X,Y))':"
                        "cr='if(lte(hypot(X*2-160-80*T,Y*2-180),60),128,cr(X,Y))'"),
         QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-crf"), QStringLiteral("10"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p")});
}

VideoTextOverlay bounceOnPlate() {
    VideoTextOverlay text = shownText(QStringLiteral("Прыжок"));
    text.start = 0.2;
    text.end = 3.6;
    text.centerX = 0.3;
    text.centerY = 0.25;
    text.width = 0.4;
    text.enterAnimation = VideoTextEnterAnimation::bounce;
    text.exitAnimation = VideoTextEnterAnimation::scale;
    text.style.backgroundEnabled = true;
    text.style.backgroundMode = VideoTextBackgroundMode::color;
    text.style.backgroundColor = {0.1, 0.3, 0.8, 1};
    return text;
}

VideoTextOverlay glassFading() {
    VideoTextOverlay text = shownText(QStringLiteral("Стекло"));
    text.start = 0.5;
    text.end = 3.2;
    text.centerX = 0.7;
    text.centerY = 0.5;
    text.width = 0.35;
    text.exitAnimation = VideoTextEnterAnimation::blurFade;
    text.style.backgroundEnabled = true;
    text.style.backgroundMode = VideoTextBackgroundMode::blur;
    return text;
}

// Tracked on the plain canvas, shown through a 2× zoom into (0.4, 0.6): moved frame by frame.
VideoTextOverlay trackedThroughZoom() {
    VideoTextOverlay text = shownText(QStringLiteral("След"));
    text.start = 0;
    text.end = 4;
    text.width = 0.2;
    text.trackingBox = SubjectBox{0.2, 0.6, 0.1, 0.1};
    text.centerX = 0.25;
    text.centerY = 0.65;
    std::vector<ReframeSample> path;
    for (int n = 0; n <= 120; ++n)
        path.push_back({n / rate, 0.25 + 0.1 * n / 120, 0.65, true, std::nullopt});
    text.trackingSamples = CowVector<ReframeSample>(path);
    text.trackingProjection =
        TrackingProjection::make(canvas(), canvas(std::nullopt, {wholeCanvasZoom(2, 0.4, 0.6)}));
    return text;
}

// The area a text covers at `time`, grown by a few pixels for the filters' rounding.
QRect textArea(const VideoTextOverlay& text, QSize size, double time) {
    return VideoTextRenderer::frame(text, size.width(), size.height(), time)
        .adjusted(-4, -4, 4, 4)
        .intersected(QRect(QPoint(0, 0), size));
}

class TextExportStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
    }

    FragmentExportRequest request(const QString& input, QSize size, double duration,
                                  std::vector<VideoTextOverlay> texts) {
        FragmentExportRequest r;
        r.stages = {std::make_shared<LayoutExportStage>(), std::make_shared<TextExportStage>()};
        r.executable = ffmpeg;
        r.input = input;
        r.output = folder.filePath(QStringLiteral("texts.mp4"));
        r.duration = duration;
        r.mode = ExportMode::precise;
        r.sourceWidth = size.width();
        r.sourceHeight = size.height();
        r.videoTexts = CowVector<VideoTextOverlay>(std::move(texts));
        return r;
    }

    // Exports and compares the frames at `times` (frame times of the source) with the preview's
    // drawing on the exact source frame: over the frame, and inside each text's area. Brightness
    // only: the encoder's 4:2:0 alone costs white letters on saturated bars more.
    void expectExportMatchesPreview(const FragmentExportRequest& r,
                                    std::initializer_list<double> times) {
        waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
        av::ImageGenerator sourceStills(r.input);
        av::ImageGenerator exportedStills(r.output);
        for (const double time : times) {
            SCOPED_TRACE(time);
            // A quarter frame in: the frame shown at `time` whatever the rounding of its stamp.
            const QImage still = sourceStills.image(time + 0.25 / rate).image;
            const QImage preview = VideoTextRenderer::image(still, r.videoTexts.vector(), time);
            const QImage exported = exportedStills.image(time + 0.25 / rate).image;
            ASSERT_EQ(exported.size(), preview.size());
            EXPECT_GE(lumaPsnr(preview, exported), 35);
            for (const VideoTextOverlay& text : r.videoTexts)
                if (text.isActive(time)) {
                    const QRect area = textArea(text, preview.size(), time);
                    if (area.isEmpty())
                        continue;
                    EXPECT_GE(lumaPsnr(preview.copy(area), exported.copy(area)), 30)
                        << text.text.toStdString();
                }
        }
        EXPECT_EQ(temporary.entries(QStringLiteral("Morvane-text-")), QStringList());
        EXPECT_EQ(temporary.entries(QStringLiteral("Morvane-masks-")), QStringList());
    }

    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
};

TEST_F(TextExportStageTest, PlateGlassAndProjectedTextsLookAsInThePreview) {
    expectExportMatchesPreview(
        request(bars(), {1920, 1080}, 4, {bounceOnPlate(), glassFading(), trackedThroughZoom()}),
        {9 / rate, 30 / rate, 60 / rate, 91 / rate, 105 / rate});
}

TEST_F(TextExportStageTest, TextsInPlaceAreDrawnOnTheirPartOfTheFrameAsInThePreview) {
    VideoTextOverlay still = shownText(QStringLiteral("Стоит"));
    still.centerX = 0.5;
    still.centerY = 0.85;
    still.width = 0.25;
    const FragmentExportRequest r =
        request(bars(), {1920, 1080}, 4, {bounceOnPlate(), glassFading(), still});
    {
        // The command alone, its work files gone with it: only the part goes through RGB.
        const std::optional<FragmentCommand> command =
            waitForTask(FragmentExporter::command(r, CancellationToken::create()));
        ASSERT_TRUE(command.has_value());
        const QString graph =
            command->arguments[command->arguments.indexOf(QStringLiteral("-filter_complex")) + 1];
        EXPECT_TRUE(graph.contains(QStringLiteral("[textpart]crop="))) << graph.toStdString();
        EXPECT_FALSE(graph.contains(QStringLiteral("]format=gbrp[textinput]")))
            << graph.toStdString();
    }
    expectExportMatchesPreview(r, {9 / rate, 30 / rate, 60 / rate, 91 / rate, 105 / rate});
}

// The disc's subject masks, one per 30th of a second over [0, 3): white inside the disc, drawn
// by hand over the box x 80…480, y 100…260 of the 640 × 360 frame, at one pixel a pixel.
VideoForegroundMask discSubject() {
    VideoForegroundMask foreground;
    VideoBlurRegion& region = foreground.region;
    region.start = 0;
    region.end = 3;
    region.box = {80.0 / 640, 100.0 / 360, 400.0 / 640, 160.0 / 360};
    region.mode = VideoBlurMode::object;
    region.maskBox = region.box;
    std::vector<VideoBlurMaskSample> masks;
    for (int n = 0; n < 90; ++n) {
        QImage mask(400, 160, QImage::Format_Grayscale8);
        mask.fill(0);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(80 + 80 * n / rate, 80), 60, 60);
        painter.end();
        masks.push_back({n / rate, encodedImage(mask)});
    }
    masks.push_back({3, std::nullopt});
    region.maskSamples = CowVector<VideoBlurMaskSample>(masks);
    region.trackingProjection = TrackingProjection::make(canvas(), canvas());
    foreground.outlineEnabled = true;
    foreground.outlineColor = {1, 0.5, 0, 1};
    foreground.outlineWidth = 6;
    return foreground;
}

TEST_F(TextExportStageTest, TheSubjectShowsThroughTheTextWithItsOutline) {
    VideoTextOverlay text = shownText(QStringLiteral("За кругом"));
    text.start = 0;
    text.end = 3;
    text.width = 0.9;
    text.style.fontSize = 90;
    text.style.backgroundEnabled = true;
    text.style.backgroundMode = VideoTextBackgroundMode::color;
    text.style.backgroundColor = {0.1, 0.1, 0.1, 1};
    text.foreground = discSubject();
    ASSERT_TRUE(text.foreground->isValid());
    ASSERT_TRUE(text.isValid());
    const FragmentExportRequest r = request(disc(), {640, 360}, 3, {text});
    expectExportMatchesPreview(r, {15 / rate, 45 / rate, 75 / rate});

    av::ImageGenerator exportedStills(r.output);
    const QImage exported = exportedStills.image(1.5 + 0.25 / rate).image;
    // The disc's centre (280, 180) is white through the dark plate; the 3-pixel ring just
    // outside its edge has the outline's colour.
    const QRgb centre = exported.pixel(280, 180);
    EXPECT_GT(qGray(centre), 220);
    const QRgb ring = exported.pixel(280 + 61, 180);
    EXPECT_NEAR(qRed(ring), 255, 10);
    EXPECT_NEAR(qGreen(ring), 128, 10);
    EXPECT_NEAR(qBlue(ring), 0, 10);
}

TEST_F(TextExportStageTest, AWorkFolderWithQuotesColonsCommasAndBracketsWorks) {
    const QString odd = folder.filePath(QStringLiteral("a'b:c,[d]"));
    ASSERT_TRUE(QDir().mkpath(odd));
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", odd.toUtf8());
    VideoTextOverlay fading = glassFading();
    fading.enterAnimation = VideoTextEnterAnimation::blurFade;
    FragmentExportRequest r = request(bars(), {1920, 1080}, 1.5, {fading});
    r.videoTexts.mutate()[0].start = 0;
    r.videoTexts.mutate()[0].end = 1.5;
    std::exception_ptr failure;
    try {
        waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
    } catch (...) {
        failure = std::current_exception();
    }
    qputenv("TMPDIR", saved);
    ASSERT_FALSE(failure);
    EXPECT_TRUE(QFileInfo(r.output).size() > 0);
}

TEST_F(TextExportStageTest, AProjectedTextWithoutFrameTimesIsRefused) {
    const FragmentExportRequest r = request(bars(), {1920, 1080}, 1, {trackedThroughZoom()});
    FragmentExportPlan plan;
    plan.fragmentEnd = 1;
    plan.drawn.videoTexts = r.videoTexts;
    ExportWorkFiles files;
    EXPECT_TRUE(TextExportStage().needsFrameTimes(r, plan));
    EXPECT_THROW(TextExportStage().prepare(r, plan, files), TextTrackingExportError);
}

TEST_F(TextExportStageTest, APictureThatBeginsAfterItsSoundIsWrittenWhereTheSourceHasIt) {
    // The recording's picture begins 0.5 s after its sound, and its streams end at 4.5 s (sound)
    // and 5 s (picture). The texts keep the frames' own times, so the written picture begins
    // after the written sound as in the source: the file still lasts the fragment.
    const QString late = MediaFixturesRecordings::latePicture();
    // Up to the end of the sound, and ending inside both streams.
    for (const double duration : {4.5, 3.0}) {
        SCOPED_TRACE(duration);
        FragmentExportRequest r = request(late, {320, 240}, duration, {shownText()});
        waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
        const QJsonObject answer = probe(r.output);
        const double picture = streamStart(answer, QStringLiteral("video"));
        const double sound = streamStart(answer, QStringLiteral("audio"));
        EXPECT_NEAR(picture - sound, MediaFixturesRecordings::latePictureStart, 0.5 / rate);
        EXPECT_NEAR(formatDuration(answer), duration, 1 / rate);
    }
    // Past the end of both streams the file would be short whatever the picture's start: refused
    // before ffmpeg runs, at the end of the source's data.
    FragmentExportRequest cut = request(late, {320, 240}, 5.5, {shownText()});
    cut.output = folder.filePath(QStringLiteral("cut.mp4"));
    try {
        waitForTask(FragmentExporter::exportFragment(cut, CancellationToken::create()));
        ADD_FAILURE() << "published a file that ends early";
    } catch (const TruncatedSourceError& error) {
        EXPECT_NEAR(error.dataEnd(), 5, 2 / rate);
    }
    EXPECT_FALSE(QFileInfo::exists(cut.output));
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// The frames' checksums of `graph` run over the fixture with the texts' pictures as inputs.
QByteArray frameChecksums(const QString& ffmpeg, const QString& input, const QString& graph,
                          const QStringList& pictures) {
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                          input};
    QString chains = QStringLiteral("[0:v]format=gbrp[source];");
    for (qsizetype n = 0; n < pictures.size(); ++n) {
        arguments << QStringLiteral("-i") << pictures[n];
        chains += QStringLiteral("[%1:v]format=rgba,setpts=PTS[picture%2];").arg(n + 1).arg(n);
    }
    arguments << QStringLiteral("-filter_complex") << chains + graph << QStringLiteral("-map")
              << QStringLiteral("[texted]") << QStringLiteral("-f") << QStringLiteral("framemd5")
              << QStringLiteral("-");
    QProcess process;
    process.start(ffmpeg, arguments);
    process.waitForFinished(300000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

TEST_F(TextExportStageTest, TheFasterGraphDrawsTheFramesOfTheLiteralChain) {
    const QString input = MediaFixtures::make(
        QStringLiteral("text-identity-360p.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=30:duration=2"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    // A still text, a text scaled in and out that fades out, and a glass text that blurs in.
    VideoTextOverlay still = shownText(QStringLiteral("Стоит"));
    still.centerY = 0.2;
    VideoTextOverlay scaled = shownText(QStringLiteral("Растёт"));
    scaled.start = 0.3;
    scaled.end = 1.7;
    scaled.enterAnimation = VideoTextEnterAnimation::scale;
    scaled.exitAnimation = VideoTextEnterAnimation::scale;
    VideoTextOverlay glass = glassFading();
    glass.start = 0.2;
    glass.end = 1.9;
    glass.enterAnimation = VideoTextEnterAnimation::blurFade;
    const std::vector<VideoTextOverlay> texts{still, scaled, glass};

    std::map<QUuid, QString> bitmaps, plates;
    QStringList pictures;
    for (std::size_t n = 0; n < texts.size(); ++n) {
        const QString path = folder.filePath(QStringLiteral("text-%1.png").arg(n));
        VideoTextRenderer::png(texts[n], 640, 360, path);
        bitmaps.emplace(texts[n].id, QStringLiteral("picture%1").arg(pictures.size()));
        pictures << path;
    }
    const QString plate = folder.filePath(QStringLiteral("text-glass-2.png"));
    VideoTextRenderer::plateMaskPNG(glass, 640, 360, plate);
    plates.emplace(glass.id, QStringLiteral("picture%1").arg(pictures.size()));
    pictures << plate;
    const QString commands = folder.filePath(QStringLiteral("positions.txt"));
    QFile file(commands);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(VideoTextRenderer::positionCommands(texts, 640, 360, 0, 2).toUtf8());
    file.close();

    const QString ours =
        VideoTextRenderer::filterGraph(QStringLiteral("source"), QStringLiteral("texted"), texts,
                                       bitmaps, 640, 360, 0, 2, commands, plates);
    // The chain as first written: the carriers cleared at the frame's size, the fades and the
    // glass's background blur on every frame, sizes and places evaluated on every frame.
    QString literal = ours;
    literal.replace(QRegularExpression(QStringLiteral("crop=\\d+:\\d+:0:0,format=rgba")),
                    QStringLiteral("format=rgba"));
    literal.replace(QRegularExpression(QStringLiteral("\\)':enable='[^']*'")),
                    QStringLiteral(")'"));
    literal.replace(QRegularExpression(QStringLiteral("(\\*1\\.000000)':enable='[^']*'")),
                    QStringLiteral("\\1'"));
    literal.replace(
        QRegularExpression(QStringLiteral("(gblur=sigma=[0-9.]+:steps=3):enable='[^']*'")),
        QStringLiteral("\\1"));
    literal.replace(QStringLiteral("eval=init"), QStringLiteral("eval=frame"));
    ASSERT_NE(literal, ours);
    EXPECT_FALSE(literal.contains(QStringLiteral("eval=init")));
    const QByteArray fast = frameChecksums(ffmpeg, input, ours, pictures);
    EXPECT_GT(fast.count('\n'), 60);
    EXPECT_EQ(fast, frameChecksums(ffmpeg, input, literal, pictures));
}

} // namespace
} // namespace morvane
