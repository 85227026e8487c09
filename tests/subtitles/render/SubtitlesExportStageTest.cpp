/*
 * Exports short fragments with burned-in subtitles and compares decoded frames with pictures put
 * together from the source frame and the subtitle renderer's own drawing. Between them the tests
 * follow a subtitle track through the layer size, the ffmpeg arguments, the finished file and the
 * separate pictures the layer is made of. The fixture's request() supplies a full HD export of 0…3
 * s that tests adjust before running it. Exports are lossy, so frames are compared by PSNR: high
 * against the expected picture, low against the bare one where subtitles must show. Work folders
 * must be gone after an export, whether it succeeds or fails.
 */
#include "subtitles/render/SubtitlesExportStage.h"

#include "core/FragmentExportError.h"
#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "editor/assembly/StandardExportStages.h"
#include "reframe/VerticalReframe.h"
#include "render/FragmentExportSupport.h"
#include "render/FragmentExporter.h"
#include "subtitles/SubtitleRenderer.h"
#include "subtitles/SubtitleTypography.h"
#include "subtitles/render/SubtitleTypographyRenderer.h"
#include "support/AwaitTask.h"
#include "support/ExportTestSupport.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/TimelineMediaSupport.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace morvane;
using namespace morvane::test;

namespace {

// Used both for the burned-in cue and for the pictures and geometry it is compared with, so the
// two sides cannot drift apart.
const QString line = QStringLiteral("Вшитые субтитры");

// 3 s of 1920×1080 testsrc2 at 30 fps.
QString fullHdSource() {
    return MediaFixtures::make(QStringLiteral("subtitles-1080p.mp4"),
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=3"),
                                QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                QStringLiteral("-g"), QStringLiteral("30")});
}

// The line covers only the middle second of a three-second track. Frames at 0.5, 1.5 and 2.5 s
// therefore fall before, within and after it.
SubtitleTrack burnedTrack() {
    SubtitleCue cue;
    cue.start = 1;
    cue.end = 2;
    cue.text = line;
    SubtitleTrack track;
    track.start = 0;
    track.end = 3;
    track.burnIn = true;
    track.cues = CowVector<SubtitleCue>({cue});
    return track;
}

class SubtitlesExportStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
    }

    // Source size and input are independent here: a test that passes a clip of another size must
    // also set sourceWidth and sourceHeight, as the late-picture test does.
    FragmentExportRequest request(const QString& input) const {
        FragmentExportRequest r;
        r.stages = standardExportStages();
        r.executable = ffmpeg;
        r.input = input;
        r.output = folder.filePath(QStringLiteral("out.mp4"));
        r.startTime = 0;
        r.duration = 3;
        r.sourceWidth = 1920;
        r.sourceHeight = 1080;
        r.subtitles = burnedTrack();
        return r;
    }

    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
    CancellationTokenPtr token = CancellationToken::create();
};

} // namespace

// The cases build on one another in a single request. Odd source sides go up to the next even
// number, 1279×719 to 1280×720, and a reframe turns the layer upright. An effects canvas then wins
// over the reframe, which is still set, and its fractions are dropped: 1000.9×500.5 gives
// 1000×500.
TEST_F(SubtitlesExportStageTest, TheLayerIsTheOutputSizeMadeEven) {
    FragmentExportRequest r;
    r.stages = standardExportStages();
    r.sourceWidth = 1279;
    r.sourceHeight = 719;
    EXPECT_EQ(SubtitlesExportStage::layerSize(r), QSize(1280, 720));
    r.verticalReframe = VerticalReframe{};
    EXPECT_EQ(SubtitlesExportStage::layerSize(r), QSize(720, 1280));
    r.effectsCanvas = QSizeF(1000.9, 500.5);
    EXPECT_EQ(SubtitlesExportStage::layerSize(r), QSize(1000, 500));
}

TEST_F(SubtitlesExportStageTest, BurnedSubtitlesShowOnlyDuringTheirLine) {
    const QString source = fullHdSource();
    const FragmentExportRequest r = request(source);

    std::optional<FragmentCommand> command = waitForTask(FragmentExporter::command(r, token));
    ASSERT_TRUE(command);
    // Copied out before the command is released, since the checks below still need the arguments.
    const QStringList arguments = command->arguments;
    command.reset(); // its work files go with it
    // The search matches a whole argument, so a filter that merely contains the word is not found.
    // Counting from it, -f is one place before, -safe and 0 follow, then the input option, and the
    // list's path is four places after.
    const qsizetype second = arguments.indexOf(QStringLiteral("concat"));
    ASSERT_GT(second, 0);
    EXPECT_EQ(arguments.mid(second - 1, 4),
              (QStringList{QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                           QStringLiteral("0")}));
    EXPECT_TRUE(arguments[second + 4].endsWith(QStringLiteral("/subtitles.ffconcat")));
    const QString graph = arguments[arguments.indexOf(QStringLiteral("-filter_complex")) + 1];
    // The layer holds the line's band only and is laid at its corner.
    const QRect band =
        SubtitleBoxGeometry::of({}, 1920, 1080, SubtitleRenderer::textSize(line, {}, 1920),
                                std::nullopt, std::nullopt)
            .drawnArea.toAlignedRect();
    // The pattern is anchored at both ends, so an extra filter anywhere fails the test. The
    // picture is padded to even sides and keeps its own times, while the layer's times are made to
    // start at zero. With eof_action=pass the picture goes on uncovered once the layer has ended.
    const QRegularExpressionMatch laid =
        QRegularExpression(
            QStringLiteral(
                "^\\[0:0\\]pad=ceil\\(iw/2\\)\\*2:ceil\\(ih/2\\)\\*2,setpts=PTS\\[base\\];"
                "\\[1:v\\]format=rgba,setpts=PTS-STARTPTS,scale=out_"
                "color_matrix=bt709:out_range=tv,format=yuva420p\\[text\\];"
                "\\[base\\]\\[text\\]overlay=(\\d+):(\\d+):eof_action=pass:repeatlast=1"
                "\\[captioned\\]$"))
            .match(graph);
    ASSERT_TRUE(laid.hasMatch()) << graph.toStdString();
    EXPECT_NEAR(laid.captured(1).toInt(), band.left(), 2);
    EXPECT_NEAR(laid.captured(2).toInt(), band.top(), 2);
    // The export has to map the graph's output; mapping the input stream instead would give a
    // valid file without subtitles.
    EXPECT_EQ(arguments[arguments.indexOf(QStringLiteral("-map")) + 1],
              QStringLiteral("[captioned]"));

    waitForTask(FragmentExporter::exportFragment(r, token));
    EXPECT_EQ(temporary.entries().filter(QStringLiteral("Morvane-overlay-")), QStringList());

    const SubtitleBoxGeometry g = SubtitleRenderer::geometry(line, {}, 1920, 1080);
    // The margin of 8 pixels takes in the edges of the box. Only this area is compared, because
    // over the whole frame a missing line would hardly change the score.
    const QRect box = g.box.adjusted(-8, -8, 8, 8).toAlignedRect();
    const QImage subtitles = SubtitleRenderer::bitmap(line, {}, 1920, 1080);
    // Outside the line the exported frame must match the bare source. Within it the frame must
    // match the source with the subtitle bitmap on top and also differ clearly from the source
    // alone, which a faint or absent line would not.
    for (const double at : {0.5, 1.5, 2.5}) {
        const QImage plain = engineFrame(source, at).convertToFormat(QImage::Format_RGB32);
        QImage expected = plain;
        if (at == 1.5) {
            QPainter painter(&expected);
            painter.drawImage(0, 0, subtitles);
        }
        const QImage exported = engineFrame(r.output, at).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(exported.size(), QSize(1920, 1080));
        saveFrame(r.output, at, QStringLiteral("subtitles-burned-%1.png").arg(int(at * 10)));
        EXPECT_GE(lumaPsnr(exported.copy(box), expected.copy(box)), 30) << at;
        if (at == 1.5) {
            EXPECT_LT(lumaPsnr(exported.copy(box), plain.copy(box)), 25) << "subtitles drawn";
        }
    }
}

TEST_F(SubtitlesExportStageTest, APictureThatBeginsAfterItsSoundKeepsItsPlaceUnderTheSubtitles) {
    // The recording's picture begins 0.5 s after its sound. Burned-in subtitles alone keep the
    // frames' own times: counted from the first frame, the picture would be written 0.5 s early
    // against the sound. The line still shows during its time, 1…2 s of the fragment.
    FragmentExportRequest r = request(MediaFixturesRecordings::latePicture());
    r.sourceWidth = 320;
    r.sourceHeight = 240;
    waitForTask(FragmentExporter::exportFragment(r, token));
    const QJsonObject answer = probe(r.output);
    const double picture = streamStart(answer, QStringLiteral("video"));
    const double sound = streamStart(answer, QStringLiteral("audio"));
    // Half a frame at 30 fps, about 0.017 s, is allowed, so a shift of even one whole frame is
    // noticed.
    EXPECT_NEAR(picture - sound, MediaFixturesRecordings::latePictureStart, 0.5 / 30);
    EXPECT_NEAR(formatDuration(answer), 3, 1.0 / 30);

    // The box is cut to the frame because QImage::copy() fills whatever lies outside with blank
    // pixels, and those would count as matching in both pictures.
    const QRect box = SubtitleRenderer::geometry(line, {}, 320, 240)
                          .box.adjusted(-2, -2, 2, 2)
                          .toAlignedRect()
                          .intersected(QRect(0, 0, 320, 240));
    // The first moment is 0.8 s and not 0.5 s: the picture has only just begun at 0.5 s, while 0.8
    // s is clear of that start and still before the line at 1 s.
    for (const double at : {0.8, 1.5, 2.5}) {
        const QImage plain =
            engineFrame(r.input, at).convertToFormat(QImage::Format_RGB32).copy(box);
        const QImage exported =
            engineFrame(r.output, at).convertToFormat(QImage::Format_RGB32).copy(box);
        if (at == 1.5)
            EXPECT_LT(lumaPsnr(exported, plain), 25) << "subtitles drawn";
        else
            EXPECT_GE(lumaPsnr(exported, plain), 30) << at;
    }
}

namespace {

// A line 0.5…2.5 s of four word blocks, the second entering with a bounce and one placed and
// coloured by hand.
SubtitleTrack styledTrack() {
    SubtitleTrack track = burnedTrack();
    track.style.wordSpring = false;
    SubtitleCue cue;
    cue.start = 0.5;
    cue.end = 2.5;
    cue.text = QStringLiteral("Раз два три четыре");
    // The text has to be set first, as the number of blocks comes from the cue's word count: four
    // words give four blocks, which the indexes 1 and 3 below rely on.
    SubtitleTypography typography = SubtitleTypography::assembly(cue.displayWordCount());
    // The blocks are taken out as a plain vector, changed and assigned back. Changes to the vector
    // alone would not reach the typography.
    std::vector<SubtitleBlock> blocks = typography.blocks.vector();
    blocks[1].animation = VideoTextEnterAnimation::bounce;
    blocks[3].centerX = 0.3;
    blocks[3].centerY = 0.2;
    blocks[3].fontSize = 90;
    blocks[3].color = VideoRGBA{1, 0.3, 0.2, 1};
    typography.blocks = blocks;
    cue.typography = typography;
    track.cues = CowVector<SubtitleCue>({cue});
    return track;
}

// Where a picture is not transparent.
QRect drawnArea(const QImage& picture) {
    QRect area;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

TEST_F(SubtitlesExportStageTest, StyledBlocksAreBurnedInAsPreviewed) {
    const QString source = fullHdSource();
    FragmentExportRequest r = request(source);
    r.subtitles = styledTrack();
    // The refusal check takes a fragment and not an export request, so the same track and range
    // are set up in that form as well.
    ClipSegment fragment;
    fragment.start = 0;
    fragment.end = 3;
    fragment.subtitles = r.subtitles;
    EXPECT_EQ(FragmentExportSupport::refusal(fragment, standardExportStages()), std::nullopt);
    waitForTask(FragmentExporter::exportFragment(r, token));
    EXPECT_EQ(temporary.entries().filter(QStringLiteral("Morvane-overlay-")), QStringList());

    const SubtitleCue& cue = r.subtitles->cues[0];
    const std::vector<VideoTextOverlay> overlays = SubtitleTypographyRenderer::typographyOverlays(
        cue, r.subtitles->style, 1920, 1080, std::nullopt);
    ASSERT_EQ(overlays.size(), 4u);
    // The second block is the one that bounces, so this moment, shortly after its start, catches
    // it while it is still moving.
    const double entry = overlays[1].start + 0.15;
    // During the bounce, settled, and within the closing fade (its last 0.14 s).
    for (const double at : {entry, 1.9, 2.45}) {
        // The frame shown at `at` began at a multiple of 1/30 s: its blocks are drawn then.
        const double shown = std::floor(at * 30 + 1e-9) / 30;
        const std::optional<QImage> blocks = SubtitleTypographyRenderer::typographyBitmap(
            SubtitleRenderer::typographyFrame(overlays, cue, shown), 1920, 1080);
        ASSERT_TRUE(blocks);
        QImage expected = engineFrame(source, at).convertToFormat(QImage::Format_RGB32);
        // Taken before the blocks are painted. Qt separates the two images when the painter starts
        // to write, so this one stays bare.
        const QImage plain = expected;
        {
            // The inner scope ends the painter, and with it the drawing, before the image is
            // compared.
            QPainter painter(&expected);
            painter.drawImage(0, 0, *blocks);
        }
        const QImage exported = engineFrame(r.output, at).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(exported.size(), QSize(1920, 1080));
        saveFrame(r.output, at, QStringLiteral("subtitles-styled-%1.png").arg(int(at * 100)));
        const QRect area = drawnArea(*blocks);
        ASSERT_FALSE(area.isEmpty()) << at;
        // The whole-frame score catches damage away from the text. The score around the blocks
        // catches blocks that are missing or misplaced, which the many unchanged pixels would
        // otherwise hide.
        const double whole = lumaPsnr(exported, expected);
        const double blocksShown = lumaPsnr(exported.copy(area), expected.copy(area));
        std::cout << "at " << at << " s: " << whole << " dB whole, " << blocksShown
                  << " dB around the blocks\n";
        EXPECT_GE(whole, 35) << at;
        EXPECT_GE(blocksShown, 30) << at;
        // The blocks were drawn: without them the region is clearly further off.
        EXPECT_GT(blocksShown, lumaPsnr(exported.copy(area), plain.copy(area)) + 3) << at;
    }
}

// A block set behind an object needs a mask to be cut out with. This one names a region for the
// whole fragment but has nothing prepared for it, and the export has to stop instead of drawing
// the text in front.
TEST_F(SubtitlesExportStageTest, BlocksBehindAnUncoveredSubjectFailTheExport) {
    FragmentExportRequest r = request(fullHdSource());
    SubtitleTrack track = styledTrack();
    SubtitleCue cue = track.cues[0];
    std::vector<SubtitleBlock> blocks = cue.typography->blocks.vector();
    blocks[0].behindObject = true;
    cue.typography->blocks = blocks;
    VideoForegroundMask mask;
    mask.region.start = 0;
    mask.region.end = 3;
    mask.region.box = SubjectBox{0.25, 0.25, 0.5, 0.5};
    mask.region.mode = VideoBlurMode::object;
    mask.region.enabled = true;
    cue.typography->foreground = mask;
    track.cues = CowVector<SubtitleCue>({cue});
    r.subtitles = track;
    try {
        waitForTask(FragmentExporter::exportFragment(r, token));
        // This failure does not end the test, so the checks for a leftover output file or work
        // folder still run.
        ADD_FAILURE() << "blocks behind an uncovered subject were exported";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::foregroundMaskNotReady);
    }
    EXPECT_FALSE(QFile::exists(r.output));
    EXPECT_EQ(temporary.entries().filter(QStringLiteral("Morvane-overlay-")), QStringList());
}

// The layer of styled blocks holds only where they are drawn: each picture, laid over the frame at
// the region's corner, gives the whole-frame picture of its stretch (the same pixels inside,
// nothing outside its own drawn area) through a bounce, a blurred entry and the closing fade. A
// block placed by hand near the top widens the region to take it in.
TEST_F(SubtitlesExportStageTest, StyledPicturesAreTheWholeFramesPicturesCutOut) {
    const int width = 640;
    const int height = 360;
    // The same track with its hand-placed block returned to the others, so all four lie in the
    // lower half. Together with the unchanged track it gives one narrow region at the bottom and
    // one that reaches up.
    SubtitleTrack bottom = styledTrack();
    {
        SubtitleCue cue = bottom.cues[0];
        std::vector<SubtitleBlock> blocks = cue.typography->blocks.vector();
        blocks[2].animation = VideoTextEnterAnimation::blurFade;
        blocks[3].centerX.reset();
        blocks[3].centerY.reset();
        cue.typography->blocks = blocks;
        bottom.cues = CowVector<SubtitleCue>({cue});
    }
    for (const SubtitleTrack& track : {bottom, styledTrack()}) {
        const bool placed = track.cues[0].typography->blocks[3].centerY.has_value();
        QTemporaryDir into;
        ASSERT_TRUE(into.isValid());
        const SubtitleBurnInLayer::Layer written = waitForTask(
            SubtitleBurnInLayer::overlay(track, 0, 3, width, height, into.path(), std::nullopt,
                                         token, SubtitleTypographyRenderer::painter()));
        const QRect region = written.region;
        // The remainders add up to zero when the corner and both sides are even. The layer is
        // overlaid as 4:2:0 video, whose colour planes have half the resolution, so an odd corner
        // could not be placed exactly.
        EXPECT_EQ(region.x() % 2 + region.y() % 2 + region.width() % 2 + region.height() % 2, 0);
        if (placed) {
            // The placed block is centred at 0.2 of the height, 72 of 360 pixels, so its upper
            // edge, and with it the region's, must lie above 72. Without it the region has to
            // start below 180.
            EXPECT_LT(region.top(), height / 5);
        } else {
            EXPECT_GT(region.top(), height / 2);
        }
        EXPECT_LT(region.height(), height) << placed;

        QFile list(written.list);
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        const QStringList listed = QString::fromUtf8(list.readAll()).split(u'\n');
        // Computed with the same track, range and size as the written layer, so stretch k belongs
        // to the k-th picture in the list.
        const std::vector<SubtitleBurnInLayer::Stretch> cut = SubtitleBurnInLayer::stretches(
            track, 0, 3,
            SubtitleBurnInLayer::TypographyLayout{width, height,
                                                  SubtitleTypographyRenderer::blockSize});
        int drawn = 0;
        for (std::size_t k = 0; k < cut.size(); ++k) {
            // One heading line is followed by three lines for each stretch, the first of which
            // names the picture between single quotes: stretch 0 is at line index 1, stretch 2 at
            // index 7.
            const QString file = listed[int(1 + 3 * k)].section(u'\'', 1, 1);
            const QImage picture(QDir(into.path()).filePath(file));
            ASSERT_EQ(picture.size(), region.size()) << file.toStdString();
            QImage whole(width, height, QImage::Format_RGBA8888);
            whole.fill(Qt::transparent);
            // For a stretch without blocks this stays empty and the whole picture stays
            // transparent, so the file written for it must be blank yet still have the region's
            // size.
            QRect area;
            if (const auto& frame = cut[k].typography) {
                whole = SubtitleTypographyRenderer::typographyImage(*frame, width, height)
                            .convertToFormat(QImage::Format_RGBA8888);
                area = SubtitleTypographyRenderer::typographyArea(*frame, width, height);
                ++drawn;
            }
            EXPECT_EQ(picture.convertToFormat(QImage::Format_RGBA8888), whole.copy(region))
                << file.toStdString();
            // Nothing is drawn outside the picture's own area either, which the region is made of.
            int outside = 0;
            // The comparison above looks only inside the region, so a block cut off at its edge
            // would be lost from both sides unnoticed. Counting visible pixels outside the
            // reported area catches that.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    outside += !area.contains(x, y) && qAlpha(whole.pixel(x, y)) > 0;
            EXPECT_EQ(outside, 0) << file.toStdString();
        }
        // Guards against passing with nothing compared: the animations have to be split into many
        // pictures, so a handful of stretches would mean they were not drawn step by step.
        EXPECT_GT(drawn, 10);
    }
}
