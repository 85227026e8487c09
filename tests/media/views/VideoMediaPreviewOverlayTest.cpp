/*
 * Checks the layer that shows editable overlays on top of the preview. Arranged overlays become
 * canvas items once media editing is on; pointer events on the canvas then change the stored
 * overlay, and the layer's mask decides where clicks are caught. Visibility and mask follow the
 * model with a delay, so the tests wait for them instead of reading them at once.
 */
#include "media/views/VideoMediaPreviewOverlay.h"

#include "controls/PointerEvents.h"
#include "media/editing/MediaEditingFixture.h"
#include "media/views/VideoMediaCanvasView.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/EventLoop.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <memory>

namespace morvane {
namespace {

// The layer over a 320 × 180 preview of the minute editor's 160 × 90 picture: two points a
// pixel.
class VideoMediaPreviewOverlayTest : public test::MediaEditingFixture {
protected:
    void SetUp() override {
        MediaEditingFixture::SetUp();
        if (HasFatalFailure())
            return;
        layer = std::make_unique<VideoMediaPreviewOverlay>(
            model, media(), model.componentRegistry().get<VerticalReframeEditing>(),
            model.componentRegistry().get<VideoAutoZoomEditing>());
        layer->resize(320, 180);
        layer->show();
    }
    VideoMediaOverlay stored(const QUuid& id) {
        for (const VideoMediaOverlay& each : overlays())
            if (each.id == id)
                return each;
        ADD_FAILURE() << "no overlay";
        return {};
    }

    std::unique_ptr<VideoMediaPreviewOverlay> layer;
};

TEST_F(VideoMediaPreviewOverlayTest, ShownOverlaysBecomeItemsAndADragIsOneUndoStep) {
    VideoMediaOverlay shown = picture(0, 5);
    shown.centerX = 0.25;
    VideoMediaOverlay off = picture(0, 5);
    off.enabled = false;
    const VideoMediaOverlay later = picture(10, 20);
    arrange({shown, off, later});
    EXPECT_FALSE(layer->isVisible()) << "media editing is off";

    // Besides choosing the overlay this call switches editing on, as the check after settling
    // confirms, and that makes the layer appear.
    media().selectVideoMedia(shown.id);
    settle();
    ASSERT_TRUE(media().isEditingVideoMedia);
    EXPECT_TRUE(test::waitUntil([&] { return layer->isVisible(); }));
    const std::vector<VideoMediaCanvasItem> items = layer->items();
    ASSERT_EQ(items.size(), 1u) << "neither the disabled overlay nor one outside its time";
    EXPECT_EQ(items[0].overlay, shown);
    // The item keeps picture pixels and preview points apart: its frame is in pixels, while the
    // canvas gives the 320 × 180 points it is drawn on.
    EXPECT_EQ(items[0].pixels, QSizeF(160, 90));
    EXPECT_EQ(items[0].canvas, QRectF(0, 0, 320, 180));
    // 0.3 of 160 pixels wide, 4:3, centred at (40, 45).
    EXPECT_EQ(items[0].frame, QRectF(16, 27, 48, 36));
    EXPECT_EQ(items[0].zoomProjection, TrackingReprojection::Affine());
    EXPECT_EQ(layer->canvas().items(), items);
    EXPECT_EQ(layer->canvas().accessibleName(), QStringLiteral("Медиа на видео: Картинка"));

    // The body moved by 32 points (a tenth of the width) in three steps: one undo step.
    const std::size_t undos = model.undoCount();
    VideoMediaCanvasView& canvas = layer->canvas();
    // Pointer positions are in points. The frame covers 32–128 by 54–126 of them, so (100, 110) is
    // on the body.
    test::press(canvas, {100, 110});
    test::move(canvas, {110, 110});
    test::move(canvas, {120, 110});
    // The release is 12 points past the last move and still counts: 32 / 320 = 0.1, which takes
    // the centre from 0.25 to 0.35.
    test::release(canvas, {132, 110});
    settle();
    EXPECT_NEAR(stored(shown.id).centerX, 0.35, 1e-9);
    EXPECT_FALSE(media().isAdjustingVideoMedia);
    EXPECT_EQ(model.undoCount(), undos + 1);
    model.undo();
    settle();
    EXPECT_EQ(stored(shown.id), shown);

    // Away from the overlay the layer lets clicks through. The mask follows the undone move on
    // the layer's next refresh.
    EXPECT_TRUE(test::waitUntil([&] { return layer->mask().contains(QPoint(100, 110)); }));
    // This point is pixel (125, 75), well outside the frame that ends at (64, 63).
    EXPECT_FALSE(layer->mask().contains(QPoint(250, 150)));

    media().finishVideoMediaEditing();
    EXPECT_TRUE(test::waitUntil([&] { return !layer->isVisible(); }));
}

} // namespace
} // namespace morvane
