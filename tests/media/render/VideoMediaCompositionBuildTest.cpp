/*
 * Checks how a base composition and a list of overlays become one prepared composition: which
 * tracks, sounds and pictures each overlay gets, where its material lands, and which input is
 * refused under which name. The helpers generate small media files and describe overlays on them,
 * and the fixture supplies a base made of one whole clip. Most tests pass these through prepare()
 * and read the tracks back by overlay id; others cover extending the base with black and deciding
 * whether two overlay lists need a new preparation. Expected times are worked out in ticks from
 * the seconds of each overlay.
 */
#include "media/render/VideoMediaCompositionBuild.h"

#include "media/VideoMediaError.h"
#include "media/render/MediaRenderState.h"
#include "media/render/VideoMediaRenderer.h"
#include "media/render/WholeFileComposition.h"
#include "platform/CancelledError.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

using av::MediaTime::ticks;
using test::wholeFile;
using Case = VideoMediaError::Case;
using Segment = av::CompositionSegment;

// Output options for ffmpeg, H.264 picture and AAC sound; they have to come after the inputs they
// apply to.
const QStringList encoded = {QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                             QStringLiteral("-c:a"),     QStringLiteral("aac")};

// One generated input. Joining several of these numbers them in the order given, which is what
// "-map" refers to.
QStringList lavfi(const QString& graph) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
}

// 3 s of testsrc2 whose picture starts 1 s after its sound (a 1 kHz tone over 0–4 s); Matroska
// keeps the late start, where MP4 would hold the first frame from 0.
QString lateVideo() {
    // "-itsoffset" applies to the input that follows it, so it stands between the two: the tone,
    // input 0, starts at 0 and the picture, input 1, at 1 s. The maps then pick the picture first
    // and the sound second.
    return test::MediaFixtures::make(
        QStringLiteral("media-late-video.mkv"),
        lavfi(QStringLiteral("sine=f=1000:d=4")) +
            QStringList{QStringLiteral("-itsoffset"), QStringLiteral("1")} +
            lavfi(QStringLiteral("testsrc2=s=160x120:r=30:d=3")) +
            QStringList{QStringLiteral("-map"), QStringLiteral("1:v"), QStringLiteral("-map"),
                        QStringLiteral("0:a"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                        // PCM: no encoder delay moves the sound's start.
                        QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
}

// 3 s of testsrc2 whose sound (1 kHz) lasts only its first second.
QString shortSound() {
    // Nothing here asks ffmpeg to stop at the shorter input, so the picture goes on for 2 s after
    // the tone ends.
    return test::MediaFixtures::make(QStringLiteral("media-short-sound.mp4"),
                                     lavfi(QStringLiteral("testsrc2=s=160x120:r=30:d=3")) +
                                         lavfi(QStringLiteral("sine=f=1000:d=1")) + encoded);
}

// An overlay that shows the file from `offset` on over [start, end] of the composition.
VideoMediaOverlay videoOverlay(const QString& path, double start, double end, double offset = 0) {
    VideoMediaOverlay overlay;
    overlay.name = QStringLiteral("Вставка %1").arg(start);
    overlay.kind = VideoMediaKind::video;
    overlay.sourcePath = path;
    overlay.sourceWidth = 160;
    overlay.sourceHeight = 120;
    // A declared length, longer than the files used here. Where the material really ends therefore
    // has to come from the file and not from this field.
    overlay.sourceDuration = 10;
    overlay.sourceOffset = offset;
    overlay.start = start;
    overlay.end = end;
    return overlay;
}

// The same overlay as a still: an image has no length of its own, so its source duration is 0.
VideoMediaOverlay pictureOverlay(const QString& path, double start, double end) {
    VideoMediaOverlay overlay = videoOverlay(path, start, end);
    overlay.kind = VideoMediaKind::image;
    overlay.sourceDuration = 0;
    return overlay;
}

// Looks up a track that has to exist. If it does not, the test is marked as failed and gets an
// empty track, so its comparisons go on instead of reading through a null pointer. The reference
// points into `prepared`, which has to outlive it.
const av::CompositionTrack& trackOf(const VideoMediaComposition::Prepared& prepared, int id) {
    const av::CompositionTrack* track = prepared.asset.track(id);
    EXPECT_NE(track, nullptr);
    static const av::CompositionTrack none;
    return track ? *track : none;
}

// The media segments of a track as target ranges.
std::vector<av::TimeRange> material(const av::CompositionTrack& track) {
    // Gaps and black are skipped, so what remains is where the track plays something from a file.
    std::vector<av::TimeRange> ranges;
    for (const Segment& segment : track.segments)
        if (segment.kind == Segment::Kind::media)
            ranges.push_back(segment.target);
    return ranges;
}

// Runs the call and checks both the error's case and the name it carries. With `name` left out,
// the error has to carry an empty one. An exception of another type is not caught here.
void expectError(const std::function<void()>& call, Case expected, const QString& name = {}) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const VideoMediaError& error) {
        EXPECT_EQ(error.errorCase(), expected);
        EXPECT_EQ(error.name(), name);
    }
}

class VideoMediaCompositionBuildTest : public ::testing::Test {
protected:
    // Declared before `base`, which is built from it.
    const QString clip = test::MediaFixtures::standard();
    const av::Composition base = wholeFile(clip);
};

// A disabled overlay must cost nothing: no track, no picture, and no look at its file either,
// since the second one's file does not exist and prepare() still succeeds.
TEST_F(VideoMediaCompositionBuildTest, DisabledOverlaysLeaveTheBaseAsItIs) {
    VideoMediaOverlay off = videoOverlay(clip, 0, 2);
    off.enabled = false;
    VideoMediaOverlay missing = pictureOverlay(QStringLiteral("/nowhere/gone.png"), 0, 1);
    missing.enabled = false;
    const std::vector overlays{off, missing};
    const VideoMediaComposition::Prepared prepared = VideoMediaComposition::prepare(base, overlays);

    EXPECT_EQ(prepared.asset.tracks(), base.tracks());
    EXPECT_TRUE(prepared.mediaTrackIDs.empty());
    EXPECT_TRUE(prepared.mediaAudioTrackIDs.empty());
    EXPECT_TRUE(prepared.images.empty());
    EXPECT_EQ(prepared.baseTrackID, base.tracks().front().id);
    EXPECT_EQ(prepared.duration, base.duration());
    EXPECT_EQ(prepared.frameDuration, ticks(1.0 / 30));
    EXPECT_EQ(prepared.baseRanges, material(base.tracks().front()));
}

// Each overlay's wanted source range lands where its material belongs, clipped to what the file
// has, with its sound beside it where the file has sound then.
TEST_F(VideoMediaCompositionBuildTest, PlacesEachOverlaysMaterialWhereItBelongs) {
    struct Case {
        const char* what;
        QString path;
        double start, end, offset;
        std::vector<av::TimeRange> video;
        // Start and length of the sound, seconds: AAC ends on whole frames, so lengths are near.
        std::optional<std::pair<double, double>> audio;
    };
    // Wanted material is cut to what the file has, and the cut moves the target too. The late
    // picture's overlay wants 0 to 3 s of the file from 2 s on; its picture begins at 1 s, so it
    // lands at 3 for 2 s, while its sound lands at 2 for the full 3 s. The clip itself is 3 s
    // long, so an overlay of 4 s is left without material for its last second.
    const std::vector<Case> cases = {
        {"whole", clip, 0.5, 2.5, 0, {{ticks(0.5), ticks(2)}}, std::pair{0.5, 2.0}},
        {"file 1 s short", clip, 0, 4, 0, {{0, ticks(3)}}, std::pair{0.0, 3.0}},
        {"picture 1 s late", lateVideo(), 2, 5, 0, {{ticks(3), ticks(2)}}, std::pair{2.0, 3.0}},
        {"sound for 1 s", shortSound(), 1, 3, 0, {{ticks(1), ticks(2)}}, std::pair{1.0, 1.0}},
        {"no sound", test::MediaFixtures::noAudio(), 1, 2, 1, {{ticks(1), ticks(1)}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoMediaOverlay overlay = videoOverlay(c.path, c.start, c.end, c.offset);
        const std::vector overlays{overlay};
        const VideoMediaComposition::Prepared prepared =
            VideoMediaComposition::prepare(base, overlays);
        ASSERT_EQ(prepared.mediaTrackIDs.count(overlay.id), 1u);
        const int video = prepared.mediaTrackIDs.at(overlay.id);
        // An id that the base already used would mix the overlay up with the base's own track.
        EXPECT_FALSE(base.track(video)) << "a fresh id";
        EXPECT_EQ(material(trackOf(prepared, video)), c.video);
        const auto sound = prepared.mediaAudioTrackIDs.find(overlay.id);
        if (!c.audio) {
            // A file without sound has no entry at all, not one that leads to an empty track.
            EXPECT_EQ(sound, prepared.mediaAudioTrackIDs.end());
            continue;
        }
        ASSERT_NE(sound, prepared.mediaAudioTrackIDs.end());
        const std::vector<av::TimeRange> heard = material(trackOf(prepared, sound->second));
        ASSERT_EQ(heard.size(), 1u);
        // The start has to match exactly, or picture and sound would drift apart; only the length
        // gets a tolerance.
        EXPECT_EQ(heard.front().start, ticks(c.audio->first));
        EXPECT_NEAR(av::MediaTime::seconds(heard.front().duration), c.audio->second, 0.05);
    }
}

// Overlays with the same webcam group go onto one video track and one sound track. Without a
// group, two overlays get tracks of their own even if file and times are equal.
TEST_F(VideoMediaCompositionBuildTest, WebcamPiecesShareOneTrackAndOrdinaryOverlaysDoNot) {
    const QUuid group = QUuid::createUuid();
    std::vector<VideoMediaOverlay> overlays;
    // Listed out of order: they go onto their track in start order.
    for (const auto& [start, end] : {std::pair{2.0, 2.5}, {0.0, 1.0}, {1.5, 2.0}}) {
        // The offset equals the start, so each piece shows the file at the composition's own time,
        // as one recording with parts cut out would.
        overlays.push_back(videoOverlay(clip, start, end, start));
        overlays.back().webcamGroupID = group;
    }
    overlays.push_back(videoOverlay(clip, 0, 1));
    overlays.push_back(videoOverlay(clip, 0, 1));
    const VideoMediaComposition::Prepared prepared = VideoMediaComposition::prepare(base, overlays);

    const int camera = prepared.mediaTrackIDs.at(overlays[0].id);
    const int cameraSound = prepared.mediaAudioTrackIDs.at(overlays[0].id);
    for (int piece = 1; piece < 3; ++piece) {
        EXPECT_EQ(prepared.mediaTrackIDs.at(overlays[piece].id), camera);
        EXPECT_EQ(prepared.mediaAudioTrackIDs.at(overlays[piece].id), cameraSound);
    }
    // The gap from 1 to 1.5 s stays open, and the pieces that meet at 2 s remain two segments.
    EXPECT_EQ(material(trackOf(prepared, camera)),
              (std::vector<av::TimeRange>{
                  {0, ticks(1)}, {ticks(1.5), ticks(0.5)}, {ticks(2), ticks(0.5)}}));
    EXPECT_NE(prepared.mediaTrackIDs.at(overlays[3].id), prepared.mediaTrackIDs.at(overlays[4].id));
    // Two tracks for the camera, picture and sound, and two for each of the two ordinary overlays.
    EXPECT_EQ(prepared.asset.tracks().size(), base.tracks().size() + 2 + 4);

    // Overlapping pieces would shift each other along the shared track.
    overlays[1].end = 2.2;
    overlays[1].sourceOffset = 0;
    expectError([&] { VideoMediaComposition::prepare(base, overlays); }, Case::invalidGeometry);
}

// A missing file is named by its file name, an overlay that cannot play by the overlay's name.
TEST_F(VideoMediaCompositionBuildTest, RefusesWhatCannotPlayNamingTheFileOrTheOverlay) {
    // Offset 5 lies past the end of the 3 s clip but within the declared 10 s, so only the file
    // can show that nothing is there.
    const VideoMediaOverlay outside = videoOverlay(clip, 0, 1, 5);
    expectError([&] { VideoMediaComposition::prepare(base, std::vector{outside}); },
                Case::notPlayable, outside.name);

    // The earliest-starting missing file is the one reported, by its file name.
    const VideoMediaOverlay later = videoOverlay(QStringLiteral("/nowhere/later.mov"), 2, 3);
    const VideoMediaOverlay earlier = videoOverlay(QStringLiteral("/nowhere/clip.mov"), 1, 3);
    expectError(
        [&] {
            VideoMediaComposition::prepare(base, std::vector{later, earlier});
        },
        Case::missingFile, QStringLiteral("clip.mov"));
    EXPECT_EQ(VideoMediaError(Case::missingFile, QStringLiteral("clip.mov")).errorDescription(),
              QStringLiteral("Не найден медиафайл «clip.mov». Укажите его заново или "
                             "отключите слой."));

    // A still picture passed off as a video: the file exists and can be read, but it is refused as
    // not playable.
    const VideoMediaOverlay silentPicture = videoOverlay(test::MediaFixtures::stillPicture(), 0, 1);
    expectError([&] { VideoMediaComposition::prepare(base, std::vector{silentPicture}); },
                Case::notPlayable, silentPicture.name);

    // Cancelled before the call, with an overlay that would otherwise prepare without error, so
    // the token is the one reason to stop.
    auto token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(VideoMediaComposition::prepare(base, std::vector{videoOverlay(clip, 0, 1)}, token),
                 CancelledError);
}

// Seven copies of one 8000 × 6000 photo: the file is decoded once, at 4096 × 3072, and the
// copies share that picture; the composition builds and draws every copy in its place.
TEST_F(VideoMediaCompositionBuildTest, CopiesOfABigPhotoShareOneDecodedPicture) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString photo = folder.filePath(QStringLiteral("фото.jpg"));
    QImage picture(8000, 6000, QImage::Format_RGB32);
    picture.fill(QColor(20, 160, 170));
    ASSERT_TRUE(picture.save(photo, "JPEG", 90));

    std::vector<VideoMediaOverlay> overlays;
    for (int i = 0; i < 7; ++i) {
        overlays.push_back(pictureOverlay(photo, 0, 3));
        overlays.back().name = QStringLiteral("copy%1").arg(i + 1);
        overlays.back().sourceWidth = 8000;
        overlays.back().sourceHeight = 6000;
        overlays.back().width = 0.12;
        // Centres go from 0.07 to 0.91 in steps of 0.14. At a width of 0.12 the copies leave a gap
        // between them, so each centre point shows one copy.
        overlays.back().centerX = 0.07 + 0.14 * i;
    }
    const VideoMediaComposition::Prepared prepared = VideoMediaComposition::prepare(base, overlays);
    ASSERT_EQ(prepared.images.size(), 7u);
    const QImage& first = prepared.images.at(overlays.front().id);
    EXPECT_EQ(first.size(), QSize(4096, 3072));
    // Copies of a QImage that share their pixels have the same cache key; a second decode would
    // give a new one.
    for (const auto& [id, image] : prepared.images)
        EXPECT_EQ(image.cacheKey(), first.cacheKey()) << "one decode, shared";

    // Draws through the real renderer. The callback refers to `overlays`, which has to live as
    // long as the reader uses it.
    auto state = std::make_shared<MediaRenderState>(
        [&overlays](const QImage& frame, const std::map<QUuid, QImage>& frames,
                    const std::map<QUuid, QImage>& images, double time) {
            return VideoMediaRenderer::image(frame, overlays, frames, images, time, {});
        });
    av::CompositionReader reader(prepared.asset, prepared.videoComposition(QSizeF(320, 240), state),
                                 {});
    // One second in, within the 0 to 3 s that all copies are shown.
    const QImage drawn = reader.frameAt(ticks(1));
    ASSERT_EQ(drawn.size(), QSize(320, 240));
    // The photo's colour, as the preview's colour handling of the composed frame leaves it.
    const QColor colour = first.pixelColor(2048, 1536);
    for (const VideoMediaOverlay& overlay : overlays) {
        // The middle row of the 240, at the column of the copy's centre: 0.07 × 320 = 22.4, so
        // column 22 for the first.
        const QColor centre = drawn.pixelColor(int(overlay.centerX * 320), 120);
        EXPECT_NEAR(centre.red(), colour.red(), 6) << overlay.name.toStdString();
        EXPECT_NEAR(centre.green(), colour.green(), 6) << overlay.name.toStdString();
        EXPECT_NEAR(centre.blue(), colour.blue(), 6) << overlay.name.toStdString();
    }
}

// Distinct files count each once against the 256 MiB of pictures: four 4096 × 4096 files are
// allowed; a fifth file, however small, is refused in words that say so.
TEST_F(VideoMediaCompositionBuildTest, DistinctPicturesStayWithinTheirMemoryLimit) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString large = folder.filePath(QStringLiteral("большая.png"));
    QImage picture(4096, 4096, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(large));
    std::vector<VideoMediaOverlay> overlays;
    for (int i = 0; i < 4; ++i) {
        const QString copy = folder.filePath(QStringLiteral("большая-%1.png").arg(i));
        // Equal content in a separate file: the budget goes by file, so each of these copies is
        // decoded and counted.
        ASSERT_TRUE(QFile::copy(large, copy));
        overlays.push_back(pictureOverlay(copy, i * 0.5, i * 0.5 + 1));
        // The same file again adds nothing.
        overlays.push_back(pictureOverlay(copy, i * 0.5, i * 0.5 + 1));
    }
    const VideoMediaComposition::Prepared prepared = VideoMediaComposition::prepare(base, overlays);
    ASSERT_EQ(prepared.images.size(), 8u);
    // Keyed by the shared pixels, so the eight entries come down to four pictures and no memory is
    // added twice.
    std::map<qint64, qint64> decoded;
    for (const auto& [id, image] : prepared.images)
        decoded[image.cacheKey()] = image.sizeInBytes();
    ASSERT_EQ(decoded.size(), 4u);
    qint64 bytes = 0;
    for (const auto& [key, size] : decoded)
        bytes += size;
    // 4096 × 4096 × 4 bytes is 64 MiB, and four of them fill the limit to the byte. Being exactly
    // at the limit is thus still allowed.
    EXPECT_EQ(bytes, 268'435'456);
    EXPECT_EQ(prepared.asset.tracks(), base.tracks()) << "pictures need no track";

    const QString dot = folder.filePath(QStringLiteral("dot.png"));
    ASSERT_TRUE(picture.copy(0, 0, 1, 1).save(dot));
    // A single pixel is enough to go over. It starts after the others and is listed last, so it is
    // the one that does not fit and that the error names.
    overlays.push_back(pictureOverlay(dot, 2, 3));
    overlays.back().name = QStringLiteral("точка");
    expectError([&] { VideoMediaComposition::prepare(base, overlays); }, Case::picturesTooLarge,
                QStringLiteral("точка"));
    EXPECT_EQ(VideoMediaError(Case::picturesTooLarge, QStringLiteral("точка")).errorDescription(),
              QStringLiteral("Вставленные изображения вместе не помещаются в 256 МБ памяти "
                             "предпросмотра (первым не поместилось «точка»). Уменьшите "
                             "изображения или уберите часть из них."));
}

TEST_F(VideoMediaCompositionBuildTest, ExtendsTheBaseWithBlackOnly) {
    // Lengths that are zero, negative, infinite or finite but too long are refused, with no name
    // in the error.
    for (const double wrong : {0.0, -1.0, std::numeric_limits<double>::infinity(), 31'536'001.0})
        expectError([&] { VideoMediaComposition::extendBase(base, wrong); }, Case::invalidGeometry);

    const double length = av::MediaTime::seconds(base.duration());
    // Asking for the present length, or a microsecond more, gives back the base as it was, so
    // rounding in a length does not add a sliver of black.
    EXPECT_EQ(VideoMediaComposition::extendBase(base, length), base);
    EXPECT_EQ(VideoMediaComposition::extendBase(base, length + 1e-6), base);

    const av::Composition longer = VideoMediaComposition::extendBase(base, length + 2);
    const av::CompositionTrack& video = longer.tracks().front();
    ASSERT_EQ(video.segments.size(), 2u);
    EXPECT_EQ(video.segments.back().kind, Segment::Kind::black);
    // The black starts where the base ends and fills just the 2 s that were missing.
    EXPECT_EQ(video.segments.back().target, (av::TimeRange{base.duration(), ticks(2)}));
    EXPECT_EQ(longer.tracks().back(), base.tracks().back()) << "the sound keeps its length";

    // Without a picture, black covers the whole length from 0.
    av::Composition sound;
    // A base with one sound track, id 2, holding 3 s of the clip's sound from 0.
    sound.addTrack(av::MediaType::audio, 2);
    sound.insertTimeRange(2, clip, 2, {0, ticks(3)}, 0);
    const av::Composition covered = VideoMediaComposition::extendBase(sound, 10);
    ASSERT_EQ(covered.tracks().size(), 2u);
    EXPECT_EQ(covered.tracks().back().type, av::MediaType::video);
    // The new track is black for all 10 s, also under the 3 s that have sound, since there was no
    // picture to continue.
    EXPECT_EQ(covered.tracks().back().segments,
              (std::vector<Segment>{{Segment::Kind::black, {0, ticks(10)}, {}, 0, {}}}));

    // The prepared base ranges leave the black out.
    const VideoMediaComposition::Prepared prepared =
        VideoMediaComposition::prepare(longer, std::vector<VideoMediaOverlay>{});
    // Only the segment taken from the file counts, so the base's picture can be told from the
    // black added after it.
    EXPECT_EQ(prepared.baseRanges, (std::vector<av::TimeRange>{video.segments.front().target}));
}

// Says when an existing preparation can be used again. Position, mute and gain do not affect which
// material goes where, so changing them leaves it valid; times, offset, the enabled flag and the
// path do.
TEST(VideoMediaPreparation, ComparesWhatTheCompositionIsBuiltFrom) {
    VideoMediaOverlay overlay = videoOverlay(QStringLiteral("/a.mp4"), 1, 2);
    const std::vector before{overlay};
    overlay.centerX = 0.2;
    overlay.muted = true;
    overlay.audioGain = 2;
    EXPECT_TRUE(VideoMediaComposition::sameMediaPreparation(before, std::vector{overlay}));
    for (const auto& change : std::vector<std::function<void(VideoMediaOverlay&)>>{
             [](VideoMediaOverlay& o) { o.start = 1.5; },
             [](VideoMediaOverlay& o) { o.end = 3; },
             [](VideoMediaOverlay& o) { o.sourceOffset = 1; },
             [](VideoMediaOverlay& o) { o.enabled = false; },
             [](VideoMediaOverlay& o) { o.sourcePath = QStringLiteral("/b.mp4"); },
         }) {
        // Each change is made to a fresh copy, which differs from `before` otherwise only in the
        // fields just shown not to matter. A false result is therefore due to that change.
        VideoMediaOverlay changed = overlay;
        change(changed);
        EXPECT_FALSE(VideoMediaComposition::sameMediaPreparation(before, std::vector{changed}));
    }
    // Removing the overlay counts as a change as well.
    EXPECT_FALSE(VideoMediaComposition::sameMediaPreparation(before, {}));
}

} // namespace
} // namespace morvane
