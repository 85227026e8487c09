/*
 * Checks how a fragment and the records inside it follow an edit of the base timeline. A fragment
 * whose place and clock are unchanged comes back with shared storage; otherwise its records are
 * clipped, moved and rebuilt, and a cut through it gives two fragments. Ids have to stay unique,
 * so later copies get new ones, and references between records must follow them. The tests cover
 * the separate pieces, the single selection that spans them, and the pass that removes duplicate
 * ids across fragments. All of them start from fragment(), whose ids and times are chosen around a
 * cut at 4…5 s.
 */
#include "timeline/TimelineFixtures.h"

#include "document/BaseTimelineRetimingClip.h"
#include "reframe/VerticalReframe.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// Constant, so each edit yields a new timeline and the tests cannot affect one another.
const BaseTimeline twenty = timeline(20, {sourceSpan(1, 0, 20)});

VideoBlurRegion blur(int id, double start, double end) {
    VideoBlurRegion r;
    r.id = fixedID(id);
    r.start = start;
    r.end = end;
    r.box = {0.1, 0.1, 0.2, 0.2};
    return r;
}

VideoMediaOverlay media(int id, double start, double end) {
    VideoMediaOverlay m;
    m.id = fixedID(id);
    m.kind = VideoMediaKind::video;
    m.start = start;
    m.end = end;
    return m;
}

// A fragment over 1…9 s whose records lie across a cut at 4…5 s, with references between them.
ClipSegment fragment() {
    ClipSegment clip;
    clip.id = fixedID(1);
    clip.name = QStringLiteral("Фрагмент");
    clip.start = 1;
    clip.end = 9;
    clip.verticalReframe = VerticalReframe::stacked(1, 9, 1920, 1080);
    VideoBlurRegion onOverlay = blur(11, 1, 9);
    onOverlay.targetMediaID = fixedID(40);
    VideoBlurRegion onEarlyOverlay = blur(12, 1, 9);
    onEarlyOverlay.targetMediaID = fixedID(41);
    // The tests use these positions: 0 has no target, 1 sits on overlay 40, which lasts through
    // the cut, and 2 sits on overlay 41, which ends at 3, before the cut.
    clip.blurRegions = {blur(10, 2, 8), onOverlay, onEarlyOverlay};
    VideoAutoZoom zoom;
    zoom.id = fixedID(20);
    zoom.start = 2;
    // Ends before the cut, so the zoom belongs to the first piece only.
    zoom.end = 3;
    clip.autoZooms = {zoom};
    VideoTextOverlay text;
    text.id = fixedID(30);
    text.start = 2;
    text.end = 8;
    clip.videoTexts = {text};
    clip.videoMedia = {media(40, 1, 9), media(41, 1, 3)};
    VideoAudioClip music;
    music.id = fixedID(50);
    music.start = 2;
    music.end = 8;
    VideoAudioClip ducked = music;
    ducked.id = fixedID(51);
    // The second sound is ducked by the first, which makes a reference that has to follow when
    // sound 50 gets a new id.
    ducked.ducking.source = VideoAudioDuckingSource::audioClip(fixedID(50));
    clip.audioClips = {music, ducked};
    VideoSpeedEffect speed;
    speed.id = fixedID(60);
    speed.start = 2;
    speed.end = 8;
    // 30 is the text above, while no record in the fragment has id 99. An unknown id must be
    // carried along unchanged.
    speed.excludedObjectIDs = {fixedID(30), fixedID(99)};
    clip.speedEffects = {speed};
    VideoDynamicOverlay clock;
    clock.id = fixedID(70);
    // Begins after the cut, so the clock belongs to the second piece only.
    clock.start = 6;
    clock.end = 8;
    clip.videoDynamics = {clock};
    return clip;
}

TEST(BaseTimelineRetimingClip, UnmovedFragmentOnTheSameClockComesBackShared) {
    // A split moves nothing and keeps the clock.
    const auto split = twenty.splitting(15, 0.1);
    ASSERT_TRUE(split);
    const ClipSegment before = fragment();
    const auto out = BaseTimelineRetiming::clip(before, *split);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], before);
    // Equality would also hold for a full copy, so the storage is compared as well.
    EXPECT_TRUE(out[0].verticalReframe->samples.sharesStorageWith(before.verticalReframe->samples));
    EXPECT_TRUE(out[0].blurRegions.sharesStorageWith(before.blurRegions));
}

TEST(BaseTimelineRetimingClip, UnmovedFragmentOnANewClockIsRetimedButKeepsItsIds) {
    // Removing material after the fragment changes the clock, not the fragment's place.
    const ClipSegment before = fragment();
    const auto out = BaseTimelineRetiming::clip(before, *twenty.removing(15, 16));
    ASSERT_EQ(out.size(), 1u);
    const ClipSegment& after = out[0];
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(std::pair(after.start, after.end), std::pair(1.0, 9.0));
    // The times are the same as before, yet the list has been rebuilt: a new clock alone is enough
    // to end the sharing.
    EXPECT_FALSE(after.blurRegions.sharesStorageWith(before.blurRegions));
    EXPECT_EQ(after.blurRegions.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(after.blurRegions[i].id, before.blurRegions[i].id);
    EXPECT_EQ(after.autoZooms[0].id, fixedID(20));
    // Re-timed: the zoom's envelope is written out.
    EXPECT_EQ(after.autoZooms[0].envelopeStart, 2);
    EXPECT_EQ(after.speedEffects[0].excludedObjectIDs, before.speedEffects[0].excludedObjectIDs);
}

// Removing 4…5 leaves 1…4 and 5…9 of the fragment. The second part moves back by one second to
// 4…8, so the two pieces meet at 4.
TEST(BaseTimelineRetimingClip, MiddleCutGivesTwoFragmentsWithFollowingReferences) {
    const auto out = BaseTimelineRetiming::clip(fragment(), *twenty.removing(4, 5));
    ASSERT_EQ(out.size(), 2u);
    const ClipSegment& a = out[0];
    const ClipSegment& b = out[1];
    EXPECT_EQ(a.id, fixedID(1));
    EXPECT_NE(b.id, fixedID(1));
    EXPECT_EQ(b.name, QStringLiteral("Фрагмент"));
    EXPECT_EQ(std::pair(a.start, a.end), std::pair(1.0, 4.0));
    EXPECT_EQ(std::pair(b.start, b.end), std::pair(4.0, 8.0));

    // The first piece keeps every id; references inside it stay.
    ASSERT_EQ(a.blurRegions.size(), 3u);
    EXPECT_EQ(a.blurRegions[1].targetMediaID, fixedID(40));
    EXPECT_EQ(a.blurRegions[2].targetMediaID, fixedID(41));
    EXPECT_EQ(a.videoTexts[0].id, fixedID(30));
    EXPECT_EQ(a.audioClips[1].ducking.source, VideoAudioDuckingSource::audioClip(fixedID(50)));

    // The second piece: new ids, references following them; the blur on the overlay that ended
    // before the cut is gone with it.
    ASSERT_EQ(b.blurRegions.size(), 2u);
    ASSERT_EQ(b.videoMedia.size(), 1u);
    // New ids are not known in advance, so they are read from the result and the references are
    // compared with them.
    const QUuid overlay = b.videoMedia[0].id;
    EXPECT_NE(overlay, fixedID(40));
    EXPECT_NE(b.blurRegions[0].id, fixedID(10));
    EXPECT_EQ(b.blurRegions[1].targetMediaID, overlay);
    // The new overlay still names the original 40 as its audio track, which keeps the two copies
    // linked although their ids differ.
    EXPECT_EQ(b.videoMedia[0].audioTrackID, fixedID(40));
    ASSERT_EQ(b.audioClips.size(), 2u);
    EXPECT_NE(b.audioClips[0].id, fixedID(50));
    // Both copies of the sound name 50 as their track, including the first one, which also keeps
    // 50 as its id.
    EXPECT_EQ(b.audioClips[0].trackID, fixedID(50));
    EXPECT_EQ(a.audioClips[0].trackID, fixedID(50));
    // The ducking source is the copy in the same piece, not the original sound in the first piece.
    EXPECT_EQ(b.audioClips[1].ducking.source,
              VideoAudioDuckingSource::audioClip(b.audioClips[0].id));
    const QUuid text = b.videoTexts[0].id;
    EXPECT_NE(text, fixedID(30));
    // The text's id is replaced by that of its copy, while 99, which matches nothing here, stays.
    EXPECT_EQ(b.speedEffects[0].excludedObjectIDs, (std::set<QUuid>{text, fixedID(99)}));
    EXPECT_EQ(a.speedEffects[0].excludedObjectIDs, (std::set<QUuid>{fixedID(30), fixedID(99)}));
    // The clock lies wholly in the second piece: its first copy keeps the id.
    EXPECT_TRUE(a.videoDynamics.empty());
    EXPECT_EQ(b.videoDynamics[0].id, fixedID(70));
    EXPECT_TRUE(a.autoZooms.size() == 1 && b.autoZooms.empty());
    EXPECT_EQ(b.verticalReframe->start, 4);

    // The removed 0…10 covers the whole of 1…9, so no piece is left.
    EXPECT_TRUE(BaseTimelineRetiming::clip(fragment(), *twenty.removing(0, 10)).empty());
}

// Joins the pieces into one fragment with the original id. Records on both sides of the cut appear
// twice: 3 and 2 blur regions make 5, 2 and 1 overlays make 3, and 2 and 2 sounds make 4.
TEST(BaseTimelineRetimingClip, SelectionSpansBothPiecesWithEveryRecord) {
    const auto selection = BaseTimelineRetiming::selection(fragment(), *twenty.removing(4, 5));
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->id, fixedID(1));
    EXPECT_EQ(std::pair(selection->start, selection->end), std::pair(1.0, 8.0));
    EXPECT_EQ(selection->blurRegions.size(), 5u);
    EXPECT_EQ(selection->videoMedia.size(), 3u);
    EXPECT_EQ(selection->audioClips.size(), 4u);
    // The plan is carried whole, not taken from a piece.
    EXPECT_EQ(std::pair(selection->verticalReframe->start, selection->verticalReframe->end),
              std::pair(1.0, 8.0));
    // With nothing left of the fragment the selection is empty, matching the empty list that
    // clip() gives for the same edit.
    EXPECT_FALSE(BaseTimelineRetiming::selection(fragment(), *twenty.removing(0, 10)));
}

TEST(BaseTimelineRetimingClip, IdsBecomeUniqueAcrossFragments) {
    ClipSegment first = fragment();
    ClipSegment second = fragment();
    // Only the fragment's own id is made different; every record inside still repeats an id from
    // the first fragment.
    second.id = fixedID(2);
    const std::vector<ClipSegment> clips{first, second};
    const auto out = BaseTimelineRetiming::uniqueAudioReferenceOccurrences(clips);
    ASSERT_EQ(out.size(), 2u);
    // The first holders keep their ids; only the logical tracks are written out.
    EXPECT_EQ(out[0].videoMedia[0].id, fixedID(40));
    EXPECT_EQ(out[0].blurRegions[1].targetMediaID, fixedID(40));
    EXPECT_EQ(out[0].audioClips[0].trackID, fixedID(50));
    // No id in the first fragment changed, so the exclusions that refer to them are untouched.
    EXPECT_EQ(out[0].speedEffects, first.speedEffects);
    EXPECT_EQ(out[1].id, fixedID(2));
    const QUuid overlay = out[1].videoMedia[0].id;
    EXPECT_NE(overlay, fixedID(40));
    EXPECT_EQ(out[1].blurRegions[1].targetMediaID, overlay);
    EXPECT_EQ(out[1].audioClips[1].ducking.source,
              VideoAudioDuckingSource::audioClip(out[1].audioClips[0].id));
    EXPECT_EQ(out[1].speedEffects[0].excludedObjectIDs,
              (std::set<QUuid>{out[1].videoTexts[0].id, fixedID(99)}));
    // The clock is given a new id here, unlike after the cut, because the first fragment already
    // holds a clock with id 70.
    EXPECT_NE(out[1].videoDynamics[0].id, fixedID(70));
}

TEST(BaseTimelineRetimingClip, AnIdSharedByRecordsOfSeveralListsStaysWithTheBlurRegion) {
    // The lists claim their ids in a fixed order: blur regions, zooms, texts, added sound,
    // inserted media, then the others; a later holder of a taken id gets a new one.
    ClipSegment clip = fragment();
    const QUuid shared = fixedID(80);
    clip.blurRegions = {blur(80, 2, 8)};
    // The list is copied out, changed and assigned back as a whole; the same is done for the texts
    // and clocks below.
    auto zooms = clip.autoZooms.vector();
    zooms[0].id = shared;
    clip.autoZooms = zooms;
    auto texts = clip.videoTexts.vector();
    texts[0].id = shared;
    clip.videoTexts = texts;
    auto clocks = clip.videoDynamics.vector();
    clocks[0].id = shared;
    clip.videoDynamics = clocks;
    const auto out = BaseTimelineRetiming::uniqueAudioReferenceOccurrences(std::vector{clip});
    ASSERT_EQ(out.size(), 1u);
    const ClipSegment& unique = out[0];
    EXPECT_EQ(unique.blurRegions[0].id, shared);
    const std::set<QUuid> others{unique.autoZooms[0].id, unique.videoTexts[0].id,
                                 unique.videoDynamics[0].id};
    // A set drops duplicates, so three entries prove that the new ids also differ from one
    // another, not only from the shared one.
    EXPECT_EQ(others.size(), 3u);
    EXPECT_FALSE(others.contains(shared));
}

} // namespace
