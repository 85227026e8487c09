/*
 * Pins down how the foreground set-up types behave as values. A target is compared and hashed by
 * kind and id together, a set-up gets a new identity each time it is constructed but keeps it when
 * copied, and the blur selection wraps a set-up and takes over its id.
 */
#include "foreground/VideoForegroundSetup.h"
#include "foreground/VideoBlurObjectSelectionSetup.h"
#include "foreground/VideoForegroundTarget.h"

#include <QHash>

#include <gtest/gtest.h>

#include <unordered_map>

namespace morvane {
namespace {

// Builds a set-up over 2 to 5 s with the middle half of the frame as its box and the optional
// arguments empty. Two calls with one target differ in the id.
VideoForegroundSetup setupFor(const VideoForegroundTarget& target) {
    return VideoForegroundSetup(
        target, QImage(4, 4, QImage::Format_RGB32), QStringLiteral("/видео/исходник.mp4"),
        QStringLiteral("/видео/анализ.mp4"), TrackingCanvasState{}, std::nullopt, std::nullopt,
        std::nullopt, 2, 5, SubjectBox{0.25, 0.25, 0.5, 0.5});
}

TEST(VideoForegroundTarget, KindAndIdTogetherMakeTheKey) {
    const QUuid id = QUuid::createUuid();
    const auto text = VideoForegroundTarget::text(id);
    const auto media = VideoForegroundTarget::media(id);
    EXPECT_NE(text, media);
    EXPECT_EQ(VideoForegroundTarget::subtitle(id), VideoForegroundTarget::subtitle(id));
    EXPECT_NE(VideoForegroundTarget::subtitle(id),
              VideoForegroundTarget::subtitle(QUuid::createUuid()));

    // The same two keys go into a standard and a Qt container because these hash through different
    // functions. Sharing one id, they must still fill two entries.
    std::unordered_map<VideoForegroundTarget, int> standard{{text, 1}, {media, 2}};
    QHash<VideoForegroundTarget, int> qt{{text, 1}, {media, 2}};
    EXPECT_EQ(standard.size(), 2u);
    EXPECT_EQ(qt.size(), 2);
    EXPECT_EQ(standard.at(media), 2);
    EXPECT_EQ(qt.value(text), 1);
    // A third kind with the same id must miss, so the id alone doesn't match.
    EXPECT_FALSE(standard.contains(VideoForegroundTarget::subtitle(id)));
    // The kind's index goes into the hash first, so equal ids of two kinds hash apart.
    EXPECT_NE(qHash(text), qHash(media));
}

TEST(VideoForegroundSetup, EverySetupIsANewItemAndOnlyTheCueChangesLater) {
    const auto target = VideoForegroundTarget::subtitle(QUuid::createUuid());
    VideoForegroundSetup first = setupFor(target);
    const VideoForegroundSetup second = setupFor(target);
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.target(), second.target());
    // The subtitle fields start empty and can be assigned afterwards, as done below.
    EXPECT_FALSE(first.subtitle);
    EXPECT_FALSE(first.subtitleBlock);
    EXPECT_EQ(first.start(), 2);
    EXPECT_EQ(first.end(), 5);

    SubtitleCue cue;
    cue.start = 2;
    cue.end = 5;
    const QUuid block = QUuid::createUuid();
    first.subtitle = cue;
    first.subtitleBlock = block;
    EXPECT_EQ(first.subtitle, cue);
    EXPECT_EQ(first.subtitleBlock, block);
    // The other fields have no setter; the value still copies as a whole.
    const VideoForegroundSetup copy = first;
    // Copying keeps the id, whereas constructing again from the same target gave second another
    // one.
    EXPECT_EQ(copy.id(), first.id());
    EXPECT_EQ(copy.subtitleBlock, block);
}

TEST(VideoBlurObjectSelectionSetup, RefinesTheObjectWithoutAnchorByDefault) {
    // A null id is enough here, since what is compared is the set-up's own id and not the
    // target's.
    const VideoForegroundSetup foreground = setupFor(VideoForegroundTarget::media(QUuid()));
    VideoBlurRegion region;
    region.mode = VideoBlurMode::object;
    VideoBlurObjectSelectionSetup setup(foreground, region);
    EXPECT_TRUE(setup.refinesObject);
    EXPECT_FALSE(setup.mediaAnchor);
    EXPECT_EQ(setup.id(), foreground.id());
    EXPECT_EQ(setup.region(), region);
    setup.refinesObject = false;
    EXPECT_FALSE(setup.refinesObject);
}

} // namespace
} // namespace morvane
