/*
 * Checks the crop window drawn over the preview: where it lies, when it takes the mouse, and what
 * a drag writes to the plan. The fixture gives the selection a tracking plan and an overlay of 640
 * × 360, a third of the 1920 × 1080 source. Mouse input changes the plan only once a manual range
 * exists, editing is on and the playhead is inside, which manualRange() arranges in that order.
 * The last test covers the layer above, which shows the crop overlay, the stacked overlay or
 * neither, depending on the plan.
 */
#include "document/FeatureTable.h"
#include "reframe/VerticalEditingFixture.h"

#include "reframe/PreviewFrame.h"
#include "reframe/ReframeComponentsOf.h"
#include "reframe/views/StackedCropOverlay.h"
#include "reframe/views/VerticalCropOverlay.h"
#include "reframe/views/VerticalPreviewOverlay.h"
#include "support/Gallery.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

namespace morvane {
namespace {

using test::trackingPlan;

class VerticalCropOverlayViews : public test::VerticalEditingTest {
protected:
    void SetUp() override {
        VerticalEditingTest::SetUp();
        range(0, 4, 1);
        setPlan(trackingPlan(0, 4));
        overlay.resize(640, 360);
    }

    void drag(QPoint from, QPoint to) {
        QTest::mousePress(&overlay, Qt::LeftButton, {}, from);
        // The move carries LeftButton as held and NoButton as its cause, as Qt reports a real
        // drag. sendEvent() delivers it before returning, so it falls between press and release.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), overlay.mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&overlay, &move);
        QTest::mouseRelease(&overlay, Qt::LeftButton, {}, to);
    }

    // A manual range 1…3 with editing switched on and the playhead at `at`.
    void manualRange(double at) {
        // Both boundaries have to be set before addManualRange(), which makes the range from them.
        // The seek comes last and settle() lets the editor catch up, since the playhead decides
        // which range and key are in question.
        vertical().setManualBoundary(1, true);
        vertical().setManualBoundary(3, false);
        vertical().addManualRange();
        vertical().setEditingManualReframe(true);
        model.transport().seek(at);
        settle();
    }

    // The base class is constructed first, so model is ready when this initializer runs; it also
    // outlives the overlay.
    VerticalCropOverlay overlay{model, test::reframeComponentsOf(model)};
};

TEST_F(VerticalCropOverlayViews, ThePictureLeavesEqualBandsAroundASourceOfAnotherShape) {
    // A wider source in a square view: bands above and below.
    overlay.resize(640, 640);
    // 1920 × 1080 at 640 wide is 360 high, which leaves (640 − 360) / 2 = 140 above and below.
    EXPECT_EQ(overlay.pictureRect(), QRectF(0, 140, 640, 360));
    // The window is the plan's crop scaled onto the picture.
    const QRectF crop = plan()->cropRect(1, false);
    const QRectF window = overlay.windowRect();
    // Source pixels shrink by 1920 / 640 = 3. Positions also need the band added, so the top is
    // 140 + crop.top() / 3.
    EXPECT_NEAR(window.width(), crop.width() / 3, 1e-9);
    EXPECT_NEAR(window.top(), 140 + crop.top() / 3, 1e-9);

    // A narrower (portrait) source in a wide view: bands left and right.
    VerticalReframe portrait = trackingPlan(0, 4);
    portrait.sourceWidth = 1080;
    portrait.sourceHeight = 1920;
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), portrait);
    overlay.resize(640, 360);
    // At full height the picture is 360 × 1080 / 1920 = 202.5 wide, and (640 − 202.5) / 2 = 218.75
    // stays free on each side.
    EXPECT_EQ(overlay.pictureRect(), QRectF(218.75, 0, 202.5, 360));
}

TEST_F(VerticalCropOverlayViews, WithoutManualEditingItIsThinAndPassesInputThrough) {
    EXPECT_FALSE(overlay.isManualLook());
    EXPECT_EQ(overlay.outlineWidth(), 1.5);
    const std::optional<VerticalReframe> before = plan();
    const QPoint centre = overlay.windowRect().center().toPoint();
    drag(centre, centre + QPoint(-60, 0));
    // The drag starts inside the window and is long enough to count, so only the missing manual
    // editing can explain an unchanged plan.
    EXPECT_EQ(plan(), before);

    // Inside a manual range it takes the manual look even with editing off.
    manualRange(2);
    vertical().setEditingManualReframe(false);
    EXPECT_TRUE(overlay.isManualLook());
    // The look and the thickness are separate: being inside the range gives the manual look, while
    // the thicker 2.5 outline needs editing switched on.
    EXPECT_EQ(overlay.outlineWidth(), 1.5);
}

TEST_F(VerticalCropOverlayViews, ADragWritesOneKeyAtItsStartAsOneStep) {
    manualRange(2);
    ASSERT_TRUE(vertical().canEditManualCrop());
    EXPECT_EQ(overlay.outlineWidth(), 2.5);

    // A one-pixel move is no drag.
    const std::optional<VerticalReframe> before = plan();
    const std::size_t steps = model.undoCount();
    const QPoint centre = overlay.windowRect().center().toPoint();
    drag(centre, centre + QPoint(1, 0));
    EXPECT_EQ(plan(), before);
    EXPECT_EQ(model.undoCount(), steps);

    const double left = overlay.windowRect().left();
    drag(centre, centre + QPoint(-60, 0));
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_NEAR(overlay.windowRect().left(), left - 60, 0.5);
    const ManualReframeRange range = *vertical().selectedManualRange();
    // The new range already has one key at its start, 1 s. The drag adds the second at the
    // playhead, 2 s, and the drag time is cleared once the button is released.
    ASSERT_EQ(range.keys.size(), 2u);
    EXPECT_DOUBLE_EQ(range.keys[1].time, 2);
    EXPECT_FALSE(vertical().manualDragTime());

    // Far past the frame's edge the window stops at it.
    drag(overlay.windowRect().center().toPoint(), QPoint(-4000, 180));
    EXPECT_NEAR(overlay.windowRect().left(), overlay.pictureRect().left(), 0.5);
    // This drag is a step of its own, also at 2 s. The plan was copied after the range was made,
    // so two undos take back both drags and leave the range in place.
    EXPECT_EQ(model.undoCount(), steps + 2);
    model.undo();
    model.undo();
    EXPECT_EQ(plan(), before);
}

TEST_F(VerticalCropOverlayViews, TheGalleryShowsTheWindowOverAFrame) {
    manualRange(2);
    QLabel preview;
    ASSERT_NO_FATAL_FAILURE(
        test::showPreviewFrame(preview, source, folder.filePath(QStringLiteral("frame.png"))));
    // The label is the parent and deletes the overlay, and a picture taken of the label includes
    // it.
    auto* shown = new VerticalCropOverlay(model, test::reframeComponentsOf(model), &preview);
    shown->resize(preview.size());
    test::saveToGallery(preview, QStringLiteral("vertical-crop-overlay-manual"));
}

TEST_F(VerticalCropOverlayViews, ThePreviewLayerShowsTheOverlayOfThePlanInForce) {
    VerticalPreviewOverlay layer(model, test::reframeComponentsOf(model));
    layer.resize(640, 360);
    // isVisible() is true only when the widget and its parents are shown, so the layer has to be
    // shown before its overlays can be asked.
    layer.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(layer.cropOverlay().isVisible());
    EXPECT_FALSE(layer.stackedOverlay().isVisible());

    vertical().setVerticalLayoutMode(VerticalLayoutMode::stacked);
    // The layer follows the model with a delay: settle() and the event loop both run before each
    // check, or the previous overlay could still be up.
    settle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(layer.cropOverlay().isVisible());
    EXPECT_TRUE(layer.stackedOverlay().isVisible());

    vertical().setVerticalLayoutMode(VerticalLayoutMode::smart);
    settle();
    QCoreApplication::processEvents();
    // The smart layout has neither overlay, so hiding one must not simply show the other.
    EXPECT_FALSE(layer.cropOverlay().isVisible());
    EXPECT_FALSE(layer.stackedOverlay().isVisible());

    vertical().removeVerticalReframe();
    settle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(layer.cropOverlay().isVisible());
}

} // namespace
} // namespace morvane
