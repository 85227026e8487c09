#include "blur/views/VideoBlurOverlay.h"

#include "blur/editing/BlurEditingFixture.h"
#include "blur/views/BlurRegionOutline.h"
#include "controls/PointerEvents.h"
#include "editor/EditorActivity.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/EventLoop.h"

#include <QCoreApplication>

namespace morvane {
namespace {

// The overlay as a window of 640 × 480 points over the 320 × 240 fixture, so the canvas is the
// whole window: a box's x of 0.1 is 64 points. A test job makes the editor busy on demand.
class VideoBlurOverlayTest : public test::BlurEditingFixture {
protected:
    void SetUp() override {
        BlurEditingFixture::SetUp();
        if (HasFatalFailure())
            return;
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        overlay = new VideoBlurOverlay(
            model, blur(), model.componentRegistry().get<VerticalReframeEditing>(), &window);
        window.resize(640, 480);
        overlay->resize(640, 480);
        window.show();
    }

    // Lets the overlay read the model.
    static void settle() { test::runEventsFor(20); }

    BlurRegionOutline* outline(const VideoBlurRegion& region) {
        return overlay->outline(region.id);
    }
    // A pointer event at a point of the overlay, sent to the outline under it wherever the
    // outline has moved meanwhile.
    void send(BlurRegionOutline& to, QEvent::Type type, QPointF at) {
        test::sendMouse(to, type, at - QPointF(to.pos()),
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton);
        settle();
    }
    void drag(BlurRegionOutline& on, QPointF from, QPointF to) {
        send(on, QEvent::MouseButtonPress, from);
        send(on, QEvent::MouseMove, to);
        send(on, QEvent::MouseButtonRelease, to);
    }
    VideoBlurRegion stored(const VideoBlurRegion& region) {
        for (const VideoBlurRegion& each : blur().selectionBlurRegions())
            if (each.id == region.id)
                return each;
        ADD_FAILURE() << "no region";
        return {};
    }
    static VideoBlurRegion at(double x, double start = 0, double end = 2) {
        VideoBlurRegion r = region();
        r.box = {x, 0.4, 0.2, 0.2};
        r.start = start;
        r.end = end;
        return r;
    }
    // The frame's middle.
    static QPointF middle(const BlurRegionOutline& outline) { return outline.frameRect().center(); }

    bool busy = false;
    // The preview's surface the overlay lies on.
    QWidget window;
    VideoBlurOverlay* overlay = nullptr;
};

TEST_F(VideoBlurOverlayTest, OutlinesAreNumberedByTheListAndOnlyForShownMainVideoRegions) {
    const VideoBlurRegion first = at(0.1);
    const VideoBlurRegion later = at(0.3, 1, 2); // not shown at the playhead (0)
    VideoBlurRegion third = at(0.5);
    third.name = QStringLiteral("  ");
    VideoBlurRegion fullFrame = at(0.2);
    fullFrame.usesFullFrame = true;
    const VideoMediaOverlay video = insertedVideo(0, 3);
    VideoBlurRegion onVideo = at(0.6);
    onVideo.targetMediaID = video.id;
    storeMedia({video});
    storeRegions({first, later, third, fullFrame, onVideo});
    ASSERT_TRUE(test::waitUntil([&] { return !model.isBusy(); }));
    blur().selectBlurRegion(first.id);
    ASSERT_TRUE(blur().isEditingBlur);
    settle();

    ASSERT_TRUE(overlay->isVisible());
    ASSERT_TRUE(outline(first));
    EXPECT_EQ(outline(first)->number(), 1);
    EXPECT_FALSE(outline(later));
    ASSERT_TRUE(outline(third));
    EXPECT_EQ(outline(third)->number(), 3);
    EXPECT_EQ(outline(third)->accessibleName(), QStringLiteral("Область 3"));
    EXPECT_EQ(outline(third)->toolTip(),
              QStringLiteral("Область 3: перетащите рамку или нижний правый угол"));
    EXPECT_EQ(outline(first)->frameRect(), QRectF(64, 192, 128, 96));
    // Selected or not, a full-frame region and a region on an inserted video have none.
    for (const VideoBlurRegion& none : {fullFrame, onVideo}) {
        blur().setSelectedBlurRegionID(none.id);
        settle();
        EXPECT_FALSE(outline(none));
    }
    // Only the outlines take the pointer: the preview beneath gets every other click.
    EXPECT_TRUE(overlay->mask().contains(QPoint(64, 192)));
    EXPECT_TRUE(overlay->mask().contains(middle(*outline(third)).toPoint()));
    EXPECT_FALSE(overlay->mask().contains(QPoint(20, 20)));
    EXPECT_FALSE(overlay->mask().contains(middle(*outline(first)).toPoint() + QPoint(0, 100)));

    // The layer goes with blur editing.
    blur().finishBlurEditing();
    settle();
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(VideoBlurOverlayTest, AClickOrADragSelectsAndADragIsOneUndoStep) {
    const VideoBlurRegion left = at(0.1);
    const VideoBlurRegion right = at(0.6);
    storeRegions({left, right});
    blur().selectBlurRegion(left.id);
    settle();
    EXPECT_FALSE(outline(left)->handleRect().isNull()) << "the selected outline has the handle";
    EXPECT_TRUE(outline(right)->handleRect().isNull());

    // A click without movement selects.
    const std::size_t undos = model.undoCount();
    const QPointF onRight = middle(*outline(right));
    send(*outline(right), QEvent::MouseButtonPress, onRight);
    send(*outline(right), QEvent::MouseButtonRelease, onRight);
    EXPECT_EQ(blur().selectedBlurRegionID(), right.id);
    EXPECT_EQ(model.undoCount(), undos);
    EXPECT_EQ(stored(right), right);
    EXPECT_TRUE(outline(left)->handleRect().isNull());

    // A drag of the unselected one selects it on its first movement and moves it by 64 points.
    BlurRegionOutline& dragged = *outline(left);
    const QPointF from = middle(dragged);
    send(dragged, QEvent::MouseButtonPress, from);
    EXPECT_EQ(blur().selectedBlurRegionID(), right.id) << "a press alone selects nothing";
    send(dragged, QEvent::MouseMove, from + QPointF(32, 0));
    EXPECT_EQ(blur().selectedBlurRegionID(), left.id);
    EXPECT_TRUE(blur().isAdjustingBlur);
    send(dragged, QEvent::MouseMove, from + QPointF(64, 48));
    send(dragged, QEvent::MouseButtonRelease, from + QPointF(64, 48));
    EXPECT_FALSE(blur().isAdjustingBlur);
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_NEAR(stored(left).box.x, 0.2, 1e-9);
    EXPECT_NEAR(stored(left).box.y, 0.5, 1e-9);
    EXPECT_EQ(dragged.frameRect(), QRectF(128, 240, 128, 96));

    // The handle resizes from the top-left corner.
    const QPointF handle = dragged.handleRect().center();
    drag(dragged, handle, handle + QPointF(64, 0));
    EXPECT_NEAR(stored(left).box.x, 0.2, 1e-9);
    EXPECT_NEAR(stored(left).box.width, 0.3, 1e-9);
    EXPECT_EQ(model.undoCount(), undos + 2);
    model.undo();
    EXPECT_NEAR(stored(left).box.width, 0.2, 1e-9);
    model.undo();
    EXPECT_EQ(stored(left), left);
}

TEST_F(VideoBlurOverlayTest, ADragOnATrackedRegionKeysTheDraftAtThePlayhead) {
    const VideoBlurRegion tracked = trackedRegion();
    storeRegions({tracked});
    ASSERT_TRUE(blur().blurMaskStatus().validProjectionIDs.contains(tracked.id));
    blur().selectBlurRegion(tracked.id);
    settle();
    BlurRegionOutline& shown = *outline(tracked);
    // At 0 the track centres the box on (0.5, 0.5).
    EXPECT_EQ(shown.frameRect(), QRectF(256, 192, 128, 96));
    const std::size_t undos = model.undoCount();
    const QPointF from = middle(shown);
    send(shown, QEvent::MouseButtonPress, from);
    send(shown, QEvent::MouseMove, from + QPointF(64, 0));
    ASSERT_TRUE(shown.draftBox());
    EXPECT_NEAR(shown.draftBox()->x, 0.5, 1e-9);
    EXPECT_EQ(shown.frameRect(), QRectF(320, 192, 128, 96));
    send(shown, QEvent::MouseButtonRelease, from + QPointF(64, 0));
    EXPECT_FALSE(shown.draftBox());

    const VideoBlurRegion after = stored(tracked);
    ASSERT_EQ(after.manualKeys.size(), 1u);
    EXPECT_NEAR(after.manualKeys[0].time, 0, 1e-9);
    EXPECT_NEAR(after.manualKeys[0].box.x, 0.5, 1e-9);
    EXPECT_EQ(after.samples, tracked.samples) << "the track stays";
    EXPECT_EQ(model.undoCount(), undos + 1);
    model.undo();
    EXPECT_EQ(stored(tracked), tracked);

    // The outline follows the track as the playhead moves: at 1 s it is centred on x 0.6. Undo
    // restored a stored state, which ends editing the box: the region is selected again.
    blur().selectBlurRegion(tracked.id);
    settle();
    model.storeCurrentTime(1);
    settle();
    const BlurRegionOutline* following = outline(tracked);
    ASSERT_TRUE(following);
    EXPECT_NEAR(following->geometry().left(), 320 - 2, 1);
    EXPECT_NEAR(following->geometry().top(), 192 - 2, 1);
}

TEST_F(VideoBlurOverlayTest, AStaleRegionIsShownAndDraggedFromItsBaseBox) {
    // A track without a projection no longer fits: the preview shows the box at (0.4, 0.4),
    // not around the tracked centre at x 0.7.
    VideoBlurRegion stale = at(0.4);
    stale.samples = CowVector<ReframeSample>{{0, 0.7, 0.5, true, std::nullopt},
                                             {1, 0.7, 0.5, true, std::nullopt}};
    storeRegions({stale});
    ASSERT_FALSE(blur().blurMaskStatus().validProjectionIDs.contains(stale.id));
    blur().selectBlurRegion(stale.id);
    settle();
    BlurRegionOutline& shown = *outline(stale);
    EXPECT_EQ(shown.frameRect(), QRectF(256, 192, 128, 96));
    drag(shown, middle(shown), middle(shown) + QPointF(64, 0));
    EXPECT_NEAR(stored(stale).boxAt(0).x, 0.5, 1e-9);
}

TEST_F(VideoBlurOverlayTest, AnOutlineThatGoesMidDragEndsItsAdjustmentOnce) {
    const VideoBlurRegion region = at(0.1);
    storeRegions({region});
    blur().selectBlurRegion(region.id);
    settle();

    // The overlay hidden.
    BlurRegionOutline& first = *outline(region);
    send(first, QEvent::MouseButtonPress, middle(first));
    send(first, QEvent::MouseMove, middle(first) + QPointF(10, 0));
    ASSERT_TRUE(blur().isAdjustingBlur);
    overlay->hide();
    EXPECT_FALSE(blur().isAdjustingBlur);
    EXPECT_FALSE(first.draftBox());
    overlay->show();
    settle();

    // The region no longer shown at the playhead: its outline goes, ending the drag, and a
    // gesture opened afterwards is not ended when the outline is deleted.
    BlurRegionOutline& second = *outline(region);
    send(second, QEvent::MouseButtonPress, middle(second));
    send(second, QEvent::MouseMove, middle(second) + QPointF(10, 0));
    ASSERT_TRUE(blur().isAdjustingBlur);
    model.storeCurrentTime(2.5);
    settle();
    EXPECT_FALSE(outline(region));
    EXPECT_FALSE(blur().isAdjustingBlur);
    blur().beginBlurAdjustment();
    ASSERT_TRUE(blur().isAdjustingBlur);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(blur().isAdjustingBlur);
    blur().endBlurAdjustment();
}

TEST_F(VideoBlurOverlayTest, WhileBusyOutlinesAreDrawnButNothingReacts) {
    const VideoBlurRegion left = at(0.1);
    const VideoBlurRegion right = at(0.6);
    storeRegions({left, right});
    blur().selectBlurRegion(left.id);
    settle();
    busy = true;
    model.notifyWillChange(Topic::jobs);
    settle();
    ASSERT_TRUE(outline(right));
    EXPECT_TRUE(outline(right)->isVisible());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    const std::size_t undos = model.undoCount();
    send(*outline(right), QEvent::MouseButtonPress, middle(*outline(right)));
    send(*outline(right), QEvent::MouseButtonRelease, middle(*outline(right)));
    drag(*outline(left), middle(*outline(left)), middle(*outline(left)) + QPointF(64, 0));
    EXPECT_EQ(blur().selectedBlurRegionID(), left.id);
    EXPECT_EQ(stored(left), left);
    EXPECT_EQ(model.undoCount(), undos);

    busy = false;
    model.notifyWillChange(Topic::jobs);
    settle();
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    drag(*outline(left), middle(*outline(left)), middle(*outline(left)) + QPointF(64, 0));
    EXPECT_NEAR(stored(left).box.x, 0.2, 1e-9);
}

} // namespace
} // namespace morvane
