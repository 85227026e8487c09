/*
 * Exports a three-second fragment of a generated clip with three overlays, compares it with the
 * paused preview, then checks what the exporter leaves on disk. Each test takes its request from
 * the fixture, waits for the exporter's task and inspects the result. The preview side draws the
 * layer on stills of the source at the same file times, so a shift of time, place or digits
 * between the two paths lowers the PSNR. The disk checks cover a finished export and a failing
 * one.
 */
#include "dynamic/DynamicOverlayFixture.h"
#include "dynamic/render/DynamicExportStage.h"
#include "dynamic/render/DynamicLayer.h"
#include "dynamic/render/VideoDynamicRenderer.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/ImageGenerator.h"
#include "reframe/render/LayoutExportStage.h"
#include "render/FragmentExporter.h"
#include "support/AwaitTask.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

constexpr double rate = 25;

// Seven seconds of testsrc2 at 1280 × 720, 25 frames a second, a key frame every second.
QString source() {
    // The exported range starts at 3.5 s, between the key frames at 3 and 4 s, so a cut that
    // snapped to a key frame would show another picture and fail the comparison.
    return test::MediaFixtures::make(
        QStringLiteral("dynamic-720p.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1280x720:rate=25:duration=7"), QStringLiteral("-g"),
         QStringLiteral("25"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p")});
}

// A stopwatch with a decimal on a half-opaque blue plate, a counter −5 → 5 with a decimal on
// glass, and a countdown half outside the frame on the left.
std::vector<VideoDynamicOverlay> overlays() {
    VideoDynamicOverlay stopwatch = test::platedStopwatch(2, 9);
    stopwatch.decimals = 1;
    stopwatch.style.blockOpacity = 0.5;
    VideoDynamicOverlay counter = test::glassCounter(3.5, 6.5);
    counter.style.textColor = VideoRGBA{1, 0.9, 0.2, 1};
    VideoDynamicOverlay countdown;
    countdown.kind = VideoDynamicKind::countdown;
    // 4…6 lies inside the exported 3.5…6.5, so this block both appears and disappears within the
    // file.
    countdown.start = 4;
    countdown.end = 6;
    countdown.centerX = 0;
    countdown.centerY = 0.5;
    countdown.width = 0.4;
    // The order counts: input labels carry the list index, so the counter's mask is number 1 and
    // the countdown's plate number 2.
    return {stopwatch, counter, countdown};
}

class DynamicExportTest : public ::testing::Test {
protected:
    // isComplete() guards the two dereferences, and a fatal failure here keeps the test body from
    // running without its tools.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
        ffprobe = *tools.ffprobe;
    }

    FragmentExportRequest request(const QString& name) const {
        FragmentExportRequest r;
        // The dynamic stage comes last, which is why its output label is expected at the very end
        // of the filter graph.
        r.stages = {std::make_shared<LayoutExportStage>(), std::make_shared<DynamicExportStage>()};
        r.executable = ffmpeg;
        r.input = source();
        r.output = folder.filePath(name);
        r.startTime = 3.5;
        r.duration = 3;
        r.mode = ExportMode::precise;
        r.sourceWidth = 1280;
        r.sourceHeight = 720;
        r.videoDynamics = overlays();
        return r;
    }

    double probedDuration(const QString& file) const {
        QProcess probe;
        probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"),
                              QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                              QStringLiteral("-show_entries"), QStringLiteral("stream=duration"),
                              QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
        probe.waitForFinished(30000);
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble();
    }

    // Members are built in this order and destroyed in reverse, so this one is in place before the
    // output folder is created and outlives it.
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
    QString ffprobe;
};

TEST_F(DynamicExportTest, TheExportShowsTheDigitsOfThePausedPreviewOnTheSamePixels) {
    const FragmentExportRequest r = request(QStringLiteral("dynamic.mp4"));
    test::waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
    EXPECT_NEAR(probedDuration(r.output), 3, 1 / rate + 0.001);

    av::ImageGenerator sourceStills(r.input);
    av::ImageGenerator exportedStills(r.output);
    const auto layer = DynamicLayer::make(r.videoDynamics);
    ASSERT_TRUE(layer);
    // The 75 frames run from 0 to 74. These five fall at 3.5, 3.98, 4.54, 5.54 and 6.46 s: the
    // countdown is on screen only in the third and fourth, and the first and last frames are both
    // covered.
    for (const int n : {0, 12, 26, 51, 74}) {
        const double display = r.startTime + n / rate;
        // A quarter frame in: the frame shown at that time whatever the rounding of its stamp.
        EffectFrame frame;
        frame.time = display;
        const QImage preview =
            layer->render(sourceStills.image(display + 0.25 / rate).image, frame);
        const QImage exported = exportedStills.image(n / rate + 0.25 / rate).image;
        ASSERT_EQ(exported.size(), preview.size()) << n;
        // The export is encoded again, so the pixels can be close but not equal. The block alone
        // gets the lower bound of 30 because no large untouched picture area averages its error
        // away.
        EXPECT_GE(test::lumaPsnr(preview, exported), 35) << "frame " << n;
        for (const VideoDynamicOverlay& overlay : r.videoDynamics) {
            if (!overlay.isActive(display))
                continue;
            // The countdown's block reaches past the left edge. QImage::copy() fills the part
            // outside an image with zeros, and such equal pixels in both copies would raise the
            // PSNR, so only the visible part is compared.
            const QRect block = VideoDynamicRenderer::frame(overlay, 1280, 720, display)
                                    .intersected(preview.rect());
            // copy() of a null rectangle returns the entire image, which would silently repeat the
            // whole-frame comparison.
            ASSERT_FALSE(block.isEmpty());
            EXPECT_GE(test::lumaPsnr(preview.copy(block), exported.copy(block)), 30)
                << "frame " << n << ", block of " << overlay.paddedText(display).toStdString();
        }
    }
}

TEST_F(DynamicExportTest, TheWorkFolderIsGoneAfterTheExport) {
    const FragmentExportRequest r = request(QStringLiteral("clean.mp4"));
    // The command alone: its work files go with it.
    const QStringList arguments =
        test::waitForTask(FragmentExporter::command(r, CancellationToken::create()))->arguments;
    // If the option were absent, indexOf() would give -1 and the first argument would be taken as
    // the graph, failing the label checks below.
    const QString graph = arguments.at(arguments.indexOf(QStringLiteral("-filter_complex")) + 1);
    // Atlas and plate of each overlay and the glass mask of the counter, read as plain inputs.
    EXPECT_EQ(arguments.count(QStringLiteral("-i")), 1 + 7);
    // The stills need no looping input, since the graph's overlay filters repeat their last frame.
    EXPECT_FALSE(arguments.contains(QStringLiteral("-loop")));
    for (const char* label : {"dynamic_atlas_0", "dynamic_plate_2", "dynamic_glass_mask_1"})
        EXPECT_TRUE(graph.contains(QStringLiteral(":v]format=rgba,setpts=PTS[") +
                                   QString::fromLatin1(label) + u']'))
            << label;
    EXPECT_TRUE(graph.endsWith(QStringLiteral("[dynamiced]")));
    // The first input is the source and the second the atlas of overlay 0; each path follows its
    // -i, hence the final + 1.
    const qsizetype sourceInput = arguments.indexOf(QStringLiteral("-i"));
    const QString atlas =
        arguments.at(arguments.indexOf(QStringLiteral("-i"), sourceInput + 1) + 1);
    const QString workFolder = QFileInfo(atlas).absolutePath();
    EXPECT_TRUE(QFileInfo(workFolder).fileName().startsWith(QStringLiteral("Morvane-dynamic-p")));
    EXPECT_TRUE(TemporaryFolder::owner(QFileInfo(workFolder).fileName()).has_value());
    EXPECT_TRUE(QFileInfo(atlas).fileName().endsWith(QStringLiteral("-atlas.png")));

    test::waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
    EXPECT_TRUE(QFileInfo::exists(r.output));
    const QStringList left =
        QDir(TemporaryFolder::path()).entryList({QStringLiteral("Morvane-dynamic-*")}, QDir::Dirs);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

TEST_F(DynamicExportTest, ABlockTooLargeForItsCanvasEndsTheExportWithItsError) {
    FragmentExportRequest r = request(QStringLiteral("large.mp4"));
    // 400 points on an 8K canvas across the whole width: even shrunk to fit, cells of about 740
    // pixels, an atlas over 10,000 wide.
    r.effectsCanvas = QSizeF(7680, 4320);
    std::vector<VideoDynamicOverlay> large = overlays();
    // With one decimal this stopwatch has 10 slots, but the atlas holds 14 glyph cells: 14 × 740 =
    // 10,360 pixels, past the 8192 limit even though the block itself fits the canvas.
    large[0].style.fontSize = 400;
    large[0].width = 1;
    r.videoDynamics = large;
    std::optional<VideoDynamicRenderer::RenderError> failure;
    // Only this error type is caught; another exception would leave the test body and be reported
    // by gtest as a failure.
    try {
        test::waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
    } catch (const VideoDynamicRenderer::RenderError& error) {
        failure = error;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), VideoDynamicRenderer::RenderError::Case::tooLarge);
    // A failed export must leave neither an output file nor a work folder behind.
    EXPECT_FALSE(QFileInfo::exists(r.output));
    EXPECT_TRUE(QDir(TemporaryFolder::path())
                    .entryList({QStringLiteral("Morvane-dynamic-*")}, QDir::Dirs)
                    .isEmpty());
}

} // namespace
} // namespace morvane
