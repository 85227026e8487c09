/*
 * Checks the filter graphs for media overlays in two ways: as exact text, and by running them in
 * ffmpeg on generated test pictures. The maker functions build on each other, from picture() to
 * video() to block() and webcamPiece(), and a test then changes single fields. runGraphOn() starts
 * ffmpeg for the whole file; runGraph() discards its output, while graphFrames() reads the frames
 * back so that two graphs can be compared pixel by pixel. An overlay is tied to its stream by the
 * label stored under its id, so the same label must reach both the graph builder and the list of
 * sources.
 */
#include "media/render/VideoMediaExport.h"

#include "media/VideoMediaError.h"
#include "media/VideoMediaGeometry.h"
#include "support/ImageComparison.h"
#include "tools/ToolLocator.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

using namespace VideoMediaExport;

// At half the width and a ratio of 2:1, this is 320 × 160 in the middle of a 640 × 360 frame, the
// source of many numbers expected below. When a graph is run, the picture comes from a lavfi
// source and not from sourcePath.
VideoMediaOverlay picture(double start, double end) {
    VideoMediaOverlay overlay;
    overlay.name = QStringLiteral("Картинка");
    overlay.sourcePath = QStringLiteral("/tmp/picture.png");
    overlay.kind = VideoMediaKind::image;
    overlay.sourceWidth = 200;
    overlay.sourceHeight = 100;
    overlay.start = start;
    overlay.end = end;
    overlay.centerX = 0.5;
    overlay.centerY = 0.5;
    overlay.width = 0.5;
    return overlay;
}

// The ratio becomes 16:9, so on a 640 × 360 frame the layer measures 320 × 180 and its source fits
// without a cut.
VideoMediaOverlay video(double start, double end) {
    VideoMediaOverlay overlay = picture(start, end);
    overlay.kind = VideoMediaKind::video;
    overlay.sourcePath = QStringLiteral("/tmp/video.mp4");
    overlay.sourceDuration = 60;
    overlay.sourceWidth = 320;
    overlay.sourceHeight = 180;
    return overlay;
}

VideoMediaOverlay block(double start, double end) {
    VideoMediaOverlay overlay = video(start, end);
    overlay.mode = VideoMediaMode::block;
    // The lower 35 percent of the frame at full width: 0.65 + 0.35 = 1.
    overlay.viewport = SubjectBox{0, 0.65, 1, 0.35};
    return overlay;
}

// Pieces given the same `group` belong to one camera. Reveals are left unset here, and tests that
// need them add them.
VideoMediaOverlay webcamPiece(double start, double end, const QUuid& group) {
    VideoMediaOverlay overlay = video(start, end);
    overlay.webcamGroupID = group;
    overlay.sourcePath = QStringLiteral("/tmp/camera.mp4");
    return overlay;
}

// Each call makes a new id, so a test that compares reveals must keep the ones it made. Ramps of
// 0.1 s fit even the 0.2 s reveals used below.
WebcamReveal reveal(double start, double end) {
    return {.id = QUuid::createUuid(),
            .start = start,
            .end = end,
            .coverage = 0.6,
            .rampIn = 0.1,
            .rampOut = 0.1};
}

// `offset` moves the first field while the second stays relative: stamps({0, 1}, 3) stands for
// frames at 3 and 4 s.
std::vector<TrackingFrameStamp> stamps(std::initializer_list<double> relative, double offset = 0) {
    std::vector<TrackingFrameStamp> list;
    for (const double time : relative)
        list.push_back({time + offset, time, 0});
    return list;
}

// Stamps of `seconds` at 30 frames a second from `start`.
std::vector<TrackingFrameStamp> everyFrame(double start, double seconds) {
    std::vector<TrackingFrameStamp> list;
    // Rounds to the nearest whole number of frames.
    for (int n = 0; n < int(seconds * 30 + 0.5); ++n)
        list.push_back({start + n / 30.0, n / 30.0, n == 0 ? 0 : (n - 0.5) / 30.0});
    return list;
}

// Labels follow the position in the list: src0, src1 and so on. Two overlays with the same id
// would share one entry, the later label replacing the earlier, so copies of an overlay need a new
// id before they come here.
Labels labelsOf(const std::vector<VideoMediaOverlay>& overlays) {
    Labels labels;
    for (std::size_t k = 0; k < overlays.size(); ++k)
        labels[overlays[k].id] = QStringLiteral("src%1").arg(k);
    return labels;
}

// Runs `graph` (from "[in]" to "[out]") on one second of a width × height testsrc2 picture in
// `folder`, each label of `labels` fed by the lavfi source beside it, the output written as
// `output` (ffmpeg's output arguments); returns ffmpeg's exit code with its messages.
std::pair<int, QString> runGraphOn(const QString& graph,
                                   const std::vector<std::pair<QString, QString>>& labels,
                                   int width, int height, const QTemporaryDir& folder,
                                   const QStringList& output) {
    const auto tools = ToolLocator::locateMediaTools();
    QStringList arguments{
        QStringLiteral("-v"),
        QStringLiteral("error"),
        QStringLiteral("-f"),
        QStringLiteral("lavfi"),
        QStringLiteral("-i"),
        QStringLiteral("testsrc2=size=%1x%2:rate=30:duration=1").arg(width).arg(height)};
    // The head defines each label the graph reads. The background becomes planar RGB; the media
    // streams become RGBA with square pixels.
    QString head = QStringLiteral("[0:v]format=gbrp[in];");
    // Input 0 is the background, so the media inputs count from 1 in the order of `labels`,
    // matching the order of the -i arguments.
    int input = 1;
    for (const auto& [label, source] : labels) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << source;
        head += QStringLiteral("[%1:v]format=rgba,setsar=1[").arg(input++) + label +
                QStringLiteral("];");
    }
    // Read from a file, the graph can be of any length without burdening the command line.
    const QString script = folder.filePath(QStringLiteral("graph.txt"));
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    file.write((head + graph).toUtf8());
    // Closing writes out the buffered text, which has to happen before ffmpeg opens the script.
    file.close();
    // The media sources often last two seconds; -t 1 ends the output after one.
    arguments << QStringLiteral("-filter_complex_script") << script << QStringLiteral("-map")
              << QStringLiteral("[out]") << QStringLiteral("-t") << QStringLiteral("1") << output;
    QProcess ffmpeg;
    ffmpeg.start(*tools.ffmpeg, arguments);
    // Blocks for up to two minutes; the exit code and messages are read afterwards.
    ffmpeg.waitForFinished(120000);
    return {ffmpeg.exitCode(), QString::fromUtf8(ffmpeg.readAllStandardError())};
}

// runGraphOn() with each overlay's label fed by a coloured stream of its source size, to no
// output.
std::pair<int, QString> runGraph(const QString& graph, const std::vector<VideoMediaOverlay>& media,
                                 const Labels& labels, int width, int height) {
    // A missing label makes at() throw here, before ffmpeg is started.
    std::vector<std::pair<QString, QString>> sources;
    for (const VideoMediaOverlay& overlay : media)
        sources.emplace_back(labels.at(overlay.id),
                             QStringLiteral("testsrc=size=%1x%2:rate=30:duration=2")
                                 .arg(overlay.sourceWidth)
                                 .arg(overlay.sourceHeight));
    QTemporaryDir folder;
    // The null muxer decodes and filters each frame but writes no file, which is enough to learn
    // whether ffmpeg accepts the graph.
    return runGraphOn(graph, sources, width, height, folder,
                      {QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
}

// The chains of a graph: split at every ";" that is not escaped.
QStringList chains(const QString& graph) {
    // The four backslashes in the source become one literal backslash in the pattern. "a\;b;c"
    // therefore gives two chains, "a\;b" and "c".
    return graph.split(QRegularExpression(QStringLiteral("(?<!\\\\);")));
}

// Passes when the call throws a VideoMediaError of the invalidGeometry case. A call that returns
// reaches ADD_FAILURE, and an exception of another type is not caught here.
void expectGeometryError(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const VideoMediaError& error) {
        EXPECT_EQ(error.errorCase(), VideoMediaError::Case::invalidGeometry);
    }
}

// Seven overlays go in, and each is dropped or kept for its own reason: hidden image, disabled,
// outside the range, or no frame in its window. The frame test touches the webcam pieces but not
// the ordinary picture, which stays even with an empty stamp list.
TEST(VideoMediaExportGraphTest, VisibleOverlaysDropHiddenPiecesAndPiecesWithoutAFrame) {
    const QUuid group = QUuid::createUuid();
    VideoMediaOverlay hidden = webcamPiece(0, 2, group);
    hidden.webcamImageHidden = true;
    VideoMediaOverlay hiddenBlock = block(0, 2);
    hiddenBlock.webcamImageHidden = true;
    const VideoMediaOverlay early = webcamPiece(0, 1, group);
    const VideoMediaOverlay late = webcamPiece(2, 3, group);
    VideoMediaOverlay disabled = picture(0, 3);
    disabled.enabled = false;
    // Wholly after the range from 0 to 4 s.
    const VideoMediaOverlay outside = picture(5, 6);
    const VideoMediaOverlay shown = picture(0.5, 1);
    const std::vector<VideoMediaOverlay> all{hidden,   hiddenBlock, early, late,
                                             disabled, outside,     shown};
    // Compares ids in order, so a changed order fails as well as a missing overlay.
    const auto ids = [](const std::vector<VideoMediaOverlay>& list) {
        std::vector<QUuid> result;
        for (const VideoMediaOverlay& overlay : list)
            result.push_back(overlay.id);
        return result;
    };
    // Frames only in [2, 3): the early piece has none in its window.
    EXPECT_EQ(ids(visibleOverlays(all, 0, 4, stamps({0, 0.5}, 2))),
              (std::vector<QUuid>{late.id, shown.id}));
    // Without a stamp list every piece is kept.
    EXPECT_EQ(ids(visibleOverlays(all, 0, 4, std::nullopt)),
              (std::vector<QUuid>{early.id, late.id, shown.id}));
    // An empty list fails every frame test.
    EXPECT_EQ(ids(visibleOverlays(all, 0, 4, std::vector<TrackingFrameStamp>{})),
              (std::vector<QUuid>{shown.id}));
}

TEST(VideoMediaExportGraphTest, BlocksAreSlicedWhereTheLayoutChanges) {
    // The first block is alone from 0 to 4 s and shares the frame from 4 to 10 s, so it is cut at
    // 4 s. The second sees one layout throughout and stays in one slice, which makes four overlays
    // with the picture.
    const VideoMediaOverlay first = block(0, 10);
    const VideoMediaOverlay second = block(4, 10);
    const VideoMediaOverlay plain = picture(0, 10);
    const Labels labels{{first.id, QStringLiteral("L")},
                        {second.id, QStringLiteral("M")},
                        {plain.id, QStringLiteral("P")}};
    const Expansion result = expandedBlocks(std::vector{first, second, plain}, labels, {}, 0, 10);
    ASSERT_EQ(result.overlays.size(), 4u);
    // A label in a filter graph can be read once, so two slices need two copies of the stream. The
    // single slice of M adds nothing to the prefix.
    EXPECT_EQ(result.prefix, QStringLiteral("[L]split=2[L_slice0][L_slice1];"));
    const VideoMediaOverlay& a = result.overlays[0];
    const VideoMediaOverlay& b = result.overlays[1];
    const VideoMediaOverlay& c = result.overlays[2];
    EXPECT_EQ(std::pair(a.start, a.end), std::pair(0.0, 4.0));
    EXPECT_EQ(std::pair(b.start, b.end), std::pair(4.0, 10.0));
    EXPECT_EQ(result.labels.at(a.id), QStringLiteral("L_slice0"));
    EXPECT_EQ(result.labels.at(b.id), QStringLiteral("L_slice1"));
    // Alone until 4 s the first block fills its viewport; then it shares it with the second.
    EXPECT_EQ(a.viewport->width, 1);
    EXPECT_NEAR(b.viewport->width, 0.5, 1e-12);
    // The animation's outer bounds stay at the block's own ends.
    EXPECT_EQ(a.animationStart, 0);
    EXPECT_EQ(b.animationEnd, 10);
    // One slice keeps its label but not its id.
    EXPECT_EQ(std::pair(c.start, c.end), std::pair(4.0, 10.0));
    EXPECT_NE(c.id, second.id);
    EXPECT_EQ(result.labels.at(c.id), QStringLiteral("M"));
    // An overlay that is not a block passes through unchanged, id included.
    EXPECT_EQ(result.overlays[3], plain);
    EXPECT_EQ(result.labels.at(plain.id), QStringLiteral("P"));
}

TEST(VideoMediaExportGraphTest, BlocksRefuseUnusableLabels) {
    const VideoMediaOverlay only = block(0, 10);
    // One character too long, empty, and two with characters outside those a label may use.
    for (const QString& label :
         {QString(121, u'a'), QString(), QStringLiteral("a-b"), QStringLiteral("a b")}) {
        SCOPED_TRACE(label.toStdString());
        expectGeometryError([&] {
            expandedBlocks(std::vector{only}, {{only.id, label}}, {}, 0, 10);
        });
    }
    // A block with no label at all is refused like one with a bad label.
    expectGeometryError([&] { expandedBlocks(std::vector{only}, {}, {}, 0, 10); });
    // 120 characters is the longest label accepted.
    EXPECT_NO_THROW(expandedBlocks(std::vector{only}, {{only.id, QString(120, u'a')}}, {}, 0, 10));
}

// Reveals from 2 to 6 s and 4 to 8 s cut the piece at each of their bounds: 2, 4, 6 and 8. The
// five slices hold no reveal, the first, both, the second and none. Every slice needs its own copy
// of the camera stream and of the foreground stream, hence the two splits by five.
TEST(VideoMediaExportGraphTest, OverlappingRevealsGiveASliceForEachCombination) {
    VideoMediaOverlay piece = webcamPiece(0, 10, QUuid::createUuid());
    const WebcamReveal first = reveal(2, 6);
    const WebcamReveal second = reveal(4, 8);
    piece.webcamReveals = std::vector{first, second};
    const Expansion result =
        expandedReveals(std::vector{piece}, {{piece.id, QStringLiteral("W")}},
                        {{piece.id, QStringLiteral("F")}}, 0, 10, std::nullopt);
    ASSERT_EQ(result.overlays.size(), 5u);
    EXPECT_EQ(result.prefix,
              QStringLiteral("[W]split=5[W_reveal0][W_reveal1][W_reveal2][W_reveal3][W_reveal4];"
                             "[F]split=5[F_reveal0][F_reveal1][F_reveal2][F_reveal3][F_reveal4];"));
    const std::vector<std::vector<WebcamReveal>> expected{
        {}, {first}, {first, second}, {second}, {}};
    // Slice k runs from bounds[k] to bounds[k + 1].
    const std::vector<double> bounds{0, 2, 4, 6, 8, 10};
    for (std::size_t k = 0; k < 5; ++k) {
        const VideoMediaOverlay& slice = result.overlays[k];
        EXPECT_EQ(std::pair(slice.start, slice.end), std::pair(bounds[k], bounds[k + 1]));
        // The reveals stay whole inside a slice, with their own start, end and id, even where the
        // slice covers only part of them.
        EXPECT_EQ(*slice.webcamReveals, expected[k]);
        EXPECT_EQ(result.labels.at(slice.id), QStringLiteral("W_reveal%1").arg(k));
        EXPECT_EQ(result.foregroundLabels.at(slice.id), QStringLiteral("F_reveal%1").arg(k));
        // The offset into the file grows by the time cut off in front. Without it the slice at 4 s
        // would show the recording from its beginning again.
        EXPECT_EQ(slice.sourceOffset, piece.sourceOffset + bounds[k]);
    }
    // With stamps only in [3, 5) the slices without a frame go.
    const Expansion stamped = expandedReveals(std::vector{piece}, {{piece.id, QStringLiteral("W")}},
                                              {}, 0, 10, stamps({0, 1}, 3));
    ASSERT_EQ(stamped.overlays.size(), 2u);
    EXPECT_EQ(stamped.overlays[0].start, 2);
    EXPECT_EQ(stamped.overlays[1].start, 4);
    // The piece has to be split, and there is no label to split.
    expectGeometryError([&] { expandedReveals(std::vector{piece}, {}, {}, 0, 10, std::nullopt); });
}

// The clock is a tiny black stream with one picture per stamp, each moved by setpts to its frame's
// time. Each webcam piece gets its own copy, named by its number, while ordinary pictures get
// none. The expression depends on the spacing: one constant, a straight line, or a lookup by frame
// number.
TEST(VideoMediaExportGraphTest, CameraClockTimesEveryFrame) {
    const QUuid group = QUuid::createUuid();
    const VideoMediaOverlay one = webcamPiece(0, 1, group);
    const VideoMediaOverlay two = webcamPiece(1, 2, group);
    // The time base is a nanosecond, so 0.5 s is written as 500000000. %1 is the number of stamps,
    // at which the endless colour source is cut off.
    const QString head = QStringLiteral(
        "color=c=black:s=2x2:r=1,trim=end_frame=%1,settb=expr=1/1000000000,setpts='");
    struct Case {
        std::vector<TrackingFrameStamp> frames;
        QString expression;
    };
    // Steps of 0.04 s fit one formula in N. In the last list the second step is 0.06 s, so each
    // time is looked up separately.
    const std::vector<Case> cases{
        {stamps({0.5}), QStringLiteral("500000000")},
        {stamps({0, 0.04, 0.08}), QStringLiteral("floor((N*0.040000000000000001+0)*1000000000)")},
        {stamps({0, 0.04, 0.1}), QStringLiteral("if(lt(N,1),0,if(lt(N,2),40000000,100000000))")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression.toStdString());
        const Clock clock =
            cameraClock(std::vector{one, picture(0, 1)}, c.frames, QStringLiteral("k"));
        // One reader needs no split, so the source is passed on through null.
        EXPECT_EQ(clock.graph, head.arg(c.frames.size()) + c.expression +
                                   QStringLiteral("'[k_source];[k_source]null[k_0];"));
        EXPECT_EQ(clock.labels, (Labels{{one.id, QStringLiteral("k_0")}}));
    }
    const Clock pair = cameraClock(std::vector{one, two}, stamps({0.5}), QStringLiteral("k"));
    EXPECT_TRUE(pair.graph.endsWith(QStringLiteral("[k_source]split=2[k_0][k_1];")));
    EXPECT_EQ(pair.labels.at(two.id), QStringLiteral("k_1"));
    // Without stamps there is nothing to time, and the graph stays empty.
    EXPECT_TRUE(cameraClock(std::vector{one}, std::nullopt, QStringLiteral("k")).graph.isEmpty());
    EXPECT_TRUE(
        cameraClock(std::vector{picture(0, 1)}, stamps({0.5}), QStringLiteral("k")).labels.empty());
    // A longer irregular list is a balanced tree.
    const std::vector<double> times{0, 0.1, 0.3, 0.6, 1.0};
    // The five times are halved at index 2, then the right half at 3 and 4. The first frame
    // therefore needs two tests and the last one three.
    EXPECT_EQ(frameTimeLookup(times, 0, 5),
              QStringLiteral("if(lt(N,2),if(lt(N,1),0,100000000),if(lt(N,3),300000000,if(lt(N,4),"
                             "600000000,1000000000)))"));
}

TEST(VideoMediaExportGraphTest, BlockBaseMovesThePictureAboveThePanels) {
    // A picture is not a block, so the frame passes through untouched, though the output label
    // still has to be defined.
    EXPECT_EQ(blockBaseGraph(QStringLiteral("in"), QStringLiteral("out"),
                             std::vector{picture(0, 10)}, 1080, 1920, 0, 10),
              QStringLiteral("[in]null[out]"));
    const VideoMediaOverlay panel = block(2, 6);
    const std::vector<VideoMediaGeometry::BasePlacement> placements =
        VideoMediaGeometry::basePlacements(std::vector{panel}, 4);
    // 4 s lies inside the panel's range from 2 to 6 s.
    ASSERT_EQ(placements.size(), 1u);
    // The range begins at 1 s, so the panel's 2 to 6 s appear in the graph as 1 to 5 s.
    const QString graph = blockBaseGraph(QStringLiteral("in"), QStringLiteral("out"),
                                         std::vector{panel}, 1080, 1920, 1, 10);
    const auto& d = placements[0].destination;
    // The copy is scaled until it covers the destination, cut to it, and padded with black to the
    // full frame. It is then laid over the kept frame while the panel shows; outside that time the
    // kept frame is what remains visible.
    const QString expected =
        QStringLiteral("[in]split=2[out_block0_keep][out_block0_copy];[out_block0_copy]crop=1080:"
                       "1920:0:0:exact=1,scale=%1:%2:force_original_aspect_ratio=increase:flags="
                       "bilinear,crop=%1:%2,pad=1080:1920:0:0:color=black[out_block0_placed];[out_"
                       "block0_keep][out_block0_placed]overlay=0:0:format=auto:eof_action=pass:"
                       "repeatlast=0:enable='gte(t,1.000000000)*lt(t,5.000000000)'[out]")
            .arg(std::lround(d.width * 1080))
            .arg(std::lround(d.height * 1920));
    // The whole picture is the source, which is why the crop above reads 1080 × 1920 from the
    // corner.
    EXPECT_EQ(placements[0].source, (SubjectBox{0, 0, 1, 1}));
    EXPECT_EQ(graph, expected);
}

TEST(VideoMediaExportGraphTest, ZoomWeightAndEntranceScale) {
    VideoMediaZoom zoom;
    zoom.start = 1;
    zoom.end = 2;
    zoom.rampIn = 0.8;
    zoom.rampOut = 0.8;
    // 1 s of envelope for 1.6 s of ramps: both shrink to 0.5 s.
    const QString in = QStringLiteral("clip((t+-0.500000000)/0.500000000,0,1)");
    const QString out = QStringLiteral("clip((1.500000000-t)/0.500000000,0,1)");
    // Counted from 0.5 s, the zoom runs from 0.5 to 1.5 s. The weight is the smaller of the two
    // eased ramps, so it climbs with the first, falls with the second, and is zero outside the
    // range.
    EXPECT_EQ(zoomWeight(zoom, 0.5), QStringLiteral("gte(t,0.500000000)*lt(t,1.500000000)*min(") +
                                         VideoMediaZoom::easeExpression(in) + u',' +
                                         VideoMediaZoom::easeExpression(out) + u')');

    VideoMediaOverlay plain = picture(1, 3);
    // With neither entrance nor exit, both factors are the number 1, yet they stay in the text.
    EXPECT_EQ(entranceScale(plain, 0), QStringLiteral("(1)*(1)"));
    VideoMediaOverlay animated = plain;
    animated.entrance = VideoMediaEntrance::smooth;
    animated.exitAnimation = VideoMediaEntrance::bounce;
    // The entrance grows from 0.8 to 1 over 0.35 s: at t = 1.175 its progress is 0.175 / 0.35 =
    // 0.5. The exit runs the same kind of clip backwards from the end at 3 s.
    const QString scale = entranceScale(animated, 0);
    EXPECT_TRUE(
        scale.startsWith(QStringLiteral("(0.8+0.2*((clip((t+-1.000000000)/0.350000000,0,1))")))
        << scale.toStdString();
    EXPECT_TRUE(scale.contains(QStringLiteral("if(lte(clip((3.000000000-t)/0.350000000,0,1),0.6)")))
        << scale.toStdString();
}

TEST(VideoMediaExportGraphTest, OnePictureIsDrawnChainByChain) {
    const VideoMediaOverlay only = picture(0.5, 2.5);
    const QString graph =
        filterGraph(QStringLiteral("in"), QStringLiteral("out"), std::vector{only},
                    {{only.id, QStringLiteral("pic")}}, 640, 360, 0, 3);
    // Inner labels carry the output's name and the layer's number, so layers do not collide.
    const QString p = QStringLiteral("media_out_0_");
    // The frame is split into the picture that is kept and a carrier that supplies the timing. The
    // carrier is cut to the layer's 320 × 160 and made transparent, the source is laid on it, and
    // the result is scaled and placed. At scale 1 the top-left corner is (320 - 160, 180 - 80) =
    // (160, 100).
    const QStringList expected{
        QStringLiteral("[in]null[media_out_base0]"),
        QStringLiteral("[media_out_base0]split=2[%1keep][%1carrier]").arg(p),
        QStringLiteral("[%1carrier]crop=320:160:0:0:exact=1,format=gbrap,colorchannelmixer=rr="
                       "0:gg=0:bb=0:aa=0,setsar=1[%1clear]")
            .arg(p),
        QStringLiteral("[pic]scale=320:160:force_original_aspect_ratio=increase:flags=bilinear,"
                       "crop=320:160,setsar=1[%1source]")
            .arg(p),
        QStringLiteral("[%1clear][%1source]overlay=0:0:format=auto:eof_action=repeat:repeatlast="
                       "1[%1content]")
            .arg(p),
        QStringLiteral("[%1content]scale=w='max(1,floor(iw*((1)*(1))))':h='max(1,floor(ih*((1)*("
                       "1))))':eval=frame:flags=bilinear,setsar=1[%1layer]")
            .arg(p),
        QStringLiteral("[%1keep][%1layer]overlay=x='320.000000000-(160.000000000)*((1)*(1))':y='"
                       "180.000000000-(80.000000000)*((1)*(1))':format=gbrp:eval=frame:eof_"
                       "action=pass:repeatlast=0:enable='gte(t,0.500000000)*lt(t,2.500000000)'["
                       "out]")
            .arg(p),
    };
    // This graph has no escaped semicolons, so a plain split gives the chains.
    EXPECT_EQ(graph.split(u';'), expected);
    // A picture outside the range needs no label, because it is dropped before its stream is
    // looked up.
    EXPECT_EQ(filterGraph(QStringLiteral("in"), QStringLiteral("out"), std::vector{picture(5, 6)},
                          {}, 640, 360, 0, 3),
              QStringLiteral("[in]null[out]"));
}

// One video with nearly every style at once, to fix the order of the steps: crop and fit, zoom,
// corners, transform, shadow, fade, scale. Parts with numbers are then checked one by one, and the
// graph is finally run.
TEST(VideoMediaExportGraphTest, StylesAddTheirStepsAndKeepTheFaceCentred) {
    VideoMediaOverlay styled = video(0, 3);
    styled.cornerRadius = 0.1;
    styled.shadow = 0.5;
    styled.exitAnimation = VideoMediaEntrance::smooth;
    styled.transform = VideoOverlayTransform{.rotationDegrees = 10};
    styled.localZoom = VideoMediaZoom{.start = 0.5, .end = 2.5, .centerX = 0.9, .centerY = 0.5};
    styled.sourceCrop = SubjectBox{0.1, 0.1, 0.5, 0.5};
    styled.sourceZoom = 1.5;
    styled.fit = SmartFitMode::fit;
    const QString graph =
        filterGraph(QStringLiteral("in"), QStringLiteral("out"), std::vector{styled},
                    {{styled.id, QStringLiteral("v")}}, 640, 360, 0, 3);
    // Takes the last label of each chain: after the final "[" comes "name]", from which the
    // bracket is chopped.
    QStringList suffixes;
    for (const QString& chain : chains(graph))
        suffixes << chain.section(u'[', -1).chopped(1);
    EXPECT_EQ(
        suffixes,
        (QStringList{"media_out_base0", "media_out_0_carrier", "media_out_0_clear",
                     "media_out_0_source", "media_out_0_content", "media_out_0_zoomed",
                     "media_out_0_cornerFrame", "media_out_0_corners", "media_out_0_rounded",
                     "media_out_0_transformed", "media_out_0_shadowSource", "media_out_0_shadow",
                     "media_out_0_styled", "media_out_0_faded", "media_out_0_layer", "out"}));
    // The crop stands before the fit, and SmartFitMode::fit makes the picture shrink inside its
    // box ("decrease") where the default would fill it.
    EXPECT_TRUE(graph.contains(QStringLiteral("crop=w='iw*0.500000000':h='ih*0.500000000':x='iw*"
                                              "0.100000000':y='ih*0.100000000':exact=1,scale=320:"
                                              "180:force_original_aspect_ratio=decrease")));
    EXPECT_TRUE(graph.contains(QStringLiteral(",scale=w='ceil(iw*1.500000000)'")));
    // The zoom's centre is kept half a zoomed width inside: 1 − 0.25.
    EXPECT_TRUE(graph.contains(QStringLiteral(":x='-320*-1.000000000*(")));
    // An inserted video shows nothing after its last frame.
    EXPECT_TRUE(
        graph.contains(QStringLiteral("eof_action=pass:repeatlast=0[media_out_0_content]")));
    // σ = 0.035 · 180 = 6.3: pad 26, offset 4; the face is centred on (320, 180) again.
    EXPECT_TRUE(graph.contains(QStringLiteral("gblur=sigma=6.300000000:steps=3")));
    EXPECT_TRUE(graph.contains(QStringLiteral("[media_out_0_face]overlay=26:26:")));
    EXPECT_TRUE(graph.contains(QStringLiteral("overlay=x='320.000000000-(")));
    // The corner alpha is worked out on the first frame only; the exit's factor once a frame
    // from its start, 3 − 0.35 s.
    EXPECT_TRUE(graph.contains(QStringLiteral("[media_out_0_cornerFrame]trim=end_frame=1,geq=")));
    // The command changes the alpha factor of the mixer named media_out_0_fade, so both filters
    // must carry the same name.
    EXPECT_TRUE(graph.contains(QStringLiteral("sendcmd=c=2.650000000 \\[expr\\] "
                                              "colorchannelmixer@media_out_0_fade aa")));
    // The commas are escaped because a bare one would end the filter in the middle of the command.
    EXPECT_TRUE(graph.contains(QStringLiteral("clip((3.000000000-T)/0.350000000\\,0\\,1)")));
    // Before 2.65 s the mixer is disabled and passes frames on as they are.
    EXPECT_TRUE(graph.contains(
        QStringLiteral("colorchannelmixer@media_out_0_fade=aa=1:enable='gte(t,2.650000000)'")));
    EXPECT_FALSE(graph.contains(QStringLiteral("alpha(X,Y)")));
    // Only a run shows that ffmpeg accepts the nested quotes and escapes.
    const auto [code, messages] =
        runGraph(graph, {styled}, {{styled.id, QStringLiteral("v")}}, 640, 360);
    EXPECT_EQ(code, 0) << messages.toStdString();
}

// The frames of `graph` (from "[in]" to "[out]") over one second of a width × height picture,
// each media label of `labels` fed by the lavfi source beside it.
std::vector<QImage> graphFrames(const QString& graph,
                                const std::vector<std::pair<QString, QString>>& labels, int width,
                                int height) {
    // The folder and the raw file go when the function returns, so the frames are read fully into
    // memory first.
    QTemporaryDir folder;
    const QString raw = folder.filePath(QStringLiteral("frames.rgb"));
    const auto [code, messages] =
        runGraphOn(graph, labels, width, height, folder,
                   {QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-f"),
                    QStringLiteral("rawvideo"), raw});
    EXPECT_EQ(code, 0) << messages.toStdString();
    QFile frames(raw);
    frames.open(QIODevice::ReadOnly);
    const QByteArray bytes = frames.readAll();
    // Raw video has no header, so frames are found by size alone: 640 × 360 × 3 = 691200 bytes.
    const qsizetype size = qsizetype(width) * height * 3;
    std::vector<QImage> images;
    // An incomplete frame at the end is left out. QImage first wraps the bytes without owning
    // them, so copy() is needed for the images to outlive `bytes`. The line length is passed
    // because QImage otherwise expects lines padded to four bytes.
    for (qsizetype at = 0; at + size <= bytes.size(); at += size)
        images.push_back(QImage(reinterpret_cast<const uchar*>(bytes.constData() + at), width,
                                height, width * 3, QImage::Format_RGB888)
                             .copy());
    return images;
}

// The same graph with every layer styled at every frame by per-pixel expressions: the corner
// alpha and the exit factor of each pixel evaluated at each frame, the still's chain fed from
// its stream and the frame's own carrier, every source laid over its canvas, the layers drawn in
// the format ffmpeg picks. Each pixel keeps its own colour: sampled between pixels, the last
// row and column would repeat the ones before them.
QString perPixelForm(QString graph, const QString& exitEase) {
    // The rules change the same text one after another, so a later rule sees what an earlier one
    // wrote. A pattern that finds nothing leaves the graph as it was without any sign, and the
    // caller therefore checks that the replaced filters are gone.
    const auto replace = [&graph](const QString& pattern, const QString& with) {
        graph.replace(QRegularExpression(pattern), with);
    };
    // The square, the mask made once and their product become one geq. \1 is the incoming label,
    // \2 the layer's prefix and \3 the corner's clip() expression. The mask's factor 255 is
    // dropped because alpha(X,Y) already runs to 255.
    replace(QStringLiteral(R"(\[(\w+)\]format=gbrap,split=2\[(\w+)square\]\[\2cornerFrame\];)"
                           R"(\[\2cornerFrame\]trim=end_frame=1,geq=r=255:g=255:b=255:)"
                           R"(a='255\*(clip\([^']*\))'\[\2corners\];\[\2square\]\[\2corners\])"
                           R"(blend=all_mode=multiply\[\2rounded\])"),
            QStringLiteral(R"([\1]format=gbrap,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':)"
                           R"(a='alpha(X,Y)*\3':interpolation=nearest[\2rounded])"));
    // The still's chain reads its whole stream again, and its transparent canvas comes from the
    // carrier instead of the still's first frame. A label can be read once, so this relies on the
    // next rule to take the carrier away from its timing use.
    replace(QStringLiteral(R"(\[(\w+)\]trim=end_frame=1,split=2\[(\w+)once\]\[\2blank\];)"
                           R"(\[\2blank\](.*)\[\2once\])"),
            QStringLiteral(R"([\2carrier]\3[\1])"));
    // At zero opacity the blend shows the styled still with the carrier's times. Once the chain
    // runs at every frame it has times of its own, and null is enough.
    replace(QStringLiteral(R"(\[(\w+)carrier\](?:scale=\d+:\d+:flags=neighbor|crop=\d+:\d+:0:0:)"
                           R"(exact=1),format=gbrap,)"
                           R"(setsar=1\[\1timing\];\[(\w+)\]format=gbrap\[\1styledOnce\];)"
                           R"(\[\1timing\]\[\1styledOnce\]blend=all_mode=normal:all_opacity=0)"
                           R"(\[\1timed\])"),
            QStringLiteral(R"([\2]null[\1timed])"));
    // The pattern steps over escaped pairs such as "\," and so ends at the first bare comma, the
    // one that closes sendcmd. The fade becomes a factor on each pixel's alpha.
    replace(QStringLiteral(R"(sendcmd=c=(?:[^,\\]|\\.)*,colorchannelmixer@\w+fade=aa=1:)"
                           R"(enable='gte\(t,[0-9.]+\)')"),
            QStringLiteral("geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='alpha(X,Y)*(") + exitEase +
                QStringLiteral(")':interpolation=nearest"));
    // One of the two size groups stays empty, so \2\3 gives the size whichever form matched:
    // "crop=320:160" becomes "scale=320:160".
    replace(
        QStringLiteral(R"(\[(\w+)carrier\](?:scale=(\d+:\d+):flags=neighbor|crop=(\d+:\d+):0:0:)"
                       R"(exact=1),format=gbrap,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,setsar=1\[)"),
        QStringLiteral(R"([\1carrier]format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,)"
                       R"(scale=\2\3:flags=neighbor[)"));
    // Undoes the shortcut that replaces the picture by a source covering its whole canvas.
    replace(QStringLiteral("source]blend=all_mode=normal:all_opacity=0:"),
            QStringLiteral("source]overlay=0:0:format=auto:"));
    replace(QStringLiteral("format=gbrp:eval=frame"), QStringLiteral("format=auto:eval=frame"));
    return graph;
}

TEST(VideoMediaExportGraphTest, StyledLayersMatchThePerPixelForm) {
    // A still picture styled once and a video whose corners are cut by a mask made once, both
    // leaving during the second.
    VideoMediaOverlay still = picture(0, 1);
    still.centerX = 0.3;
    still.cornerRadius = 0.15;
    still.shadow = 0.6;
    still.transform = VideoOverlayTransform{.rotationDegrees = 10};
    still.entrance = VideoMediaEntrance::smooth;
    still.exitAnimation = VideoMediaEntrance::smooth;
    VideoMediaOverlay moving = video(0, 1);
    moving.centerX = 0.7;
    moving.width = 0.4;
    moving.cornerRadius = 0.2;
    moving.exitAnimation = VideoMediaEntrance::bounce;
    // Both layers end at 1 s, so the fade begins at 0.65 s. The same easing serves both cases
    // although one leaves smoothly and the other with a bounce.
    const QString ease =
        VideoMediaZoom::easeExpression(QStringLiteral("clip((1.000000000-T)/0.350000000,0,1)"));
    struct Case {
        const char* name;
        VideoMediaOverlay overlay;
        QString source;
    };
    const std::vector<Case> cases{
        {"a still picture", still, QStringLiteral("smptebars=size=200x100:rate=30:duration=2")},
        {"a video", moving, QStringLiteral("testsrc=size=320x180:rate=30:duration=2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString graph =
            filterGraph(QStringLiteral("in"), QStringLiteral("out"), std::vector{c.overlay},
                        {{c.overlay.id, "m"}}, 640, 360, 0, 1);
        const std::vector<QImage> drawn = graphFrames(graph, {{"m", c.source}}, 640, 360);
        // The still's chain runs on its first frame only, the video's at every frame.
        EXPECT_EQ(graph.contains(QStringLiteral("[m]trim=end_frame=1,split=2[media_out_0_once]")),
                  c.overlay.kind == VideoMediaKind::image);
        const QString perPixel = perPixelForm(graph, ease);
        // If a rule had missed, the reference would still hold the fast filters and would be
        // compared with itself.
        EXPECT_FALSE(perPixel.contains(QStringLiteral("blend=")));
        EXPECT_FALSE(perPixel.contains(QStringLiteral("sendcmd")));
        const std::vector<QImage> reference = graphFrames(perPixel, {{"m", c.source}}, 640, 360);
        // One second at 30 frames a second.
        ASSERT_EQ(drawn.size(), 30u);
        ASSERT_EQ(reference.size(), drawn.size());
        // With the usual peak of 255, 50 dB means a mean squared error of about 0.65, less than
        // one level per channel.
        for (std::size_t k = 0; k < drawn.size(); ++k)
            EXPECT_GE(test::psnr(drawn[k], reference[k]), 50) << "frame " << k;
    }
}

// A video without styles needs no transparent canvas: its scaled source is laid directly on the
// kept frame. The test fixes that short graph as text and then shows that it draws the same frames
// as the longer one with a canvas.
TEST(VideoMediaExportGraphTest, AnUnstyledVideoIsItsOwnLayer) {
    const VideoMediaOverlay plain = video(0.2, 1);
    const QString graph = filterGraph(QStringLiteral("in"), QStringLiteral("out"),
                                      std::vector{plain}, {{plain.id, "m"}}, 640, 360, 0, 1);
    const QString p = QStringLiteral("media_out_0_");
    // Shared by the expected text and by the longer graph, so both place the layer alike.
    const QString place = QStringLiteral(
        "overlay=x='320.000000000-(160.000000000)*((1)*(1))':y='180.000000000-(90.000000000)*((1)"
        "*(1))':format=gbrp:eval=frame:eof_action=pass:repeatlast=0:enable='gte(t,0.200000000)*"
        "lt(t,1.000000000)'[out]");
    // There is no carrier, so the base goes through null and not through a split.
    EXPECT_EQ(graph.split(u';'),
              (QStringList{QStringLiteral("[in]null[media_out_base0]"),
                           QStringLiteral("[media_out_base0]null[%1keep]").arg(p),
                           QStringLiteral("[m]scale=320:180:force_original_aspect_ratio=increase:"
                                          "flags=bilinear,crop=320:180,setsar=1[%1source]")
                               .arg(p),
                           QStringLiteral("[%1keep][%1source]").arg(p) + place}));
    // The same video laid over a transparent canvas timed by the frame, as a styled one is: the
    // same frames of a source of another rate, ending before its layer does.
    const QString canvas =
        QStringLiteral("[in]null[media_out_base0];[media_out_base0]split=2[%1keep][%1carrier];[%1"
                       "carrier]crop=320:180:0:0:exact=1,format=gbrap,colorchannelmixer=rr=0:gg=0:"
                       "bb=0:aa=0,setsar=1[%1clear];[m]scale=320:180:force_original_aspect_ratio="
                       "increase:flags=bilinear,crop=320:180,setsar=1[%1source];[%1clear][%1source]"
                       "overlay=0:0:format=auto:eof_action=pass:repeatlast=0[%1layer];[%1keep][%"
                       "1layer]")
            .arg(p) +
        place;
    // 25 frames a second against the picture's 30, and an end at 0.5 s while the layer lasts until
    // 1 s. This tests both which source frame is paired with each picture and what is shown after
    // the source runs out.
    const QString source = QStringLiteral("testsrc=size=320x180:rate=25:duration=0.5");
    const std::vector<QImage> drawn = graphFrames(graph, {{"m", source}}, 640, 360);
    const std::vector<QImage> reference = graphFrames(canvas, {{"m", source}}, 640, 360);
    ASSERT_EQ(drawn.size(), 30u);
    ASSERT_EQ(reference.size(), drawn.size());
    // Exact equality, where the styled layers above are allowed a small error.
    for (std::size_t k = 0; k < drawn.size(); ++k)
        EXPECT_EQ(drawn[k], reference[k]) << "frame " << k;
}

// Drawing a layer on a cut-out part of the frame must look the same as drawing it on the whole
// frame. Each case first checks by text which way the builder chose, then compares the frames of
// both graphs.
TEST(VideoMediaExportGraphTest, LayersDrawnOnTheirPartsGiveTheWholeFramesPicture) {
    // A still picture styled and animated, and a video bouncing in: each drawn on its own part.
    VideoMediaOverlay still = picture(0, 1);
    still.centerX = 0.25;
    still.centerY = 0.3;
    still.width = 0.3;
    still.cornerRadius = 0.1;
    still.shadow = 0.5;
    still.transform = VideoOverlayTransform{.rotationDegrees = 10};
    still.entrance = VideoMediaEntrance::smooth;
    still.exitAnimation = VideoMediaEntrance::smooth;
    VideoMediaOverlay moving = video(0, 1);
    moving.centerX = 0.7;
    moving.centerY = 0.65;
    moving.width = 0.35;
    moving.cornerRadius = 0.2;
    moving.entrance = VideoMediaEntrance::bounce;
    moving.entranceDuration = 0.6;
    VideoMediaOverlay edge = moving;
    // The copy keeps the id of `moving` until it is given its own.
    edge.id = QUuid::createUuid();
    // The centre lies at (627, 7), so the layer reaches past the right and upper edges and its
    // part has to be cut.
    edge.centerX = 0.98;
    edge.centerY = 0.02;
    VideoMediaOverlay full = video(0, 1);
    // A layer covering the frame leaves no smaller part to work on, and drawnParts() returns no
    // value.
    full.mode = VideoMediaMode::fullFrame;
    // Unstyled and still: at an even place (160, 90) it is laid straight onto the picture, one
    // pixel to the right it is drawn on its part.
    VideoMediaOverlay plain = video(0.2, 0.8);
    VideoMediaOverlay shifted = plain;
    shifted.id = QUuid::createUuid();
    // The left edge moves from 160 to 161. In 4:2:0 one colour sample serves two pixels each way,
    // so a layer cannot be laid straight on at an odd place.
    shifted.centerX = 321.0 / 640;
    struct Case {
        const char* name;
        std::vector<VideoMediaOverlay> overlays;
        bool parted;
        // Whether the last layer is laid straight onto the picture, and whether its file is
        // read in the picture's matrix (its source given in YCbCr).
        bool straight;
        bool inMatrix = false;
    };
    const std::vector<Case> cases{
        {"a still and a moving layer", {still, moving}, true, false},
        {"a layer cut by the frame's corner", {edge}, true, false},
        {"a layer over the whole frame", {still, full}, false, false},
        {"a still under an unstyled video at an even place", {still, plain}, true, true},
        {"an unstyled video in the picture's matrix", {still, plain}, true, true, true},
        {"an unstyled video at an odd place", {shifted}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<QString, QString>> sources;
        const Labels labels = labelsOf(c.overlays);
        for (const VideoMediaOverlay& overlay : c.overlays)
            sources.emplace_back(labels.at(overlay.id),
                                 overlay.kind == VideoMediaKind::image
                                     ? QStringLiteral("smptebars=size=200x100:rate=30:duration=2")
                                 : c.inMatrix
                                     ? QStringLiteral("testsrc=size=320x180:rate=30:duration=2,"
                                                      "format=yuv420p")
                                     : QStringLiteral("testsrc=size=320x180:rate=30:duration=2"));
        // The value is one rectangle per layer, or nothing when the whole frame is to be used.
        const std::optional<std::vector<QRect>> parts = drawnParts(c.overlays, 640, 360, 0, 1);
        ASSERT_EQ(parts.has_value(), c.parted);
        // The input here is YCbCr, which is why the matrix is named. The final set holds the paths
        // of files already in that matrix.
        const QString parted =
            filterGraph(QStringLiteral("yuv"), QStringLiteral("drawn"), c.overlays, labels, 640,
                        360, 0, 1, {}, {}, {}, {}, QStringLiteral("bt601"),
                        c.inMatrix ? std::set{plain.sourcePath} : std::set<QString>{});
        // Looks at the first layer, which is drawn on a part in each parted case.
        EXPECT_EQ(parted.contains(QStringLiteral(":exact=1,format=gbrp[media_drawn_0_part]")),
                  c.parted);
        // The prefix of the topmost layer, the one the `straight` field describes.
        const QString last = QStringLiteral("media_drawn_") +
                             QString::number(c.overlays.size() - 1) + QStringLiteral("_");
        // A source in RGB is converted to the picture's matrix before it is laid on.
        EXPECT_EQ(parted.contains(QStringLiteral(",setsar=1,format=bgra,scale=out_color_matrix="
                                                 "bt601:out_range=tv,format=yuv420p[") +
                                  last + QStringLiteral("source]")),
                  c.straight && !c.inMatrix);
        // A file already in the matrix goes to yuv420p without passing through RGB.
        EXPECT_EQ(parted.contains(QStringLiteral("crop=320:180,setsar=1,format=yuv420p[") + last +
                                  QStringLiteral("source]")),
                  c.inMatrix);
        // A layer laid straight on has no part, even when the layers below it have theirs.
        EXPECT_EQ(parted.contains(last + QStringLiteral("part]")), !c.straight && c.parted);
        // Both end in 4:2:0 as the encoder takes them.
        const std::vector<QImage> drawn =
            graphFrames(QStringLiteral("[in]format=yuv420p[yuv];") + parted +
                            QStringLiteral(";[drawn]format=yuv420p[out]"),
                        sources, 640, 360);
        // The reference draws the same layers without a matrix, so in RGB on the whole frame, and
        // converts the result at the end.
        const std::vector<QImage> whole =
            graphFrames(QStringLiteral("[in]format=yuv420p,format=gbrp[rgb];") +
                            filterGraph(QStringLiteral("rgb"), QStringLiteral("drawn"), c.overlays,
                                        labels, 640, 360, 0, 1) +
                            QStringLiteral(";[drawn]scale=out_color_matrix=bt601:out_range=tv,"
                                           "format=yuv444p,format=yuv420p[out]"),
                        sources, 640, 360);
        ASSERT_EQ(drawn.size(), 30u);
        ASSERT_EQ(whole.size(), drawn.size());
        // Brightness: the whole frame's round trip through RGB and 4:4:4 also softens the
        // picture's colour planes where no layer lies, which the parts leave as they were read.
        for (std::size_t k = 0; k < drawn.size(); ++k)
            EXPECT_GE(test::lumaPsnr(drawn[k], whole[k]), 50) << "frame " << k;
    }
    // A part holds its layer (320 × 160 about the middle) and two pixels each side, at even
    // corners and inside the frame.
    const std::optional<std::vector<QRect>> parts =
        drawnParts(std::vector{picture(0, 1)}, 640, 360, 0, 1);
    ASSERT_TRUE(parts);
    // 320 - 160 - 2 = 158 and 180 - 80 - 2 = 98; the size is 320 + 4 by 160 + 4.
    EXPECT_EQ(*parts, std::vector{QRect(158, 98, 324, 164)});
    const std::optional<std::vector<QRect>> cut = drawnParts(std::vector{edge}, 640, 360, 0, 1);
    ASSERT_TRUE(cut);
    // QRect::topRight() gives the last column inside the rectangle, which is 639 in a frame 640
    // wide.
    EXPECT_EQ(cut->front().topRight(), QPoint(639, 0));
    EXPECT_EQ(cut->front().x() % 2, 0);
}

// Runs one graph of each main kind to see that ffmpeg accepts it. The pictures themselves are not
// looked at.
TEST(VideoMediaExportGraphTest, GraphsRunInFfmpeg) {
    const QUuid group = QUuid::createUuid();
    VideoMediaOverlay full = video(0, 1);
    full.mode = VideoMediaMode::fullFrame;
    // The full-frame video is confined to half the canvas each way.
    full.canvasViewport = SubjectBox{0.1, 0.1, 0.5, 0.5};
    VideoMediaOverlay pinned = picture(0.2, 0.8);
    pinned.entrance = VideoMediaEntrance::bounce;
    pinned.exitAnimation = VideoMediaEntrance::smooth;
    pinned.cornerRadius = 0.2;
    VideoMediaOverlay piece = webcamPiece(0, 0.6, group);
    // Starts where the first piece ends, so the group runs without a gap.
    VideoMediaOverlay laterPiece = webcamPiece(0.6, 1, group);
    struct Case {
        const char* name;
        std::vector<VideoMediaOverlay> overlays;
        int width;
        int height;
        FrameTimes frames;
    };
    // The second block starts at 0.4 s, which cuts the first in two and so tests the split
    // streams. The webcam pieces run both with a clock and without one.
    const std::vector<Case> cases{
        {"picture in picture", {pinned}, 640, 360, std::nullopt},
        {"full frame in a viewport", {full}, 640, 360, std::nullopt},
        {"two blocks on 9:16", {block(0, 1), block(0.4, 1)}, 360, 640, std::nullopt},
        {"webcam pieces on the clock", {piece, laterPiece, pinned}, 640, 360, everyFrame(0, 1)},
        {"webcam pieces without stamps", {piece, laterPiece}, 640, 360, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Labels labels = labelsOf(c.overlays);
        const QString graph = filterGraph(QStringLiteral("in"), QStringLiteral("out"), c.overlays,
                                          labels, c.width, c.height, 0, 1, {}, c.frames);
        const auto [code, messages] = runGraph(graph, c.overlays, labels, c.width, c.height);
        // The graph is printed with ffmpeg's messages, which seldom suffice alone to find the
        // failing chain.
        EXPECT_EQ(code, 0) << messages.toStdString() << "\n" << graph.toStdString();
    }
}

// Each call differs from a valid one in a single argument, so a refusal points to that argument.
TEST(VideoMediaExportGraphTest, RefusesWhatItCannotDraw) {
    const VideoMediaOverlay only = picture(0, 1);
    const Labels labels{{only.id, QStringLiteral("pic")}};
    const auto build = [&](const QString& in, const QString& out, int width, double start,
                           double end, const Labels& media) {
        return filterGraph(in, out, std::vector{only}, media, width, 360, start, end);
    };
    // The input and output labels must differ.
    expectGeometryError([&] { build("in", "in", 640, 0, 1, labels); });
    // A dash is not allowed in a label.
    expectGeometryError([&] { build("in", "o-ut", 640, 0, 1, labels); });
    expectGeometryError([&] { build("in", "out", 0, 0, 1, labels); });
    // A range of no length is refused.
    expectGeometryError([&] { build("in", "out", 640, 1, 1, labels); });
    // The picture is visible in this range, so its label is required.
    expectGeometryError([&] { build("in", "out", 640, 0, 1, {}); });
    // A piece with reveals needs the reveal stream.
    VideoMediaOverlay piece = webcamPiece(0, 1, QUuid::createUuid());
    piece.webcamReveals = std::vector{reveal(0.2, 0.6)};
    // The clock is given here, so the missing reveal stream is what is refused.
    expectGeometryError([&] {
        filterGraph("in", "out", std::vector{piece}, {{piece.id, QStringLiteral("cam")}}, 640, 360,
                    0, 1, {}, everyFrame(0, 1));
    });
}

TEST(VideoMediaExportGraphTest, RevealedPiecesTakeTheCameraGraph) {
    const QUuid group = QUuid::createUuid();
    VideoMediaOverlay first = webcamPiece(0, 1, group);
    first.webcamReveals = std::vector{reveal(0.2, 0.6)};
    VideoMediaOverlay second = webcamPiece(1, 2, group);
    const Labels labels{{first.id, QStringLiteral("camA")}, {second.id, QStringLiteral("camB")}};
    // The layers come out as three slices of `first` (0 to 0.2, 0.2 to 0.6, 0.6 to 1 s) and then
    // `second`. The revealed one is number 1, hence media_out_1_ below. "R" is the stream of
    // masks.
    const QString text = filterGraph("in", "out", std::vector{first, second}, labels, 640, 360, 0,
                                     2, {}, everyFrame(0, 2), QStringLiteral("R"));
    // The piece is cut at its reveal's bounds; only the middle slice reads the mask stream.
    EXPECT_TRUE(text.contains(QStringLiteral("[R]null[out_reveal_mask_0];")));
    EXPECT_TRUE(text.contains(QStringLiteral("[camA_reveal1]scale=640:360:flags=bilinear,"
                                             "setsar=1[media_out_1_reveal_source];")));
    EXPECT_TRUE(text.contains(QStringLiteral("[out_reveal_mask_0]extractplanes=r[")));
    // The revealed slice takes its place in the stack like other layers, from base 1 to base 2.
    EXPECT_TRUE(text.contains(
        QStringLiteral("[media_out_base1][media_out_1_reveal_bounded]overlay=0:0:format=auto:"
                       "eof_action=repeat:repeatlast=1:enable='gte(t,0.200000000)*lt(t,"
                       "0.600000000)'[media_out_base2]")));
    // The slice before the reveal is drawn as an ordinary inset and makes no reveal chains.
    EXPECT_FALSE(text.contains(QStringLiteral("media_out_0_reveal")));
    // Two revealed slices split the stream; a stream nobody reads ends in a sink.
    first.webcamReveals = std::vector{reveal(0.2, 0.4), reveal(0.6, 0.8)};
    // The cuts at 0.2, 0.4, 0.6 and 0.8 s give five slices, of which numbers 1 and 3 are revealed.
    EXPECT_TRUE(filterGraph("in", "out", std::vector{first, second}, labels, 640, 360, 0, 2, {},
                            everyFrame(0, 2), QStringLiteral("R"))
                    .contains(QStringLiteral("[R]split=2[out_reveal_mask_0][out_reveal_mask_1];")));
    // Slices that begin more than a second into the range drop the recording's earlier frames
    // at once, the revealed ones and the inset ones alike.
    first.webcamReveals = std::vector{reveal(0.2, 0.4), reveal(1.5, 1.8)};
    // The piece must reach past the second reveal, so `second` moves back by a second as well.
    first.end = 2;
    second.start = 2;
    second.end = 3;
    const QString later = filterGraph("in", "out", std::vector{first, second}, labels, 640, 360, 0,
                                      3, {}, everyFrame(0, 3), QStringLiteral("R"));
    // The slice begins at 1.5 s and keeps one second of lead: 1.5 - 1 = 0.5.
    EXPECT_TRUE(later.contains(
        QStringLiteral("[camA_reveal3]trim=start=0.500000000[media_out_3_reveal_camera];")));
    EXPECT_TRUE(later.contains(QStringLiteral("[media_out_3_reveal_camera]scale=640:360:")));
    // An inset slice is trimmed in the same chain that scales it: 1.8 - 1 = 0.8 here, and 2 - 1 =
    // 1 for the second piece.
    EXPECT_TRUE(later.contains(QStringLiteral("[camA_reveal4]trim=start=0.800000000,scale=")));
    EXPECT_TRUE(later.contains(QStringLiteral("[camB]trim=start=1.000000000,scale=")));
    // A slice at the very start has nothing to drop and gets no trim.
    EXPECT_TRUE(later.contains(QStringLiteral("[camA_reveal0]scale=")));
    first.webcamReveals = std::vector{reveal(0.2, 0.4), reveal(0.6, 0.8)};
    first.end = 1;
    second.start = 1;
    second.end = 2;
    // From 1 to 2 s only `second` is visible, and it has no reveal. The mask stream is still
    // there, and ffmpeg refuses a graph whose stream leads nowhere, so it has to end in nullsink.
    EXPECT_TRUE(filterGraph("in", "out", std::vector{first, second}, labels, 640, 360, 1, 2, {},
                            everyFrame(1, 1), QStringLiteral("R"))
                    .contains(QStringLiteral("[R]nullsink;")));
}

} // namespace
} // namespace morvane
