/*
 * Checks how overlays become ffmpeg inputs: the argument list, the filter graph that trims and
 * shifts each stream onto the timeline, and the labels under which later steps pick the streams
 * up. The fixture makes empty source files and overlays that carry their own sizes and times, so
 * the planner tests compare exact strings and need no real video. Its planning helper returns the
 * plan alone, and several tests assert that the work folder still does not exist afterwards. Label
 * projection is tested on a hand-built value. The colour test at the end stands apart from the
 * fixture, since it needs clips with real encodings.
 */
#include "media/render/VideoMediaExport.h"

#include "media/VideoMediaError.h"
#include "platform/Uuid.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace VideoMediaExport;

// The colour tags that untagged frames take before their input.
const QStringList highDefinitionTags{"-colorspace", "bt709",      "-color_primaries",
                                     "bt709",       "-color_trc", "bt709"};
// Input options apply to the next `-i`, so the expected lists put these before the seek and the
// path. The fixture's 180-line videos take this set; a test has to raise `sourceHeight` to 720 to
// get the other one.
const QStringList standardTags{"-colorspace", "smpte170m",  "-color_primaries",
                               "smpte170m",   "-color_trc", "smpte170m"};

// Googletest builds a new fixture for each test, so the folder, the work path and the group ID are
// fresh every time. Pieces made within one test share a group, and pieces of different tests never
// do.
class VideoMediaExportInputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no test runs against a folder that could
        // not be created.
        ASSERT_TRUE(folder.isValid());
        for (const QString& name :
             {QStringLiteral("clip.mp4"), QStringLiteral("camera.mp4"),
              QStringLiteral("other-camera.mp4"), QStringLiteral("picture.png")}) {
            // Opening for writing is enough to create the file, and it stays empty. The planner
            // has to find the sources on disk, but what it expects of their size and length comes
            // from the overlay's fields.
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Only the path is set and the folder is not created. That lets tests use its absence as
        // proof that planning wrote nothing.
        work = folder.filePath(QStringLiteral("work"));
    }

    // `start` and `end` are timeline seconds, while `offset` is the source second shown at
    // `start`. With start 1 and offset 5, timeline second 1.5 shows source second 5.5. The 60 s
    // duration leaves room for every offset used here.
    VideoMediaOverlay video(double start, double end, double offset) const {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Ролик");
        overlay.kind = VideoMediaKind::video;
        overlay.sourcePath = folder.filePath(QStringLiteral("clip.mp4"));
        overlay.sourceDuration = 60;
        overlay.sourceWidth = 320;
        overlay.sourceHeight = 180;
        overlay.sourceOffset = offset;
        overlay.start = start;
        overlay.end = end;
        return overlay;
    }

    // A video that also carries the fixture's group ID, which is what lets several overlays be
    // planned as cuts of one recording.
    VideoMediaOverlay piece(double start, double end, double offset,
                            const QString& file = QStringLiteral("camera.mp4")) const {
        VideoMediaOverlay overlay = video(start, end, offset);
        overlay.sourcePath = folder.filePath(file);
        overlay.webcamGroupID = group;
        return overlay;
    }

    // A still has no duration and no offset, so both are zero here, unlike in the video it is
    // built from.
    VideoMediaOverlay picture(double start, double end) const {
        VideoMediaOverlay overlay = video(start, end, 0);
        overlay.kind = VideoMediaKind::image;
        overlay.sourceDuration = 0;
        overlay.sourcePath = folder.filePath(QStringLiteral("picture.png"));
        return overlay;
    }

    // `first` is the ffmpeg index given to the first planned input, so graph labels start at
    // `[first:v]`. No frame stamps are passed, which means an overlay with reveals cannot be
    // planned through this helper; the reveal test calls `planInputs` directly.
    InputPlan plan(const std::vector<VideoMediaOverlay>& overlays, double start, double end,
                   int first = 1) const {
        return planInputs(overlays, start, end, first, work, std::nullopt, 640, 360, std::nullopt);
    }

    // The label without its brackets, as it is stored in `mediaLabels`; the expected graphs add
    // the brackets around it.
    static QString media(const VideoMediaOverlay& overlay) {
        return QStringLiteral("media_input_") + Uuid::label(overlay.id);
    }

    QTemporaryDir folder;
    QString work;
    // Shared by everything `piece` returns within one test.
    QUuid group = QUuid::createUuid();
};

// The overlay covers 5 to 6 s and the range ends at 4 s, so it must leave no trace: no input, no
// label and no graph text.
TEST_F(VideoMediaExportInputsTest, NothingVisibleAddsNothing) {
    const InputPlan planned = plan({video(5, 6, 0)}, 0, 4);
    const Prepared& p = planned.prepared;
    EXPECT_TRUE(p.arguments.isEmpty());
    EXPECT_TRUE(p.prefixGraph.isEmpty());
    EXPECT_TRUE(p.mediaLabels.empty());
    EXPECT_EQ(p.inputCount, 0);
    EXPECT_FALSE(p.revealMaskLabel);
    EXPECT_FALSE(p.renderMedia);
    EXPECT_TRUE(planned.pictures.empty());
}

TEST_F(VideoMediaExportInputsTest, VideosAreSeekedToTheirFirstNeededFrame) {
    // Visible from 2 s in a range that starts at 1 s, so it is read from its own offset, 2 s, and
    // delayed by 1 s with `setpts`.
    VideoMediaOverlay later = video(2, 3, 2);
    later.fit = SmartFitMode::fit;
    later.sourceWidth = 1280;
    // 720 lines is the first height that counts as high definition, so this overlay tests the
    // boundary itself.
    later.sourceHeight = 720;
    // It began 1 s before the range, so that second is skipped in the source: 2 + 1 = 3 s for the
    // seek. Two of its three seconds remain, and it needs no delay.
    const VideoMediaOverlay earlier = video(0, 3, 2);
    // The list order decides the input order, not the start times: with `first` at 3, `later`
    // becomes input 3 and `earlier` input 4.
    const Prepared p = plan({later, earlier}, 1, 4, 3).prepared;
    const QString path = later.sourcePath;
    // The later one starts 1 s into the range at its offset; the earlier one is 1 s in already.
    // Frames without colour tags are read as the preview reads them: BT.709 from 720 lines up,
    // BT.601 below.
    EXPECT_EQ(p.arguments, (highDefinitionTags + QStringList{"-ss", "2.000000000", "-i", path} +
                            standardTags + QStringList{"-ss", "3.000000000", "-i", path}));
    // A video keeps YCbCr until it is scaled to its layer, with an alpha plane only where it is
    // fitted into its box, whose margins are transparent.
    EXPECT_EQ(p.prefixGraph.split(u';'),
              (QStringList{QStringLiteral("[3:v]trim=duration=1.000000000,format=yuva420p,setsar=1,"
                                          "setpts=PTS+1.000000000/TB[") +
                               media(later) + u']',
                           QStringLiteral("[4:v]trim=duration=2.000000000,setsar=1,"
                                          "setpts=PTS+0.000000000/TB[") +
                               media(earlier) + u']'}));
    EXPECT_EQ(p.inputCount, 2);
    EXPECT_EQ(p.mediaLabels.at(later.id), media(later));
}

// The pieces need source seconds 5 to 6 and 8 to 9. One input covers both, from 5 - 1 = 4 s up to
// 9 s, hence `-t` 5. Trim times count from that seek point, so the second piece, at 4 to 5 there,
// is cut from 3 with its second of lead.
TEST_F(VideoMediaExportInputsTest, PiecesOfOneRecordingShareOneInput) {
    const VideoMediaOverlay first = piece(1, 2, 5);
    const VideoMediaOverlay second = piece(3, 4, 8);
    const Prepared p = plan({first, second}, 0, 5).prepared;
    // Seeked a second before the earliest needed frame, read up to the latest.
    EXPECT_EQ(p.arguments, (standardTags + QStringList{"-ss", "4.000000000", "-t", "5.000000000",
                                                       "-i", first.sourcePath}));
    // With a time base of one billionth of a second, the `-2` in the expected `setpts` moves
    // frames two nanoseconds earlier. The shift before it is timeline start minus position in the
    // input: 1 - 1 = 0 for the first piece and 3 - 4 = -1 for the second.
    const QString timing = QStringLiteral(",format=rgba,setsar=1,settb=expr=1/1000000000,");
    EXPECT_EQ(p.prefixGraph.split(u';'),
              (QStringList{
                  QStringLiteral("[1:v]split=2[webcam_1_0][webcam_1_1]"),
                  QStringLiteral("[webcam_1_0]trim=start=0.000000000:end=2.000000000") + timing +
                      QStringLiteral("setpts=PTS+(0.000000000)/TB-2[") + media(first) + u']',
                  QStringLiteral("[webcam_1_1]trim=start=3.000000000:end=5.000000000") + timing +
                      QStringLiteral("setpts=PTS+(-1.000000000)/TB-2[") + media(second) + u']'}));
    EXPECT_EQ(p.inputCount, 1);

    // Less than a second of lead: read from the start, no seek.
    const VideoMediaOverlay early = piece(2, 3, 0.5);
    const Prepared alone = plan({early}, 0, 5).prepared;
    EXPECT_EQ(alone.arguments,
              (standardTags + QStringList{"-t", "1.500000000", "-i", early.sourcePath}));
    // A lone piece takes the input directly, without `split`.
    EXPECT_EQ(alone.prefixGraph, QStringLiteral("[1:v]trim=start=0.000000000:end=1.500000000") +
                                     timing + QStringLiteral("setpts=PTS+(1.500000000)/TB-2[") +
                                     media(early) + u']');
}

// The input is a PNG in the work folder named after the overlay's ID, not the source picture.
// `pictures` lists that path, so whoever runs the plan must write the file before ffmpeg starts. A
// still takes no colour tags.
TEST_F(VideoMediaExportInputsTest, APictureIsLoopedFromItsPng) {
    const VideoMediaOverlay still = picture(0.5, 2.5);
    const InputPlan planned = plan({still}, 0, 3);
    const QString png = QDir(work).filePath(QStringLiteral("media-") + Uuid::text(still.id) +
                                            QStringLiteral(".png"));
    EXPECT_EQ(planned.prepared.arguments,
              (QStringList{"-loop", "1", "-framerate", "30", "-i", png}));
    EXPECT_EQ(planned.prepared.prefixGraph,
              QStringLiteral("[1:v]trim=duration=2.000000000,format=rgba,setsar=1,setpts=PTS+"
                             "0.500000000/TB[") +
                  media(still) + u']');
    ASSERT_EQ(planned.pictures.size(), 1u);
    EXPECT_EQ(planned.pictures[0].path, png);
    EXPECT_FALSE(QFileInfo::exists(work)) << "the planner writes nothing";
}

TEST_F(VideoMediaExportInputsTest, RefusesBeforeWritingAnything) {
    VideoMediaOverlay missing = video(0, 1, 0);
    missing.sourcePath = folder.filePath(QStringLiteral("gone.mp4"));
    try {
        // The source is checked while planning, and the message names the bare file name rather
        // than its full path.
        plan({missing}, 0, 1);
        ADD_FAILURE() << "no error";
    } catch (const VideoMediaError& error) {
        EXPECT_EQ(error.errorCase(), VideoMediaError::Case::missingFile);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Не найден медиафайл «gone.mp4». Укажите его заново или "
                                 "отключите слой."));
    }
    VideoMediaOverlay revealing = piece(0, 1, 0);
    revealing.webcamReveals = std::vector{WebcamReveal{.id = QUuid::createUuid(),
                                                       .start = 0.2,
                                                       .end = 0.6,
                                                       .coverage = 0.6,
                                                       .rampIn = 0.1,
                                                       .rampOut = 0.1}};
    // Expects the call to throw the geometry error. Reaching the line after `call()` is itself a
    // failure, since otherwise a call that throws nothing would pass unnoticed.
    const auto geometry = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const VideoMediaError& error) {
            EXPECT_EQ(error.errorCase(), VideoMediaError::Case::invalidGeometry);
        }
    };
    // An empty range is refused, and so is a negative first input index on the next line.
    geometry([&] { plan({video(0, 1, 0)}, 1, 1); });
    geometry([&] { plan({video(0, 1, 0)}, 0, 1, -1); });
    // Reveals need the frame stamps.
    geometry([&] { plan({revealing}, 0, 1); });
    EXPECT_FALSE(QFileInfo::exists(work));
}

// The plain video comes first and takes input 2, the recording takes 3 and the mask list 4, which
// gives the count of three.
TEST_F(VideoMediaExportInputsTest, ARevealedPieceReadsTheRecordingAndItsMasksOnce) {
    VideoMediaOverlay revealing = piece(0, 1, 0);
    revealing.webcamReveals = std::vector{WebcamReveal{.id = QUuid::createUuid(),
                                                       .start = 0.2,
                                                       .end = 0.6,
                                                       .coverage = 0.6,
                                                       .rampIn = 0.1,
                                                       .rampOut = 0.1},
                                          WebcamReveal{.id = QUuid::createUuid(),
                                                       .start = 0.7,
                                                       .end = 0.9,
                                                       .coverage = 0.6,
                                                       .rampIn = 0.05,
                                                       .rampOut = 0.05}};
    // However many reveals: one camera input and one mask list over the whole piece.
    const std::vector<TrackingFrameStamp> frames{{0, 0, 0}, {0.5, 0.5, 0.25}};
    const InputPlan planned = planInputs(std::vector{video(0, 1, 0), revealing}, 0, 1, 2, work,
                                         frames, 640, 360, std::nullopt);
    const QString camera = folder.filePath(QStringLiteral("camera.mp4"));
    const QString list = QDir(work).filePath(QStringLiteral("camera-reveal-window-0.ffconcat"));
    // The last ten arguments are the end of the camera input and the whole mask input. `-safe 0`
    // lets ffmpeg's concat demuxer accept paths it would otherwise reject, such as absolute ones.
    EXPECT_EQ(
        planned.prepared.arguments.mid(planned.prepared.arguments.size() - 10),
        (QStringList{QStringLiteral("-t"), QStringLiteral("1.000000000"), QStringLiteral("-i"),
                     camera, QStringLiteral("-f"), QStringLiteral("concat"),
                     QStringLiteral("-safe"), QStringLiteral("0"), QStringLiteral("-i"), list}));
    EXPECT_EQ(planned.prepared.inputCount, 3);
    EXPECT_FALSE(planned.prepared.revealMaskLabel);
    const QString label = media(revealing);
    EXPECT_EQ(planned.prepared.mediaLabels.at(revealing.id), label);
    EXPECT_TRUE(planned.prepared.prefixGraph.contains(
        QStringLiteral("[3:v]trim=start=0.000000000:end=1.000000000,format=rgba")));
    EXPECT_TRUE(planned.prepared.prefixGraph.endsWith(
        QStringLiteral("[4:v]format=rgb24,setsar=1,settb=expr=1/1000000000,setpts=PTS+(0.000000000)"
                       "/TB[") +
        label + QStringLiteral("_mask]")));
    // The mask is tied to its piece through the media label, so a later step can look it up by the
    // label it already holds.
    EXPECT_EQ(planned.prepared.sliceSources,
              (SliceSources{{label, SliceSource{label + QStringLiteral("_mask")}}}));
    ASSERT_TRUE(planned.reveal);
    // Two reveals, 0.2 to 0.6 and 0.7 to 0.9, still give a single window that spans the piece from
    // 0 to 1.
    EXPECT_EQ(planned.reveal->windows, (std::vector{RevealWindow{0, 1, list, revealing.id}}));
    EXPECT_FALSE(QFileInfo::exists(work));
}

TEST_F(VideoMediaExportInputsTest, ForegroundLabelsFollowTheProjectedOverlays) {
    const QUuid original = QUuid::createUuid();
    const QUuid unused = QUuid::createUuid();
    VideoMediaOverlay first = video(0, 1, 0);
    VideoMediaOverlay second = video(1, 2, 1);
    const VideoMediaOverlay plain = video(0, 2, 0);
    Prepared prepared;
    prepared.renderMedia = std::vector{first, second, plain};
    // Maps a projected overlay's ID to the original whose stream it shows. Two overlays share one
    // original here, and the last entry belongs to an overlay that is not in `renderMedia`.
    prepared.originalMediaIDs = {
        {first.id, original}, {second.id, original}, {QUuid::createUuid(), unused}};
    const Labels labels{{original, QStringLiteral("L")},
                        {unused, QStringLiteral("U")},
                        {plain.id, QStringLiteral("P")}};
    const Prepared::Projection projection = prepared.foregroundProjection(labels);
    // A filter graph label can be read only once, so a stream used twice is split. A stream nobody
    // reads is sent to `nullsink`, because it may not be left unconnected. `plain` has no mapping
    // and keeps its own label.
    EXPECT_EQ(projection.prefix, QStringLiteral("[L]split=2[smart_L_0][smart_L_1];[U]nullsink;"));
    EXPECT_EQ(projection.labels, (Labels{{first.id, QStringLiteral("smart_L_0")},
                                         {second.id, QStringLiteral("smart_L_1")},
                                         {plain.id, QStringLiteral("P")}}));
    // Without a projection the labels stay as they are.
    const Prepared::Projection none = Prepared().foregroundProjection(labels);
    EXPECT_TRUE(none.prefix.isEmpty());
    EXPECT_EQ(none.labels, labels);
}

// The answer depends on the file's real encoding, so this test makes short clips from ffmpeg's
// test pattern instead of using the empty fixture files.
TEST(VideoMediaExportColourTest, AVideoIsReadInThePicturesMatrixOnlyAsLimitedRangeYCbCrWithIt) {
    const auto clip = [](const QString& name, const QString& size, const QStringList& encoding) {
        return test::MediaFixtures::make(
            name, QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=size=") + size +
                                  QStringLiteral(":rate=10:duration=0.5")} +
                      encoding);
    };
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    // `height` is handed to the overlay and must match the clip's real size, because it decides
    // the matrix of an untagged file. The two flags are the expected answers for each matrix; both
    // are false when neither fits.
    struct Case {
        const char* name;
        QString path;
        int height;
        bool inBt601;
        bool inBt709;
    };
    const std::vector<Case> cases{
        // Untagged: BT.601 below 720 lines and BT.709 from 720 up, as the preview reads them.
        {"untagged SD",
         clip(QStringLiteral("colour-untagged-sd.mp4"), QStringLiteral("320x240"), h264), 240, true,
         false},
        {"untagged HD",
         clip(QStringLiteral("colour-untagged-hd.mp4"), QStringLiteral("1280x720"), h264), 720,
         false, true},
        {"tagged BT.709 at SD size",
         clip(QStringLiteral("colour-bt709-sd.mp4"), QStringLiteral("320x240"),
              h264 + QStringList{QStringLiteral("-colorspace"), QStringLiteral("bt709")}),
         240, false, true},
        {"full range",
         clip(QStringLiteral("colour-full-range.mp4"), QStringLiteral("320x240"),
              h264 + QStringList{QStringLiteral("-color_range"), QStringLiteral("pc")}),
         240, false, false},
        {"RGB pictures",
         clip(QStringLiteral("colour-rgb.mov"), QStringLiteral("320x240"),
              QStringList{QStringLiteral("-c:v"), QStringLiteral("qtrle")}),
         240, false, false},
        {"no such file", QStringLiteral("/nonexistent/video.mp4"), 240, false, false},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure message inside the loop.
        SCOPED_TRACE(c.name);
        VideoMediaOverlay overlay;
        overlay.kind = VideoMediaKind::video;
        overlay.sourcePath = c.path;
        overlay.sourceHeight = c.height;
        EXPECT_EQ(readInMatrix(overlay, QStringLiteral("bt601")), c.inBt601);
        EXPECT_EQ(readInMatrix(overlay, QStringLiteral("bt709")), c.inBt709);
    }
    // Same file as the untagged SD case, which is BT.601 as a video, so only the overlay's kind
    // can turn the answer to false.
    VideoMediaOverlay picture;
    picture.kind = VideoMediaKind::image;
    picture.sourcePath = cases.front().path;
    EXPECT_FALSE(readInMatrix(picture, QStringLiteral("bt601")));
}

} // namespace
} // namespace morvane
