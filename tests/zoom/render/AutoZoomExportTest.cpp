/*
 * Checks that an exported fragment shows the same zoom as the paused preview, and that the
 * exporter orders, builds and refuses its zoom stage properly. The picture tests build a request,
 * run ffmpeg through the exporter and compare frames of the result with frames rendered by the
 * zoom layer from the source. The others look at the filter graph, the command or a single stage
 * without comparing pictures. Source, request and zooms all use the same four seconds at 25 frames
 * a second, apart from the ten-minute test, which builds its own input.
 */
#include "zoom/render/AutoZoomExportStage.h"

#include "core/FragmentExportError.h"
#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "platform/av/ImageGenerator.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/LayoutExportStage.h"
#include "reframe/render/ReframeLayoutLayer.h"
#include "render/FragmentExportSupport.h"
#include "render/FragmentExporter.h"
#include "subtitles/render/SubtitlesExportStage.h"
#include "support/AwaitTask.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "tools/FFmpegExporter.h"
#include "tools/ToolLocator.h"
#include "tracking/CanvasTestSupport.h"
#include "tracking/VideoAutoZoomRenderer.h"
#include "zoom/render/AutoZoomLayer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace morvane {
namespace {

// Has to match the rate of the generated source, since it turns frame numbers into times: frame 50
// is at 50 / 25 = 2 s.
constexpr double rate = 25;

// Four seconds of testsrc2 at 1280 × 720, 25 frames a second, a key frame every second.
QString source() {
    return test::MediaFixtures::make(
        QStringLiteral("zoom-720p.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1280x720:rate=25:duration=4"), QStringLiteral("-g"),
         QStringLiteral("25"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p")});
}

// A 2× zoom of [0.5, 3.5) with ramps of 0.35 and 0.45 s centred on (0.7, 0.3).
VideoAutoZoom fullFrameZoom() {
    // Only the range and the centre are set. The scale and the ramps are the defaults of the type,
    // so a change of those defaults changes what these tests draw.
    VideoAutoZoom zoom;
    zoom.start = 0.5;
    zoom.end = 3.5;
    zoom.centerX = 0.7;
    zoom.centerY = 0.3;
    return zoom;
}

// The program's stages of the layout, the zoom and the subtitles, in their order.
FragmentExportStageList stages() {
    return {std::make_shared<LayoutExportStage>(), std::make_shared<AutoZoomExportStage>(),
            std::make_shared<SubtitlesExportStage>()};
}

class AutoZoomExportTest : public ::testing::Test {
protected:
    // Missing media tools fail the test and do not skip it. The path is read only after the check
    // that the tools are complete.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
    }

    // The duration and size repeat those of `source()` and have to change together with it. Each
    // name gives its own output file in the test's folder.
    FragmentExportRequest request(const QString& name, std::vector<VideoAutoZoom> zooms) const {
        FragmentExportRequest r;
        r.stages = stages();
        r.executable = ffmpeg;
        r.input = source();
        r.output = folder.filePath(name);
        r.duration = 4;
        r.mode = ExportMode::precise;
        r.sourceWidth = 1280;
        r.sourceHeight = 720;
        r.autoZooms = std::move(zooms);
        return r;
    }

    // Exports the fragment, then compares frame n of the file with the paused preview of source
    // frame n at its time (the layout's canvas, then the zoom layer) for every n of `frames`.
    void expectPreviewMatchesExport(const FragmentExportRequest& r, const std::set<int>& frames) {
        // The export has to be finished before the output is opened below.
        test::waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
        av::ImageGenerator sourceStills(r.input);
        av::ImageGenerator exportedStills(r.output);
        // The layer gets the same zooms and the same plan as the export, so a difference between
        // the pictures comes from the drawing and not from the input.
        const auto layer = AutoZoomLayer::make(r.autoZooms, r.verticalReframe);
        ASSERT_TRUE(layer);
        for (const int n : frames) {
            // One time serves both files, because the fragment starts with the source: frame n of
            // the export shows frame n of the source.
            const double time = n / rate;
            // A quarter frame in: the frame shown at `time` whatever the rounding of its stamp.
            QImage still = sourceStills.image(time + 0.25 / rate).image;
            if (r.verticalReframe)
                still = ReframeLayoutLayer::canvas(still, *r.verticalReframe, time);
            EffectFrame frame;
            // The layer gets the exact frame time. The quarter frame, 0.25 / 25 = 0.01 s, only
            // helps to pick the still and would shift the ramps if it were passed on.
            frame.time = time;
            const QImage preview = layer->render(still, frame);
            const QImage exported = exportedStills.image(time + 0.25 / rate).image;
            // The sizes must agree before pixels can be compared. The pictures themselves need
            // only be alike to 35 dB, because the export is encoded with loss and cannot match
            // exactly.
            ASSERT_EQ(exported.size(), preview.size()) << n;
            EXPECT_GE(test::lumaPsnr(preview, exported), 35) << "frame " << n;
        }
    }

    // Frames 0, 5 … 95, twenty in all. The zoom of 0.5–3.5 s covers frames 13 to 87, so the set
    // holds frames before it, in both ramps, at full scale and after it.
    static std::set<int> everyFifthFrame() {
        std::set<int> frames;
        for (int n = 0; n < 100; n += 5)
            frames.insert(n);
        return frames;
    }

    test::PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
};

TEST_F(AutoZoomExportTest, AFullFrameZoomLooksAlikeInPreviewAndExport) {
    expectPreviewMatchesExport(request(QStringLiteral("zoom.mp4"), {fullFrameZoom()}),
                               everyFifthFrame());
}

// Tilts on both axes around a pivot of (0.4, 0.6), away from the zoom's centre at (0.7, 0.3).
// Mixing up the two points or the two axes in one of the renderers would show in the pictures.
TEST_F(AutoZoomExportTest, ATiltedZoomLooksAlikeInPreviewAndExport) {
    VideoAutoZoom zoom = fullFrameZoom();
    VideoAutoZoomTilt tilt;
    tilt.setAxes(9, -6);
    tilt.pivotX = 0.4;
    tilt.pivotY = 0.6;
    tilt.fillSpace = true;
    zoom.tilt = tilt;
    expectPreviewMatchesExport(request(QStringLiteral("tilted.mp4"), {zoom}), everyFifthFrame());
}

TEST_F(AutoZoomExportTest, ATrackedZoomLooksAlikeWhereverItsGeometryChanges) {
    // The object's confident centres cross the frame from the upper left to the lower right.
    const std::vector<VideoAutoZoom> zooms{test::trackedZoom(
        {{0.5, 0.25, 0.3, true, std::nullopt}, {3.5, 0.75, 0.7, true, std::nullopt}}, 0.5, 3.5,
        1280, 720)};
    ASSERT_TRUE(VideoAutoZoom::valid(zooms));

    // To the regular frames come those whose geometry differs from the frame before, where a crop
    // applied one frame early or late would be seen. The loop starts at 1 because frame 0 has no
    // predecessor.
    std::set<int> frames = everyFifthFrame();
    for (int n = 1; n < 100; ++n)
        if (VideoAutoZoomRenderer::geometry(1280, 720, zooms, n / rate) !=
            VideoAutoZoomRenderer::geometry(1280, 720, zooms, (n - 1) / rate))
            frames.insert(n);
    // Twenty frames come from the regular set, so more than 40 means that at least 21 others were
    // added because the geometry changed. It guards against a track that hardly moves and would
    // test little.
    ASSERT_GT(frames.size(), 40u);
    expectPreviewMatchesExport(request(QStringLiteral("tracked.mp4"), zooms), frames);
}

TEST_F(AutoZoomExportTest, APanelZoomOfTwoHalvesLooksAlikeInPreviewAndExport) {
    VideoAutoZoom zoom = fullFrameZoom();
    zoom.scope = VideoAutoZoomScope::panel;
    zoom.panelID = VideoAutoZoom::legacyBottomPanelID;
    FragmentExportRequest r = request(QStringLiteral("halves.mp4"), {zoom});
    // The plan is set on the request and so reaches both sides: the export's layout stage and the
    // canvas drawn for the preview. The zoom's centre y of 0.3 counts within the bottom half,
    // which is 0.5 + 0.3 × 0.5 = 0.65 of the output.
    r.verticalReframe = VerticalReframe::stacked(0, 4, 1280, 720, 720);
    expectPreviewMatchesExport(r, everyFifthFrame());
}

TEST_F(AutoZoomExportTest, ATenMinuteTrackedZoomChangingAtEveryFrameRunsFromAScript) {
    // The object crosses the frame every two seconds, back and forth for ten minutes at 30
    // frames a second: the crop moves at nearly every frame, so the trees hold thousands of runs.
    std::vector<ReframeSample> samples;
    // 301 samples two seconds apart cover 0 to 600 s. Even ones lie at (0.15, 0.2) and odd ones at
    // (0.85, 0.8), so the object turns round at every sample.
    for (int i = 0; i <= 300; ++i)
        samples.push_back({i * 2.0, i % 2 ? 0.85 : 0.15, i % 2 ? 0.8 : 0.2, true, std::nullopt});
    const std::vector<VideoAutoZoom> zooms{test::trackedZoom(samples, 0, 600)};
    ASSERT_TRUE(VideoAutoZoom::valid(zooms));
    std::vector<TrackingFrameStamp> frames;
    // 600 s at 30 frames a second make 18,000 stamps, one for each frame the zoom covers.
    for (int n = 0; n < 18000; ++n)
        frames.push_back({n / 30.0, n / 30.0, n / 30.0});
    const std::optional<QString> graph =
        VideoAutoZoomRenderer::filterGraph(QStringLiteral("picture"), QStringLiteral("zoomed"),
                                           zooms, 1920, 1080, 0, 600, std::nullopt, frames);
    ASSERT_TRUE(graph);
    // More conditions than the 18,000 frames. Together with the size below, this proves that the
    // graph is really a long one and not shortened by a track that stands still.
    EXPECT_GT(graph->count(QStringLiteral("if(lt(n,")), 25000);
    EXPECT_GT(graph->toUtf8().size(), 10 * FFmpegExporter::longGraphBytes);
    // ffmpeg parses the whole graph before the first frame; two frames prove it holds.
    test::waitForTask(FFmpegExporter::run(
        ffmpeg,
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=600"),
         QStringLiteral("-filter_complex"), QStringLiteral("[0:v]null[picture];") + *graph,
         QStringLiteral("-map"), QStringLiteral("[zoomed]"), QStringLiteral("-frames:v"),
         QStringLiteral("2"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
        CancellationToken::create()));
}

TEST_F(AutoZoomExportTest, TheExportRunsTheStagesItIsHandedInStageOrder) {
    FragmentExportRequest r = request(QStringLiteral("ordered.mp4"), {fullFrameZoom()});
    // Only builds the command and does not run it, so its arguments can be read as text.
    const auto command =
        test::waitForTask(FragmentExporter::command(r, CancellationToken::create()));
    ASSERT_TRUE(command);
    const QString graph = command->arguments.at(command->arguments.indexOf("-filter_complex") + 1);
    EXPECT_TRUE(graph.contains(QStringLiteral("[base]sendcmd=c=")));
    // With a progress of 0 the width is 2 × ceil(1280 × 1 / 2) = 1280, the unzoomed size. Halving,
    // rounding up and doubling keeps the width even at other scales.
    EXPECT_TRUE(graph.contains(QStringLiteral(",scale@zoomed=w='2*ceil(1280*(1+(1*(0)))/2)'")));
    EXPECT_TRUE(graph.endsWith(QStringLiteral("setsar=1[zoomed]")));

    FragmentExportRequest reversed = r;
    // The list is handed over backwards and the arguments before the last must stay the same, so
    // the exporter has to sort by stage and not trust the order of the list.
    std::reverse(reversed.stages.begin(), reversed.stages.end());
    const auto same =
        test::waitForTask(FragmentExporter::command(reversed, CancellationToken::create()));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->arguments.mid(0, same->arguments.size() - 1),
              command->arguments.mid(0, command->arguments.size() - 1));

    // Handed no zoom stage, the export refuses the zoomed fragment as before it existed.
    FragmentExportRequest without = r;
    std::erase_if(without.stages,
                  [](const auto& stage) { return stage->stage() == EffectStage::zoom; });
    ClipSegment segment;
    segment.end = 4;
    // Copies only the effect records shared by a request and a segment, zooms included. The
    // segment's own range stays as set above.
    static_cast<EffectRecords&>(segment) = r;
    // The refusal is tested in two places: here as an answer that can be had before exporting, and
    // below as the error thrown when the command is built all the same.
    const std::optional<FragmentExportError> refusal =
        FragmentExportSupport::refusal(segment, without.stages);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->errorCase(), FragmentExportError::Case::zoom);
    try {
        test::waitForTask(FragmentExporter::command(without, CancellationToken::create()));
        // Reached only if nothing was thrown. Without it the test would pass silently when the
        // fragment is accepted.
        ADD_FAILURE() << "the zoomed fragment was not refused";
    } catch (const FragmentExportError& error) {
        EXPECT_EQ(
            error.errorDescription(),
            QStringLiteral("Экспорт фрагментов с автоматическим и отслеживаемым зумом пока не "
                           "поддерживается. Уберите зум из этого фрагмента."));
    }
}

TEST_F(AutoZoomExportTest, AZoomTheStageCannotDrawFailsTheStageWithAnInvalidRange) {
    // A panel zoom whose panel moves at a scene change under it.
    const QUuid panelID = QUuid::createUuid();
    // Both scenes hold a panel with the same ID, in the top half for 0–2 s and in the bottom half
    // for 2–4 s. The zoom of 0.5–3.5 s runs across the change at 2 s and so has no single place
    // for its panel.
    SmartPanel before;
    before.id = panelID;
    before.destination = {0, 0, 1, 0.5};
    SmartPanel after = before;
    after.destination = {0, 0.5, 1, 0.5};
    StackedLayout layout;
    layout.smart = SmartLayout::make(
        {}, std::vector<SmartScene>{SmartScene{QUuid::createUuid(), 0, 2, {before}},
                                    SmartScene{QUuid::createUuid(), 2, 4, {after}}});
    VideoAutoZoom zoom = fullFrameZoom();
    zoom.scope = VideoAutoZoomScope::panel;
    zoom.panelID = panelID;
    FragmentExportRequest r = request(QStringLiteral("moving.mp4"), {zoom});
    r.verticalReframe = VerticalReframe::stacked(0, 4, 1280, 720, 720, layout);
    // Built by hand in place of the exporter's, with just what the stage reads here: the end, the
    // records drawn in the range and the label of the incoming picture.
    FragmentExportPlan plan;
    plan.fragmentEnd = 4;
    plan.drawn = FeatureTable::drawnIn(r, 0, 4);
    plan.label = QStringLiteral("stacked");
    const AutoZoomExportStage stage;
    // The stage does accept the zoom as its own; the error comes only when the chain is built.
    // Frame times are not asked for, as the zoom is not tracked.
    ASSERT_TRUE(stage.applies(r, plan));
    EXPECT_FALSE(stage.needsFrameTimes(r, plan));
    try {
        stage.appendChain(r, plan);
        ADD_FAILURE() << "the stage was built";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Введите диапазон внутри видео, где OUT больше IN."));
    }
    // The label names the picture that the next stage would read. After a failure it must still be
    // the incoming one and not an output that was never made.
    EXPECT_EQ(plan.label, QStringLiteral("stacked"));
}

} // namespace
} // namespace morvane
