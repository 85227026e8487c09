#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"

#include "platform/av/MediaTime.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "tools/SourceIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace morvane {
namespace {

using test::waitUntil;

// 4 s at 30 fps, 320x240, a key frame every 2 s, no sound. Every frame shows its own number in
// eight vertical bars of 40 pixels (bit 0 on the left; white is 1), so a thumbnail tells which
// frame it is.
QString numberedVideo() {
    return test::MediaFixtures::make(
        QStringLiteral("numbered-gop60.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=black:size=320x240:rate=30:duration=4,format=yuv420p,"
                        "geq=lum='16+219*mod(floor(N/pow(2,floor(X/40))),2)':cb=128:cr=128"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("60"),
         QStringLiteral("-keyint_min"), QStringLiteral("60"), QStringLiteral("-sc_threshold"),
         QStringLiteral("0"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

int numberIn(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int number = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = (bit * 40 + 20) * rgb.width() / 320;
        if (qGray(rgb.pixel(x, rgb.height() / 2)) > 128)
            number |= 1 << bit;
    }
    return number;
}

// The frame shown at a time of the numbered video.
int frameAt(double sourceTime) {
    return int(std::floor(sourceTime * 30 + 1e-6));
}

class MappedBaseThumbnailsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        video = folder.filePath(QStringLiteral("source.mp4"));
        ASSERT_TRUE(QFile::copy(numberedVideo(), video));
        picturePath = folder.filePath(QStringLiteral("picture.png"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 160));
        ASSERT_TRUE(image.save(picturePath));
        picture = QImage(picturePath);

        ASSERT_TRUE(test::openAndLoad(model, video));
        ASSERT_TRUE(model.baseTimeline->has_value())
            << (model.alert->has_value() ? model.alert.get()->message.toStdString() : "");
        identity = *model.baseTimeline.get();
        ASSERT_NEAR(identity.duration(), 4, 0.05);
        // Loading shows the unedited track: 24 frames decoded with tolerance.
        settle();
        ASSERT_EQ(thumbnails().cachedThumbnailFrames().size(), 24u);
    }

    const MappedBaseThumbnails& thumbnails() const { return model.mappedBaseThumbnails(); }
    bool decoding() const { return thumbnails().baseMediaThumbnailTask().has_value(); }
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !decoding(); }));
    }

    // An edit of the main track as the editor's commands make it.
    void show(const BaseTimeline& timeline) {
        model.storeBaseTimeline(timeline);
        model.refreshBaseTimelineArtifacts();
    }

    BaseTimelineSource pictureSource(const QString& path) const {
        return {path, BaseTimelineSource::maximumDuration, true};
    }

    BaseTimeline withPicture(const BaseTimeline& timeline, double start, double end) const {
        return timeline.replacing(start, end, pictureSource(picturePath), 0)->after;
    }

    // The strip shows exactly what `timeline` plays at each slot's time: the very frame of a
    // video, the picture, black; slots of the files in `unreadable` stay empty.
    void expectExactStrip(const BaseTimeline& timeline, const std::set<QString>& unreadable = {}) {
        const std::vector<TimelineThumbnail>& strip = model.thumbnails;
        ASSERT_EQ(strip.size(), 24u);
        const double length = model.duration();
        for (int slot = 0; slot < 24; ++slot) {
            const TimelineThumbnail& thumbnail = strip[slot];
            EXPECT_DOUBLE_EQ(thumbnail.time, length * (slot + 0.5) / 24) << slot;
            const std::optional<BaseTimelineLocation> location = timeline.mapping(thumbnail.time);
            if (thumbnail.time < timeline.duration()) {
                ASSERT_TRUE(location) << slot;
            }
            if (thumbnail.time >= timeline.duration() || location->slice.isBlack) {
                EXPECT_EQ(thumbnail.image, MappedBaseThumbnails::blackPlaceholder()) << slot;
                continue;
            }
            const std::optional<BaseTimelineSource>& source = location->slice.source;
            if (source && unreadable.contains(source->path)) {
                EXPECT_FALSE(thumbnail.image) << slot;
            } else if (source && source->isImage.value_or(false)) {
                EXPECT_EQ(thumbnail.image, picture) << slot;
            } else {
                ASSERT_TRUE(thumbnail.image) << slot;
                EXPECT_EQ(numberIn(*thumbnail.image), frameAt(location->sourceTime))
                    << "slot " << slot << " at " << location->sourceTime << " s";
            }
        }
    }

    std::vector<QUuid> ids() const {
        std::vector<QUuid> list;
        for (const TimelineThumbnail& thumbnail : model.thumbnails.get())
            list.push_back(thumbnail.id);
        return list;
    }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/thumbnails-XXXXXX")};
    EditorViewModel model{test::editorOptions()};
    QString video;
    QString picturePath;
    QImage picture;
    BaseTimeline identity;
};

TEST_F(MappedBaseThumbnailsTest, EditedTrackShowsItsExactFramesThePictureAndBlack) {
    // Source 0–1 s, the picture 1–2 s, source 2–4 s, black 4–5 s.
    const BaseTimeline edited = *withPicture(identity, 1, 2).extendingWithBlack(5);
    // The strips the editor shows, one per turn of the event loop in which anything changed.
    std::vector<std::vector<QUuid>> strips;
    QObject::connect(&model, &ObservableObject::changed, &model, [&] {
        if (strips.empty() || strips.back() != ids())
            strips.push_back(ids());
    });
    show(edited);

    // The strip is there at once, with black where nothing is to be decoded.
    ASSERT_EQ(model.thumbnails->size(), 24u);
    EXPECT_TRUE(decoding());
    for (int slot = 19; slot < 24; ++slot)
        EXPECT_EQ(model.thumbnails.get()[slot].image, MappedBaseThumbnails::blackPlaceholder());

    settle();
    expectExactStrip(edited);
    // The frames decoded on several workers came out together: the placeholders, then the
    // decoded strip, nothing in between.
    ASSERT_TRUE(waitUntil([&] { return !strips.empty() && strips.back() == ids(); }));
    EXPECT_EQ(strips.size(), 2u);

    // The picture fills five slots but is read once; the fourteen video slots are exact.
    int pictures = 0;
    int exactFrames = 0;
    for (const auto& frame : thumbnails().cachedThumbnailFrames()) {
        if (!frame.requestedTime) {
            ++pictures;
            EXPECT_TRUE(frame.exact);
            EXPECT_EQ(frame.source, picturePath);
        } else if (frame.exact) {
            ++exactFrames;
            EXPECT_EQ(numberIn(frame.image), qRound(*frame.sourceTime * 30));
        }
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(exactFrames, 14);
    EXPECT_TRUE(thumbnails().mappedThumbnailRequest().has_value());
}

TEST_F(MappedBaseThumbnailsTest, ToleratedFramesAreOnlyPlaceholdersOnAnEditedTrack) {
    // The unedited strip came from key frames up to a second away.
    const std::vector<TimelineThumbnail> tolerated = model.thumbnails;
    int approximate = 0;
    for (const TimelineThumbnail& thumbnail : tolerated)
        approximate += numberIn(*thumbnail.image) != frameAt(thumbnail.time);
    ASSERT_GT(approximate, 0) << "the fixture must give tolerated frames that are not exact";

    // The picture over 1–2 s keeps every display time: the video slots ask for the times the
    // tolerated frames were decoded for, yet are decoded again, exactly.
    const BaseTimeline edited = withPicture(identity, 1, 2);
    show(edited);
    EXPECT_TRUE(decoding());
    for (const TimelineThumbnail& thumbnail : model.thumbnails.get()) {
        if (thumbnail.time < 1 || thumbnail.time >= 2) {
            EXPECT_TRUE(thumbnail.image) << "a provisional frame at " << thumbnail.time;
        }
    }
    settle();
    expectExactStrip(edited);

    // Back to the unedited track: every slot has a cached frame for its time, the exact ones
    // newest, so nothing is decoded and the picture's old slots get their tolerated frames.
    show(identity);
    EXPECT_FALSE(decoding());
    for (int slot = 0; slot < 24; ++slot) {
        const TimelineThumbnail& thumbnail = model.thumbnails.get()[slot];
        if (thumbnail.time >= 1 && thumbnail.time < 2)
            EXPECT_EQ(thumbnail.image, tolerated[slot].image) << slot;
        else
            EXPECT_EQ(numberIn(*thumbnail.image), frameAt(thumbnail.time)) << slot;
    }
}

TEST_F(MappedBaseThumbnailsTest, TheUneditedTrackTakesTheNearestKeyFrameWithinASecond) {
    // Key frames at 0 and 2 s: a slot within a second of one shows it, with no decoding of
    // the frames before; the others show their own frame.
    const std::vector<TimelineThumbnail>& strip = model.thumbnails;
    ASSERT_EQ(strip.size(), 24u);
    int keyFrames = 0;
    for (const TimelineThumbnail& thumbnail : strip) {
        int expected = frameAt(thumbnail.time);
        for (double key : {0.0, 2.0})
            if (std::abs(thumbnail.time - key) <= 1)
                expected = frameAt(key);
        keyFrames += expected % 60 == 0;
        ASSERT_TRUE(thumbnail.image) << thumbnail.time;
        EXPECT_EQ(numberIn(*thumbnail.image), expected) << thumbnail.time;
    }
    EXPECT_EQ(keyFrames, 18);
}

TEST_F(MappedBaseThumbnailsTest, DecodingWaitsWhileWorkTheUserWaitsForHoldsItBack) {
    // The waveform overview holds the background back: the edited strip's frames wait for it.
    const BaseTimeline edited = identity.removing(0, 1)->after;
    auto hold = model.jobRegistry().holdBackground();
    show(edited);
    ASSERT_TRUE(decoding());
    const std::size_t cached = thumbnails().cachedThumbnailFrames().size();
    test::runEventsFor(300);
    EXPECT_TRUE(decoding());
    EXPECT_EQ(thumbnails().cachedThumbnailFrames().size(), cached);
    // Released, they are decoded as before.
    hold.reset();
    settle();
    expectExactStrip(edited);
}

TEST_F(MappedBaseThumbnailsTest, AnEqualRequestPublishesNothing) {
    const std::vector<QUuid> before = ids();
    model.refreshBaseTimelineArtifacts();
    // A renamed span plays the same media.
    show(*identity.renaming(identity.spans[0].id, QStringLiteral("Интервью")));
    EXPECT_EQ(ids(), before);
    EXPECT_FALSE(decoding());
}

TEST_F(MappedBaseThumbnailsTest, ANewerRefreshSupersedesTheRunningOne) {
    const BaseTimeline first = identity.removing(0, 1)->after;  // source 1–4 s
    const BaseTimeline second = identity.removing(3, 4)->after; // source 0–3 s
    show(first);
    ASSERT_TRUE(decoding());
    show(second);
    EXPECT_EQ(model.thumbnails->size(), 24u);
    EXPECT_TRUE(decoding());
    settle();
    expectExactStrip(second);

    // Nothing the first refresh decoded was kept.
    std::set<std::int64_t> asked;
    for (const TimelineThumbnail& thumbnail : model.thumbnails.get())
        asked.insert(av::MediaTime::ticks(second.mapping(thumbnail.time)->sourceTime));
    int exactFrames = 0;
    for (const auto& frame : thumbnails().cachedThumbnailFrames()) {
        if (!frame.exact)
            continue;
        ++exactFrames;
        EXPECT_TRUE(asked.contains(*frame.requestedTime)) << *frame.sourceTime;
    }
    EXPECT_EQ(exactFrames, 24);
}

TEST_F(MappedBaseThumbnailsTest, AJobThatFindsTheTrackChangedGivesUpAndRunsAgainLater) {
    const BaseTimeline trimmed = identity.removing(0, 1)->after;
    show(trimmed);
    ASSERT_TRUE(decoding());
    const std::vector<QUuid> placeholders = ids();

    // The track changes before its refresh comes.
    model.storeBaseTimeline(identity.removing(3, 4)->after);
    settle();
    EXPECT_EQ(ids(), placeholders);
    EXPECT_FALSE(thumbnails().mappedThumbnailRequest().has_value());
    EXPECT_EQ(thumbnails().cachedThumbnailFrames().size(), 24u);

    // The same request as the abandoned one is made again rather than taken as done.
    show(trimmed);
    EXPECT_TRUE(decoding());
    settle();
    expectExactStrip(trimmed);
}

TEST_F(MappedBaseThumbnailsTest, ClearingTheVideoStopsTheJobAndForgetsTheFrames) {
    show(identity.removing(0, 1)->after);
    ASSERT_TRUE(decoding());
    const QUuid job = thumbnails().mappedThumbnailJob();

    model.closeVideo();
    EXPECT_FALSE(decoding());
    EXPECT_NE(thumbnails().mappedThumbnailJob(), job);
    EXPECT_FALSE(thumbnails().mappedThumbnailRequest().has_value());
    EXPECT_TRUE(thumbnails().cachedThumbnailFrames().empty());
    test::runEventsFor(500);
    EXPECT_TRUE(model.thumbnails->empty());
    EXPECT_TRUE(thumbnails().cachedThumbnailFrames().empty());
}

TEST_F(MappedBaseThumbnailsTest, ASourceReplacedOnDiskIsDecodedAgain) {
    const QString oldRevision = TrackingReprojection::sourceIdentity(video);
    const QString staged = folder.filePath(QStringLiteral("staged.mp4"));
    ASSERT_TRUE(QFile::copy(numberedVideo(), staged));
    ASSERT_TRUE(QFile::remove(video));
    ASSERT_TRUE(QFile::rename(staged, video));
    const QString newRevision = TrackingReprojection::sourceIdentity(video);
    ASSERT_NE(newRevision, oldRevision);

    // Same timeline, new revision: no cached frame matches, not even as a placeholder.
    model.refreshBaseTimelineArtifacts();
    EXPECT_TRUE(decoding());
    for (const TimelineThumbnail& thumbnail : model.thumbnails.get())
        EXPECT_FALSE(thumbnail.image) << thumbnail.time;
    settle();
    for (const TimelineThumbnail& thumbnail : model.thumbnails.get())
        EXPECT_TRUE(thumbnail.image) << thumbnail.time;
    const auto& frames = thumbnails().cachedThumbnailFrames();
    ASSERT_EQ(frames.size(), 48u);
    for (std::size_t i = 24; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].revision, newRevision);
}

TEST_F(MappedBaseThumbnailsTest, AnEmptyTrackEmptiesTheStripWithoutAJob) {
    BaseTimeline empty;
    empty.sourceDuration = identity.sourceDuration;
    show(empty);
    EXPECT_TRUE(model.thumbnails->empty());
    EXPECT_FALSE(decoding());
}

TEST_F(MappedBaseThumbnailsTest, UnreadableMediaLeaveTheirSlotsEmpty) {
    const QString brokenPicture = folder.filePath(QStringLiteral("broken.png"));
    const QString brokenVideo = folder.filePath(QStringLiteral("broken.mp4"));
    for (const QString& path : {brokenPicture, brokenVideo}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not media");
    }
    BaseTimeline edited = identity.replacing(1, 2, pictureSource(brokenPicture), 0)->after;
    edited = edited.replacing(2, 3, {brokenVideo, 10, std::nullopt}, 0)->after;
    show(edited);
    settle();
    // The rest of the strip is published all the same.
    expectExactStrip(edited, {brokenPicture, brokenVideo});
    EXPECT_TRUE(thumbnails().mappedThumbnailRequest().has_value());
}

// Ten minutes with key frames 8 s apart: each slot (25 s) holds key frames, so every thumbnail
// of the unedited track is the key frame nearest its time, decoded alone, not a frame within a
// second of it that a whole group of pictures is decoded for.
TEST(MappedBaseThumbnailsLongTrack, EachSlotShowsTheNearestKeyFrameWithinIt) {
    const QString path = test::MediaFixtures::make(
        QStringLiteral("thumbnails-10min-gop8s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=600", "-c:v", "libx264",
         "-preset", "veryfast", "-crf", "45", "-g", "80", "-keyint_min", "80", "-sc_threshold", "0",
         "-pix_fmt", "yuv420p"});
    EditorViewModel model{test::editorOptions()};
    model.openVideo(path);
    ASSERT_TRUE(waitUntil([&] {
        return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
               !model.mappedBaseThumbnails().baseMediaThumbnailTask() &&
               model.mappedBaseThumbnails().cachedThumbnailFrames().size() == 24;
    }));
    const double length = model.duration();
    ASSERT_NEAR(length, 600, 0.2);
    for (const auto& frame : model.mappedBaseThumbnails().cachedThumbnailFrames()) {
        ASSERT_TRUE(frame.requestedTime && frame.sourceTime);
        const double asked = av::MediaTime::seconds(*frame.requestedTime);
        EXPECT_NEAR(*frame.sourceTime, std::round(asked / 8) * 8, 1e-6) << asked;
    }
}

} // namespace
} // namespace morvane
