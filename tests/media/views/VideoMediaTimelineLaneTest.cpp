/*
 * Checks how overlays are packed into timeline rows, how the lane lays out its bars and webcam
 * lanes, and how drags on a bar change the overlay. The lane does not work out its rows by itself
 * here: the fixture's refresh takes the items from the registration, packs them through the row
 * cache, passes the rows to the lane and then computes the height. A test has to call it after a
 * change to the model before it reads rows, bars or height. While the lane's gesture is active the
 * cache holds the rows still.
 */
#include "media/views/VideoMediaTimelineLane.h"

#include "controls/EffectTimelineInterval.h"
#include "controls/PointerEvents.h"
#include "editor/EditorActivity.h"
#include "media/editing/MediaEditingFixture.h"
#include "timeline/views/TimelineLaneRows.h"
#include "webcam/WebcamTrack.h"

#include <memory>

namespace morvane {
namespace {

VideoMediaOverlay over(double start, double end) {
    VideoMediaOverlay overlay;
    overlay.start = start;
    overlay.end = end;
    return overlay;
}

TEST(VideoMediaTimelineLane, RowsPackClipsWithAMicrosecondOfSlack) {
    // Clips are taken by start and then by end, and go into a row where they fit. With 2–6, 2–3
    // and 3–4 the shorter 2–3 comes first, 2–6 overlaps it and opens a second row, and 3–4 touches
    // the end of 2–3 and joins the first. A start of 5 − 5e-7 is half a microsecond early and
    // still counts as touching, while 4.9 does not.
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> ranges;
        // Rows of indices into the ranges.
        std::vector<std::vector<int>> rows;
    } cases[] = {
        {"touching", {{0, 5}, {5, 8}}, {{0, 1}}},
        {"within a microsecond", {{0, 5}, {5 - 5e-7, 8}}, {{0, 1}}},
        {"overlapping", {{0, 5}, {4.9, 8}}, {{0}, {1}}},
        {"one long, two short", {{0, 10}, {1, 2}, {3, 4}}, {{0}, {1, 2}}},
        {"equal starts by end", {{2, 6}, {2, 3}, {3, 4}}, {{1, 2}, {0}}},
        {"equal ranges keep their order", {{1, 2}, {1, 2}}, {{0}, {1}}},
        {"none", {}, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::vector<VideoMediaOverlay> overlays;
        for (const auto& [start, end] : each.ranges)
            overlays.push_back(over(start, end));
        // The table names clips by index because their IDs are known only once the overlays exist;
        // here the indices are turned into IDs.
        TimelineLane::Rows expected;
        for (const auto& row : each.rows) {
            expected.emplace_back();
            for (const int index : row)
                expected.back().push_back(overlays[std::size_t(index)].id);
        }
        EXPECT_EQ(VideoMediaTimelineLane::rows(overlays), expected);
    }
}

// The lane on the minute editor, 600 points wide (10 points a second), with the rows the panel
// would pass: its own row cache and the lane's gesture. A plain widget stands in for each
// webcam lane.
class VideoMediaTimelineLaneTest : public test::MediaEditingFixture {
protected:
    void SetUp() override {
        MediaEditingFixture::SetUp();
        if (HasFatalFailure())
            return;
        webcam.coverage.make = [](QWidget* parent) {
            auto* view = new QWidget(parent);
            view->setObjectName(QStringLiteral("coverage"));
            return view;
        };
        webcam.reveals.make = [](QWidget* parent) {
            auto* view = new QWidget(parent);
            view->setObjectName(QStringLiteral("reveals"));
            return view;
        };
        // Reads the flag when asked, so a test shows or hides the reveals lane by setting it and
        // calling refresh.
        webcam.reveals.shown = [this](const EditorViewModel&) { return reveals; };
        lane = std::make_unique<VideoMediaTimelineLane>(model, media(), webcam);
        lane->resize(600, 200);
        lane->show();
    }

    void show(Overlays list) {
        arrange(std::move(list));
        refresh();
    }
    void refresh() {
        const TimelineLane registered =
            VideoMediaTimelineLane::registration(model, media(), webcam);
        EXPECT_EQ(registered.kind, QStringLiteral("media"));
        // Tells the cache whether a drag is open. Without it the rows would be packed anew in the
        // middle of a drag, and the bar could jump away from the pointer.
        const bool adjusting =
            model.activity().active(EditorActivity::Kind::gesture).contains(registered.gesture);
        lane->setRows(rowCache.update(registered.items(model), registered.packing, adjusting));
        // Computed after the update, since the height depends on the rows the cache has just
        // settled on.
        height = registered.height(model, rowCache.rows());
    }
    VideoMediaOverlay stored(const QUuid& id) {
        for (const VideoMediaOverlay& each : overlays())
            if (each.id == id)
                return each;
        ADD_FAILURE() << "no overlay";
        return {};
    }

    VideoMediaTimelineLane::WebcamLanes webcam;
    bool reveals = false;
    std::unique_ptr<VideoMediaTimelineLane> lane;
    TimelineLaneRows rowCache;
    double height = 0;
};

TEST_F(VideoMediaTimelineLaneTest, BarsShowTheOverlaysAndRowsHoldUntilADragEnds) {
    show({});
    EXPECT_EQ(height, 0);
    EXPECT_FALSE(lane->findChild<EffectTimelineInterval*>());

    VideoMediaOverlay still = picture(0, 5);
    still.enabled = false;
    const VideoMediaOverlay clip = video(5, 8);
    show({clip, still});
    // The overlays were passed in reverse order of time, yet the one at 0 s leads. They touch at 5
    // s and so share a row, and being disabled does not keep an overlay out of it.
    ASSERT_EQ(rowCache.rows(), (TimelineLane::Rows{{still.id, clip.id}}));
    EXPECT_EQ(height, 24);
    const EffectTimelineInterval::Parameters& picture = lane->bar(still.id)->parameters();
    EXPECT_EQ(picture.title, QStringLiteral("Картинка"));
    EXPECT_EQ(picture.icon, QStringLiteral("photo"));
    EXPECT_FALSE(picture.enabled);
    EXPECT_DOUBLE_EQ(picture.duration, model.duration());
    EXPECT_DOUBLE_EQ(picture.minimumDuration, model.frameDuration());
    const EffectTimelineInterval::Parameters& film = lane->bar(clip.id)->parameters();
    EXPECT_EQ(film.icon, QStringLiteral("film"));
    EXPECT_TRUE(film.enabled);
    EXPECT_DOUBLE_EQ(film.start, 5);
    EXPECT_DOUBLE_EQ(film.width, 600);
    EXPECT_FALSE(film.selected);

    // Moved onto its neighbour during a drag, the clip keeps its row until the drag ends.
    media().selectVideoMedia(clip.id);
    media().beginVideoMediaAdjustment(true);
    // At 3–6 s the clip overlaps the still at 0–5 s, which would need two rows. The bar moves at
    // once, but the split into rows waits for the end of the adjustment.
    media().setVideoMediaRange(clip.id, 3, 6);
    settle();
    refresh();
    EXPECT_EQ(rowCache.rows(), (TimelineLane::Rows{{still.id, clip.id}}));
    EXPECT_TRUE(lane->bar(clip.id)->parameters().selected);
    EXPECT_DOUBLE_EQ(lane->bar(clip.id)->parameters().start, 3);
    media().endVideoMediaAdjustment();
    settle();
    refresh();
    EXPECT_EQ(rowCache.rows(), (TimelineLane::Rows{{still.id}, {clip.id}}));
    // Two rows of 24 points with a gap of 4 between them, which puts the second one at y = 28.
    EXPECT_EQ(height, 24 + 4 + 24);
    EXPECT_EQ(lane->rowViews()[1]->geometry(), QRect(0, 28, 600, 24));
    EXPECT_EQ(lane->rowViews()[1]->accessibleName(), QStringLiteral("Дорожка медиа 2"));

    // A row naming an overlay no longer in the list draws the others.
    lane->setRows({{QUuid::createUuid(), clip.id}});
    EXPECT_TRUE(lane->bar(clip.id));
    EXPECT_FALSE(lane->bar(still.id));
}

TEST_F(VideoMediaTimelineLaneTest, WebcamLanesStandAboveTheRowsOnlyWithARecording) {
    show({picture(0, 5)});
    EXPECT_TRUE(lane->webcamLaneViews().empty()) << "no webcam recording";
    EXPECT_EQ(height, 24);
    reveals = true;
    refresh();
    // The flag alone decides here: without a recording the reveals lane stands by itself and the
    // coverage lane stays away.
    EXPECT_EQ(lane->webcamLaneViews().size(), 1u) << "reveals without a recording";

    reveals = false;
    WebcamTrack track;
    track.id = QUuid::createUuid();
    track.sourcePath = QStringLiteral("/tmp/cam.mov");
    model.storeWebcamTrack(track);
    refresh();
    ASSERT_EQ(lane->webcamLaneViews().size(), 1u);
    EXPECT_EQ(lane->webcamLaneViews()[0]->objectName(), QStringLiteral("coverage"));
    EXPECT_EQ(lane->webcamLaneViews()[0]->geometry(), QRect(0, 0, 600, 24));
    EXPECT_EQ(lane->rowViews()[0]->geometry(), QRect(0, 28, 600, 24));
    EXPECT_EQ(height, 24 + 4 + 24);

    reveals = true;
    refresh();
    ASSERT_EQ(lane->webcamLaneViews().size(), 2u);
    EXPECT_EQ(lane->webcamLaneViews()[1]->objectName(), QStringLiteral("reveals"));
    // Both webcam lanes take 24 points and a gap of 4, so the first media row starts at 2 × 28 =
    // 56.
    EXPECT_EQ(lane->rowViews()[0]->geometry(), QRect(0, 56, 600, 24));
    EXPECT_EQ(height, 3 * 24 + 2 * 4);
}

TEST_F(VideoMediaTimelineLaneTest, ABarDragIsOneUndoStepAndItsGripsTrimWithinTheLimits) {
    // 10 s of source from its start: the clip cannot start earlier nor end past 15 s.
    const VideoMediaOverlay clip = video(5, 8);
    show({clip});
    EffectTimelineInterval* bar = lane->bar(clip.id);
    ASSERT_TRUE(bar);
    const std::size_t undos = model.undoCount();
    const QPointF middle = bar->barRect().center();
    test::press(*bar, middle);
    test::move(*bar, middle + QPointF(10, 0));
    // Refreshes between the moves, in the middle of the gesture. The bar must survive them, as the
    // next event goes to the same pointer.
    refresh();
    test::move(*bar, middle + QPointF(20, 0));
    refresh();
    test::release(*bar, middle + QPointF(20, 0));
    settle();
    refresh();
    EXPECT_EQ(media().selectedVideoMediaID(), clip.id);
    // At 10 points a second the 20 points of travel are 2 s, so 5–8 s becomes 7–10 s with its
    // length unchanged.
    EXPECT_NEAR(stored(clip.id).start, 7, 1e-9);
    EXPECT_NEAR(stored(clip.id).end, 10, 1e-9);
    EXPECT_NEAR(stored(clip.id).sourceOffset, 0, 1e-9) << "a move keeps the source offset";
    EXPECT_EQ(model.undoCount(), undos + 1);
    model.undo();
    settle();
    refresh();
    EXPECT_EQ(stored(clip.id), clip);

    // The end grip dragged far right stops at the source's end; the start grip dragged left
    // stops where the source begins.
    bar = lane->bar(clip.id);
    const QPointF endGrip = bar->gripRect(1).center();
    // 200 points would add 20 s and end at 28 s. The source has 10 s from the clip's start at 5 s,
    // so the end stops at 15.
    test::drag(*bar, endGrip, endGrip + QPointF(200, 0));
    settle();
    refresh();
    EXPECT_NEAR(stored(clip.id).end, 15, 1e-9);
    EXPECT_NEAR(stored(clip.id).start, 5, 1e-9);
    const QPointF startGrip = lane->bar(clip.id)->gripRect(-1).center();
    // 30 points to the left ask for a start of 2 s, but the source offset is already 0 and there
    // is nothing earlier to show, so the start stays at 5 s.
    test::drag(*lane->bar(clip.id), startGrip, startGrip - QPointF(30, 0));
    settle();
    refresh();
    EXPECT_NEAR(stored(clip.id).start, 5, 1e-9);
    EXPECT_NEAR(stored(clip.id).end, 15, 1e-9);
}

} // namespace
} // namespace morvane
