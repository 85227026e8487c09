/*
 * Checks how timed objects are gathered from a set of effect records: which kinds are included, in
 * what order and under which group id. The test gives each timed record its own start and compares
 * the whole result with a hand-written list.
 */
#include "document/SpeedRenderObjects.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

using TimedObject = VideoSpeedRenderContext::TimedObject;

template <class T> T timed(double start) {
    T record;
    record.start = start;
    return record;
}

TEST(SpeedRenderObjects, EveryTimedRecordInLookUpOrderWithItsGroup) {
    EffectRecords records;
    const QUuid webcam = QUuid::createUuid();
    VideoMediaOverlay piece = timed<VideoMediaOverlay>(40);
    piece.webcamGroupID = webcam;
    const VideoMediaOverlay picture = timed<VideoMediaOverlay>(3);
    const VideoTextOverlay first = timed<VideoTextOverlay>(5), second = timed<VideoTextOverlay>(1);
    const VideoDynamicOverlay counter = timed<VideoDynamicOverlay>(6);
    const VideoBlurRegion region = timed<VideoBlurRegion>(7);
    const VideoAutoZoom zoom = timed<VideoAutoZoom>(8);
    records.autoZooms = {zoom};
    records.blurRegions = {region};
    records.videoDynamics = {counter};
    records.videoTexts = {first, second};
    records.videoMedia = {piece, picture};
    // Records without a time of their own are not among them.
    records.speedEffects = {VideoSpeedEffect{}};
    records.audioClips = {VideoAudioClip{}};

    // The last number goes by kind, 0 for media up to 4 for zooms, and the kinds come in that
    // order. Within a kind the list order holds, not time: the text at 5 precedes the one at 1.
    // The group is the record's own id unless webcamGroupID is set, as on the first piece.
    const std::vector<TimedObject> expected{
        {piece.id, webcam, 40, 0},    {picture.id, picture.id, 3, 0}, {first.id, first.id, 5, 1},
        {second.id, second.id, 1, 1}, {counter.id, counter.id, 6, 2}, {region.id, region.id, 7, 3},
        {zoom.id, zoom.id, 8, 4}};
    EXPECT_EQ(SpeedRenderObjects::of(records), expected);
    EXPECT_TRUE(SpeedRenderObjects::of(EffectRecords{}).empty());
}

} // namespace
