#include "editor/EditorViewModel.h"

#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "playback/editing/PlaybackEditing.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

template <class T> T timed(double start, double end) {
    T record;
    record.start = start;
    record.end = end;
    return record;
}

class ObjectPreviewClockTest : public ::testing::Test {
protected:
    ObjectPreviewClockTest() {
        excludedText = timed<VideoTextOverlay>(0, 20);
        plainText = timed<VideoTextOverlay>(0, 20);
        // The same id as a media overlay from 0 and as a text from 12.
        VideoTextOverlay twin = timed<VideoTextOverlay>(12, 20);
        twin.id = shared.id;
        late = timed<VideoMediaOverlay>(20, 28);
        early = timed<VideoMediaOverlay>(5, 9);
        late.webcamGroupID = early.webcamGroupID = webcam;
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>{excludedText, plainText, twin});
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>{shared, late, early});
        model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                                  CowVector<VideoAutoZoom>{zoom});
    }

    // The retimed preview plays: one effect over [10, 14) at rate 2.
    void installClock() {
        VideoSpeedEffect effect;
        effect.start = 10;
        effect.end = 14;
        effect.rate = effect.entryRate = effect.exitRate = 2;
        effect.excludedObjectIDs = {excludedText.id, webcam, shared.id};
        const VideoSpeedClock clock(30, {effect});
        model.playback().setSpeedClockSource([clock] { return clock; });
    }

    EditorViewModel model{test::editorOptions()};
    VideoTextOverlay excludedText;
    VideoTextOverlay plainText;
    VideoMediaOverlay shared = timed<VideoMediaOverlay>(0, 20);
    QUuid webcam = QUuid::createUuid();
    VideoMediaOverlay late;
    VideoMediaOverlay early;
    VideoAutoZoom zoom = timed<VideoAutoZoom>(1, 3);
};

TEST_F(ObjectPreviewClockTest, WithoutASpeedPreviewEveryTimeIsTheSourceTime) {
    model.storeCurrentTime(7);
    EXPECT_EQ(model.objectPreviewTime(excludedText.id, 14), 14);
    EXPECT_EQ(model.objectPreviewTime(excludedText.id), 7);
    EXPECT_EQ(model.objectPreviewSourceTime(excludedText.id, 12), 12);
    EXPECT_TRUE(model.objectPreviewTimes().empty());
    // A source that has no clock to give changes nothing either.
    model.playback().setSpeedClockSource([] { return std::nullopt; });
    EXPECT_EQ(model.objectPreviewTime(excludedText.id, 14), 14);
}

TEST_F(ObjectPreviewClockTest, AnExcludedObjectKeepsNormalSpeedThroughTheEffect) {
    installClock();
    // Four source seconds play in two output seconds, and so does the excluded text.
    EXPECT_EQ(model.objectPreviewTime(excludedText.id, 14), 12);
    EXPECT_EQ(model.objectPreviewSourceTime(excludedText.id, 12), 14);
    EXPECT_EQ(model.objectPreviewTime(plainText.id, 14), 14);
    EXPECT_EQ(model.objectPreviewSourceTime(plainText.id, 12), 12);
    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(model.objectPreviewTime(unknown, 14), 14);
    EXPECT_EQ(model.objectPreviewSourceTime(unknown, 12), 12);
    // The media overlay answers for the id, anchored at its start 0 (the text from 12 would
    // give 13).
    EXPECT_EQ(model.objectPreviewTime(shared.id, 14), 12);
}

TEST_F(ObjectPreviewClockTest, WebcamPiecesOfAnExcludedGroupShareTheirEarliestStart) {
    installClock();
    // Anchored at 5, the later piece continues the earlier one's time: 2 s are lost in the
    // effect that the source ran through at double speed.
    EXPECT_EQ(model.objectPreviewTime(late.id, 25), 23);
    EXPECT_EQ(model.objectPreviewTime(early.id, 25), 23);
    EXPECT_EQ(model.objectPreviewSourceTime(late.id, 23), 25);

    model.storeCurrentTime(25);
    const std::map<QUuid, double> times = model.objectPreviewTimes();
    EXPECT_EQ(times.at(late.id), 23);
    EXPECT_EQ(times.at(early.id), 23);
    EXPECT_EQ(times.at(excludedText.id), 23);
    EXPECT_EQ(times.at(plainText.id), 25);
    EXPECT_EQ(times.at(zoom.id), 25);
    EXPECT_EQ(model.objectPreviewTime(late.id), 23);
}

} // namespace
} // namespace morvane
