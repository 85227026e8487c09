/*
 * Checks the lookups on a set of prepared materials, using values built by hand, so no sound is
 * read. A clip's ducking source decides which level curve it gets, while its id, file, stream and
 * source length decide whether its prepared stream still fits. The recorded side-chain choice is
 * judged separately from the stream. The last test collects the paths the materials depend on.
 */
#include "audio/VideoAudioRealtimeMaterials.h"

#include "AudioTestValues.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// Two windows of 0.02 s make up the 0.04 s. The level serves as a label that tells one curve from
// another.
VideoAudioRMS curve(float level) {
    return {0.02, 0.04, {level, level}};
}

TEST(VideoAudioRealtimeMaterials, ReferenceOfEachKindOfClip) {
    VideoAudioRealtimeMaterials materials;
    materials.reference = curve(0.1f);
    materials.alternateReferences[VideoAudioDuckingSource::track(trackT)] = curve(0.2f);
    const VideoAudioClip plain = makeClip(clipA, 0, 1);
    ASSERT_NE(materials.referenceFor(plain), nullptr);
    EXPECT_EQ(*materials.referenceFor(plain), curve(0.1f));
    VideoAudioClip primary = makeClip(VideoAudioClip::primaryMixID(), 0, 1);
    // The primary mix gets no curve even though the general reference is set.
    EXPECT_EQ(materials.referenceFor(primary), nullptr);
    VideoAudioClip onTrack = plain;
    onTrack.ducking.source = VideoAudioDuckingSource::track(trackT);
    EXPECT_EQ(*materials.referenceFor(onTrack), curve(0.2f));
    onTrack.ducking.source = VideoAudioDuckingSource::audioClip(clipB);
    // No curve was stored for clip B as a source. The lookup then returns null and does not fall
    // back to the general reference.
    EXPECT_EQ(materials.referenceFor(onTrack), nullptr);
}

TEST(VideoAudioRealtimeMaterials, FitOfSidechainChoiceAndStreamAfterEdits) {
    VideoAudioClip clip = makeClip(clipA, 0, 1);
    clip.ducking.source = VideoAudioDuckingSource::originalStream(1);
    VideoAudioRealtimeMaterials materials;
    materials.sources[clip.id] = {clip.sourceURL().toLocalFile(), clip.sourceStreamIndex,
                                  clip.sourceDuration, QStringLiteral("/cache/raw-k.caf"),
                                  QStringLiteral("k")};
    // supportsReference compares a clip's present detector sources with this record, while
    // contains looks at the stream in sources. Both are keyed by the clip's id, so clip B is
    // unknown to either.
    materials.referenceSelections[clip.id] = clip.ducking.detectorSources();
    EXPECT_TRUE(materials.supportsReference(clip));
    EXPECT_TRUE(materials.contains(clip));
    EXPECT_FALSE(materials.supportsReference(makeClip(clipB, 0, 1)));
    EXPECT_FALSE(materials.contains(makeClip(clipB, 0, 1)));

    // Moving, trimming and a new gain keep the materials.
    VideoAudioClip moved = clip;
    // These edits change where and how loud the stream is played, not which stream is needed.
    moved.start = 2;
    moved.end = 2.5;
    moved.sourceOffset = 3;
    moved.gain = 0.5;
    EXPECT_TRUE(materials.contains(moved));
    EXPECT_TRUE(materials.supportsReference(moved));
    // Another side chain, file, stream or source length does not.
    VideoAudioClip changed = clip;
    changed.ducking.source = VideoAudioDuckingSource::originalStream(2);
    EXPECT_FALSE(materials.supportsReference(changed));
    for (const auto& change : std::vector<std::function<void(VideoAudioClip&)>>{
             [](VideoAudioClip& c) { c.sourcePath = QStringLiteral("/media/other.wav"); },
             [](VideoAudioClip& c) { c.sourceStreamIndex = 1; },
             [](VideoAudioClip& c) { c.sourceDuration = 59.5; }}) {
        // Starting again from the original clip keeps the changes apart, so each one alone must be
        // enough for a mismatch.
        changed = clip;
        change(changed);
        EXPECT_FALSE(materials.contains(changed));
    }
}

TEST(VideoAudioRealtimeMaterials, CachePathsOnceEach) {
    VideoAudioRealtimeMaterials materials;
    materials.sources[clipA] = {QStringLiteral("/media/music.wav"), 0, 60,
                                QStringLiteral("/cache/raw-k.caf"), QStringLiteral("k")};
    // Both clips share one prepared stream, so its two paths are met twice and must still be
    // returned once.
    materials.sources[clipB] = materials.sources[clipA];
    materials.referenceInputs = {makeClip(clipA, 0, 1), makeClip(clipB, 1, 2)};
    materials.referencePath = QStringLiteral("/media/video.mp4");
    std::vector<QString> paths = materials.cachePaths();
    // Sorting makes the comparison independent of the order in which the paths are returned.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("/cache/raw-k.caf"),
                                           QStringLiteral("/media/music.wav"),
                                           QStringLiteral("/media/video.mp4")}));
}

} // namespace
