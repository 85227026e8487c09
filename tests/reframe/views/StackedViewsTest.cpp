/*
 * Checks the two-block vertical layout from three sides: the rectangle maths, dragging a block on
 * the preview, and editing values in the inspector. The fixture puts the selection into stacked
 * mode first, so a layout exists before a test touches a widget. Overlay and inspector both write
 * to the shared model, and the tests read the result back from the plan and from the undo count. A
 * whole gesture has to add one undo step, however many changes it sends.
 */
#include "reframe/VerticalEditingFixture.h"

#include "controls/FilledValueControl.h"
#include "controls/PairedIconValueControl.h"
#include "reframe/FittedImageRect.h"
#include "reframe/PreviewFrame.h"
#include "reframe/ReframeComponentsOf.h"
#include "reframe/views/StackedCropOverlay.h"
#include "reframe/views/StackedLayoutInspector.h"
#include "support/Gallery.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>

namespace morvane {
namespace {

using test::montage;
using test::trackingPlan;

// For aspect 1 the height is the limit: 100 × 100, with (200 − 100) / 2 = 50 left on each side.
// For aspect 4 the width is the limit: 200 / 4 = 50 high, with 25 above and below.
TEST(FittedImageRect, TheLargestRectangleOfTheAspectCentred) {
    EXPECT_EQ(fittedImageRect(QSizeF(200, 100), 1), QRectF(50, 0, 100, 100));
    EXPECT_EQ(fittedImageRect(QSizeF(200, 100), 4), QRectF(0, 25, 200, 50));
}

class StackedViews : public test::VerticalEditingTest {
protected:
    void SetUp() override {
        VerticalEditingTest::SetUp();
        range(0, 4, 1);
        vertical().setVerticalLayoutMode(VerticalLayoutMode::stacked);
        // A fatal failure in SetUp keeps the test body from running, and the bodies dereference
        // this layout unchecked.
        ASSERT_TRUE(vertical().editedStackedLayout());
    }
};

TEST_F(StackedViews, DraggingABlockOnThePreviewIsOneStepFromWhereTheDragBegan) {
    // A frame of the source under the overlay, as the preview shows it.
    QLabel preview;
    ASSERT_NO_FATAL_FAILURE(
        test::showPreviewFrame(preview, source, folder.filePath(QStringLiteral("frame.png"))));
    auto* overlay = new StackedCropOverlay(model, test::reframeComponentsOf(model), &preview);
    overlay->resize(preview.size());
    test::saveToGallery(preview, QStringLiteral("stacked-crop-overlay"));

    const QRectF top = overlay->blockRect(true);
    // The canvas is 9:16 at full height: 360 × 9 / 16 = 202.5 wide, with 218.75 on either side.
    EXPECT_EQ(overlay->canvasRect(), QRectF(218.75, 0, 202.5, 360));
    const std::size_t steps = model.undoCount();
    const QPoint start = top.center().toPoint();
    QTest::mousePress(overlay, Qt::LeftButton, {}, start);
    // Offsets count from the press point, not from the previous move, and y stays at 20. So the
    // block ends 20 / height inward, not three times that, while 2000 runs far past the side.
    for (const int x : {10, 50, 2000}) {
        QMouseEvent move(QEvent::MouseMove, start + QPoint(x, 20), overlay->mapToGlobal(start),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(overlay, &move);
    }
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, start + QPoint(2000, 20));
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_FALSE(vertical().isDraggingStackedLayout());
    const StackedLayout dragged = *vertical().editedStackedLayout();
    EXPECT_EQ(dragged.top.horizontal, 1) << "the drag stops at the edge";
    EXPECT_NEAR(dragged.top.inward, 20 / top.height(), 1e-9);
    EXPECT_EQ(dragged.top.zoom, 1);
    EXPECT_EQ(dragged.bottom, StackedPanel{});
}

TEST_F(StackedViews, TheInspectorEditsThePieceOfAMontagePlan) {
    StackedLayout halves;
    halves.top.zoom = 1.5;
    const VerticalReframe whole =
        montage({{0, 2, trackingPlan(0, 2)},
                 {2, 4, VerticalReframe::stacked(2, 4, 1920, 1080, 720, halves)}});
    setPlan(whole);
    // Time 3 lies in the second piece, 2 to 4, so the edits below must land in timelinePlans[1].
    range(0, 4, 3);

    StackedLayoutInspector inspector(model, test::reframeComponentsOf(model));
    test::onSidebar(inspector);
    inspector.resize(320, inspector.sizeHint().height());
    inspector.showLayout(*vertical().editedStackedLayout());
    EXPECT_EQ(inspector.zoom(true).value(), 1.5);
    test::saveToGallery(inspector, QStringLiteral("stacked-layout-inspector"));

    const std::size_t steps = model.undoCount();
    // The two zoom changes between editing on and off make one step; the position change, sent
    // without that bracket, makes the second.
    inspector.zoom(false).onEditingChanged(true);
    inspector.zoom(false).onChange(2);
    inspector.zoom(false).onChange(2.5);
    inspector.zoom(false).onEditingChanged(false);
    inspector.position(true).onSecondChange(0.25);
    EXPECT_EQ(model.undoCount(), steps + 2);
    const StackedLayout edited = *(*plan()->timelinePlans)[1].plan->stackedLayout;
    EXPECT_EQ(edited.bottom.zoom, 2.5);
    EXPECT_EQ(edited.top.inward, 0.25);
    EXPECT_EQ(edited.top.zoom, 1.5);
    EXPECT_FALSE(plan()->stackedLayout);

    inspector.showLayout(edited);
    inspector.topPicker().setCurrentIndex(1);
    // QComboBox emits activated for a user's choice only, not for setCurrentIndex, so the test
    // sends it by hand.
    emit inspector.topPicker().activated(1);
    EXPECT_FALSE((*plan()->timelinePlans)[1].plan->stackedLayout->leftOnTop);
    inspector.resetBlock(false);
    EXPECT_EQ((*plan()->timelinePlans)[1].plan->stackedLayout->bottom, StackedPanel{});
    EXPECT_EQ(model.undoCount(), steps + 4);

    model.storeSelectionAudioOnly(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(inspector.isEnabled());
}

} // namespace
} // namespace morvane
