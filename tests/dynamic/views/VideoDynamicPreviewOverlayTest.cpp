/*
 * Checks the layer that lays a draggable outline over each dynamic block visible in the preview.
 * The fixture puts the layer on a plain window, stores overlays in a real editor model, selects
 * one and sets the playhead; the tests then look outlines up by id and send them mouse events.
 * Changes travel from the model to the layer when events are run, so the helpers settle after each
 * step before anything is read. Geometry is compared with the renderer's own frames, and gestures
 * are judged by the stored centre, the selection and the number of undo steps.
 */
#include "dynamic/views/VideoDynamicPreviewOverlay.h"

#include "DynamicViewsFixture.h"
#include "controls/EditorTheme.h"
#include "controls/PointerEvents.h"
#include "dynamic/DynamicOverlayFixture.h"
#include "dynamic/render/VideoDynamicRenderer.h"
#include "dynamic/views/VideoDynamicHitRegion.h"
#include "reframe/VerticalReframe.h"
#include "reframe/VideoBlurGeometry.h"
#include "reframe/editing/VerticalReframeEditing.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

namespace morvane {
namespace {

using test::numberedOverlay;

// The layer on the player's surface, a window of `size` points over the 1280 × 720 fixture:
// the canvas is the whole window (at 1280 × 720 a point is a pixel of the frame).
class VideoDynamicPreviewOverlayTest : public test::DynamicViewsFixture {
protected:
    void SetUp() override {
        DynamicViewsFixture::SetUp();
        // A fatal failure in the base set-up only returns from that function, so this one has to
        // stop by itself before it uses the model.
        if (HasFatalFailure())
            return;
        surface = std::make_unique<QWidget>();
        // The surface becomes the parent and owns the layer; `overlay` is only a way to reach it.
        overlay = new VideoDynamicPreviewOverlay(
            model, dynamics(), model.componentRegistry().get<VerticalReframeEditing>(),
            surface.get());
        resize(QSize(640, 360));
        surface->show();
    }
    // The layer was built on the model and the dynamics, so it is deleted here while the fixture
    // still holds both.
    void TearDown() override { surface.reset(); }

    // The surface has no layout, so the layer does not follow its size and is resized along with
    // it.
    void resize(QSize size) {
        surface->resize(size);
        overlay->resize(size);
        settle();
    }
    // Stores the list, selects `selected` (which opens editing) and puts the playhead at `at`.
    void show(std::vector<VideoDynamicOverlay> list, const QUuid& selected, double at) {
        store(std::move(list));
        dynamics().selectVideoDynamic(selected);
        model.storeCurrentTime(at);
        settle();
    }
    // Gives null when the overlay has no outline, which several tests check for. Some tests keep
    // the result through a whole gesture, so the outline has to outlive the redraws in between.
    VideoDynamicHitRegion* outline(const VideoDynamicOverlay& of) {
        return overlay->hitRegion(of.id);
    }
    // A pointer event at a point of the layer, sent to the outline wherever it lies now.
    void send(VideoDynamicHitRegion& to, QEvent::Type type, QPointF at) {
        // The outline moves along with the block it drags, so its position is subtracted afresh
        // for each event. With the outline at (200, 100), the layer point (250, 130) arrives as
        // (50, 30); once the outline has moved 10 points right, the same point arrives as (40,
        // 30).
        test::sendMouse(to, type, at - QPointF(to.pos()),
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton);
        settle();
    }
    // `x` and `y` are fractions of the canvas, so 0.5 and 0.5 put the block in the middle whatever
    // the window size.
    static VideoDynamicOverlay centred(int n, double x, double y, double start = 0,
                                       double end = 4) {
        VideoDynamicOverlay made = numberedOverlay(n, start, end);
        made.centerX = x;
        made.centerY = y;
        made.width = 0.3;
        return made;
    }

    std::unique_ptr<QWidget> surface;
    VideoDynamicPreviewOverlay* overlay = nullptr;
};

TEST_F(VideoDynamicPreviewOverlayTest, OutlinesForOverlaysShownAtThePlayheadOnTheirOwnClock) {
    VideoDynamicOverlay disabled = centred(1, 0.5, 0.2);
    disabled.enabled = false;
    const VideoDynamicOverlay starting = centred(2, 0.5, 0.5, 2, 4);
    const VideoDynamicOverlay ending = centred(3, 0.5, 0.8, 0, 2);
    // Time 2 is the start of one block and the end of another, so a single playhead position
    // checks both ends of the range: the start is included, the end is not. The disabled block
    // runs from 0 to 4 and is left out for its flag alone.
    show({disabled, starting, ending}, starting.id, 2);
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_FALSE(outline(disabled));
    ASSERT_TRUE(outline(starting)) << "shown from its start";
    EXPECT_FALSE(outline(ending)) << "gone at its end";
    EXPECT_EQ(outline(starting)->toolTip(), QStringLiteral("Перетащите числовой блок."));
    EXPECT_EQ(outline(starting)->accessibleName(),
              QStringLiteral("Переместить: ") + title(VideoDynamicKind::stopwatch));

    // Only the outlines take the pointer; the preview beneath gets every other click.
    const QPoint inside = outline(starting)->geometry().center();
    EXPECT_TRUE(overlay->mask().contains(inside));
    EXPECT_FALSE(overlay->mask().contains(QPoint(5, 5)));
    // While busy the layer is drawn but takes nothing.
    busy = true;
    // The playhead moves together with the flag, which gives the layer a model change to redraw
    // on. 2.5 still lies between 2 and 4, so the outline must stay while the layer lets the
    // pointer through.
    model.storeCurrentTime(2.5);
    settle();
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(outline(starting));
    busy = false;
    model.storeCurrentTime(2);
    settle();
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The layer goes with dynamic editing.
    dynamics().finishVideoDynamicEditing();
    settle();
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(VideoDynamicPreviewOverlayTest, TheLaterOfTwoOverlappingBlocksTakesTheClick) {
    const VideoDynamicOverlay earlier = centred(1, 0.5, 0.5);
    const VideoDynamicOverlay later = centred(2, 0.52, 0.52);
    // The earlier block is the selected one, so this also shows that selecting a block does not
    // lift its outline above a later one.
    show({earlier, later}, earlier.id, 1);
    ASSERT_TRUE(outline(earlier) && outline(later));
    const QRect both = outline(earlier)->geometry() & outline(later)->geometry();
    ASSERT_FALSE(both.isEmpty());
    EXPECT_EQ(overlay->childAt(both.center()), outline(later));

    const std::size_t undos = model.undoCount();
    VideoDynamicHitRegion& clicked = *outline(later);
    send(clicked, QEvent::MouseButtonPress, both.center());
    send(clicked, QEvent::MouseButtonRelease, both.center());
    EXPECT_EQ(dynamics().selectedVideoDynamicID(), later.id);
    EXPECT_EQ(model.undoCount(), undos) << "a click only selects";
    EXPECT_TRUE(outline(later)->isSelected());
    EXPECT_FALSE(outline(earlier)->isSelected());
}

// The outline's pixels in a picture of the layer: the selected one in the accent at 0.9, the
// others at 0.25, a 1-point line inside the edge dashed 4 on, 3 off.
TEST_F(VideoDynamicPreviewOverlayTest, TheDashedLineOfSelectedAndOtherOutlines) {
    resize(QSize(1280, 720));
    const VideoDynamicOverlay selected = centred(1, 0.3, 0.3);
    const VideoDynamicOverlay other = centred(2, 0.7, 0.7);
    show({selected, other}, selected.id, 1);
    // Colours are stored without being multiplied by their alpha, so a line at 0.25 opacity can
    // still be compared directly with the accent's red, green and blue.
    QImage picture(overlay->size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // The whole layer: rendering a masked widget places the mask's corner at the target's.
    const QRegion mask = overlay->mask();
    overlay->clearMask();
    // Only the children are drawn, without the window background, so pixels outside the lines stay
    // transparent and can be counted as gaps.
    overlay->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    overlay->setMask(mask);

    for (const auto& [shown, opacity] : {std::pair{selected, 0.9}, std::pair{other, 0.25}}) {
        SCOPED_TRACE(opacity);
        const QRectF rect = outline(shown)->outlineRect();
        // At one point a pixel the frame lies on whole pixels.
        ASSERT_EQ(rect, QRectF(rect.toRect()));
        // The line lies inside the edge, so it fills the topmost pixel row of the rectangle and
        // the row above it has to stay empty.
        const int y = int(rect.top());
        const int from = int(rect.left()) + 4;
        const int to = int(rect.right()) - 4;
        // Runs of drawn and empty pixels along the top edge, past the corners.
        std::vector<int> dashStarts;
        std::vector<int> dashes;
        std::vector<int> gaps;
        QRgb strongest = 0;
        bool drawing = false;
        int run = 0;
        for (int x = from; x <= to; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qAlpha(pixel) > qAlpha(strongest))
                strongest = pixel;
            // Half of the outline's full alpha is the limit: 114 for the selected one and 31 for
            // the other. A pixel at the end of a dash that is covered only in part thus counts to
            // one side or the other.
            const bool drawn = qAlpha(pixel) > int(255 * opacity / 2);
            // A change of state ends a run, whose length goes to the list of the state that has
            // just ended. The run still open at the right end is not stored, since it may be cut
            // short.
            if (drawn != drawing) {
                // At the first pixel no run exists yet. Without this test a line that starts with
                // a dash would store a gap of length 0.
                if (x > from)
                    (drawing ? dashes : gaps).push_back(run);
                if (drawn)
                    dashStarts.push_back(x);
                drawing = drawn;
                run = 0;
            }
            ++run;
            EXPECT_EQ(qAlpha(picture.pixel(x, y - 1)), 0) << "inside the edge, at " << x;
        }
        // A whole pixel of the line: the accent at the outline's opacity.
        const QColor accent = EditorTheme::accent();
        // The strongest pixel found is used because those at the ends of dashes may be covered
        // only in part and would read too faint.
        EXPECT_NEAR(qAlpha(strongest), 255 * opacity, 3);
        EXPECT_NEAR(qRed(strongest), accent.red(), 3);
        EXPECT_NEAR(qGreen(strongest), accent.green(), 3);
        EXPECT_NEAR(qBlue(strongest), accent.blue(), 3);
        // The first dash and gap may be cut by the corner.
        ASSERT_GE(dashes.size(), 4u);
        ASSERT_GE(gaps.size(), 4u);
        for (std::size_t k = 1; k < dashes.size(); ++k)
            EXPECT_NEAR(dashes[k], 4, 1) << "dash " << k;
        for (std::size_t k = 1; k < gaps.size(); ++k)
            EXPECT_NEAR(gaps[k], 3, 1) << "gap " << k;
        // Measured from the second dash, because the first start may only be the place where the
        // scan began. With starts at 10, 15, 22 and 29 this is (29 - 15) / 2 = 7. The average also
        // catches a drift that the tolerance of one pixel on each run would let pass.
        const double period =
            double(dashStarts.back() - dashStarts[1]) / double(dashStarts.size() - 2);
        EXPECT_NEAR(period, 7, 0.3) << "4 on and 3 off";
    }
}

TEST_F(VideoDynamicPreviewOverlayTest, TheOutlineMarksTheRenderedBlock) {
    // A stopwatch at (0.2, 0.8) on its plate; the layer shows the frame at half size.
    VideoDynamicOverlay stopwatch = test::platedStopwatch(0, 4);
    stopwatch.centerX = 0.2;
    stopwatch.centerY = 0.8;
    show({stopwatch}, stopwatch.id, 1.5);
    ASSERT_TRUE(outline(stopwatch));
    const QRect frame = VideoDynamicRenderer::frame(stopwatch, 1280, 720, 1.5);
    ASSERT_FALSE(frame.isEmpty());
    // The layer is 640 × 360 for a frame of 1280 × 720, so doubling brings the outline into frame
    // pixels, where it can be compared with the renderer.
    const QRectF mapped = [&] {
        const QRectF r = outline(stopwatch)->blockRect();
        return QRectF(r.x() * 2, r.y() * 2, r.width() * 2, r.height() * 2);
    }();
    EXPECT_NEAR(mapped.left(), frame.left(), 1);
    EXPECT_NEAR(mapped.top(), frame.top(), 1);
    EXPECT_NEAR(mapped.width(), frame.width(), 1);
    EXPECT_NEAR(mapped.height(), frame.height(), 1);

    QImage clear(1280, 720, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    const QImage drawn = VideoDynamicRenderer::image(clear, std::span(&stopwatch, 1), 1.5)
                             .convertToFormat(QImage::Format_ARGB32);
    // One pixel of margin on each side takes up the rounding between the scaled outline and the
    // whole pixels of the frame.
    const QRect allowed = mapped.toAlignedRect().adjusted(-1, -1, 1, 1);
    int opaque = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qAlpha(drawn.pixel(x, y)) > 0) {
                ++opaque;
                if (!allowed.contains(x, y)) {
                    ADD_FAILURE() << "a drawn pixel outside the outline at " << x << ", " << y;
                    // Stops at the first stray pixel; a misplaced block would otherwise add a
                    // failure for each of its pixels.
                    return;
                }
            }
    // An empty picture has no pixel outside the outline either, so the check above proves
    // something only if the block was really drawn.
    EXPECT_GT(opaque, frame.width() * frame.height() / 2) << "the block was drawn";
}

TEST_F(VideoDynamicPreviewOverlayTest, InAVerticalPlanTheOutlineFollowsTheOutputFrame) {
    resize(QSize(600, 800));
    const VideoDynamicOverlay stopwatch = centred(1, 0.5, 0.25);
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                              VerticalReframe::stacked(0, 10, 1280, 720, 1080));
    settle();
    ASSERT_TRUE(model.componentRegistry().get<VerticalReframeEditing>().isVerticalSelection());
    show({stopwatch}, stopwatch.id, 1);
    ASSERT_TRUE(outline(stopwatch));
    const QRectF canvas =
        VideoBlurGeometry::canvas(QSizeF(600, 800), QSizeF(1280, 720),
                                  model.selectionValue(FeatureTable::entry<VerticalReframe>()), 1);
    // Both rectangles use the same canvas and differ only in the frame size given to the renderer
    // and to the mapping: the output's 1080 × 1920 here, the source's 1280 × 720 below.
    const QRectF expected = VideoDynamicHitRegion::blockRect(
        VideoDynamicRenderer::frame(stopwatch, 1080, 1920, 1), canvas, 1080, 1920);
    const QRectF bySource = VideoDynamicHitRegion::blockRect(
        VideoDynamicRenderer::frame(stopwatch, 1280, 720, 1), canvas, 1280, 720);
    // If both sizes gave the same rectangle, the comparison below would pass with the wrong one
    // too.
    ASSERT_GT(std::abs(expected.height() - bySource.height()), 2) << "the two sizes differ";
    const QRectF shown = outline(stopwatch)->blockRect();
    EXPECT_NEAR(shown.x(), expected.x(), 1e-9);
    EXPECT_NEAR(shown.y(), expected.y(), 1e-9);
    EXPECT_NEAR(shown.width(), expected.width(), 1e-9);
    EXPECT_NEAR(shown.height(), expected.height(), 1e-9);
}

TEST(VideoDynamicHitRegion, BlockRectangleScalesFramePixelsOntoTheCanvas) {
    // In the first case the scale is 640 / 1280 = 0.5, so x is 10 + 100 × 0.5 = 60 and y is 20 +
    // 50 × 0.5 = 45. In the last case width and height 0 are taken as 1, which makes the scales
    // 100 and 50 and avoids a division by zero.
    const struct {
        const char* name;
        QRect frame;
        QRectF canvas;
        int width, height;
        QRectF expected;
    } cases[] = {
        {"half size, shifted canvas", QRect(100, 50, 40, 20), QRectF(10, 20, 640, 360), 1280, 720,
         QRectF(60, 45, 20, 10)},
        {"the zero frame sits on the canvas origin", QRect(), QRectF(10, 20, 640, 360), 1280, 720,
         QRectF(10, 20, 0, 0)},
        {"a frame without pixels counts as one", QRect(1, 1, 2, 2), QRectF(0, 0, 100, 50), 0, 0,
         QRectF(100, 50, 200, 100)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(
            VideoDynamicHitRegion::blockRect(each.frame, each.canvas, each.width, each.height),
            each.expected);
    }
}

TEST_F(VideoDynamicPreviewOverlayTest, DragsMoveTheCentreByTheCanvasAndAreOneUndoStep) {
    // The canvas is 640 × 360 points.
    const struct {
        const char* name;
        QPointF by;
        double x, y;
        bool adjusts;
    } cases[] = {
        {"half the canvas width to the right", {320, 0}, 1.0, 0.5, true},
        {"further still stores 1", {480, -90}, 1.0, 0.25, true},
        {"a quarter down and left", {-160, 90}, 0.25, 0.75, true},
        {"less than 2 points is a click", {1.2, 1.2}, 0.5, 0.5, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const VideoDynamicOverlay block = centred(1, 0.5, 0.5);
        const VideoDynamicOverlay other = centred(2, 0.2, 0.2);
        // The other block starts out selected, so the checks can tell that the gesture itself
        // selected the dragged one.
        show({block, other}, other.id, 1);
        // Counted after the list is stored, so that only what the gesture adds is measured.
        const std::size_t undos = model.undoCount();
        VideoDynamicHitRegion& dragged = *outline(block);
        const QPointF from = dragged.geometry().center();
        send(dragged, QEvent::MouseButtonPress, from);
        send(dragged, QEvent::MouseMove, from + each.by / 2);
        send(dragged, QEvent::MouseMove, from + each.by);
        EXPECT_EQ(dynamics().isAdjustingVideoDynamic.get(), each.adjusts);
        if (each.adjusts) {
            EXPECT_EQ(dynamics().selectedVideoDynamicID(), block.id) << "selected on the way";
        }
        send(dragged, QEvent::MouseButtonRelease, from + each.by);
        EXPECT_EQ(dynamics().selectedVideoDynamicID(), block.id);
        EXPECT_FALSE(dynamics().isAdjustingVideoDynamic.get());
        EXPECT_NEAR(stored(block.id).centerX, each.x, 1e-9);
        EXPECT_NEAR(stored(block.id).centerY, each.y, 1e-9);
        EXPECT_EQ(model.undoCount(), undos + (each.adjusts ? 1 : 0));
        if (each.adjusts) {
            model.undo();
            settle();
            // The whole overlay is compared, so a drag that changed more than the centre and did
            // not undo it would show up.
            EXPECT_EQ(stored(block.id), block);
        }
    }
}

TEST_F(VideoDynamicPreviewOverlayTest, AnOutlineThatGoesMidDragClosesTheAdjustment) {
    const VideoDynamicOverlay block = centred(1, 0.5, 0.5, 0, 2);
    show({block}, block.id, 1);
    const std::size_t undos = model.undoCount();
    VideoDynamicHitRegion* dragged = outline(block);
    const QPointF from = dragged->geometry().center();
    send(*dragged, QEvent::MouseButtonPress, from);
    // 64 of 640 points are 0.1 of the width, which takes the centre from 0.5 to 0.6. That move has
    // to remain stored as one undo step although no release ever comes.
    send(*dragged, QEvent::MouseMove, from + QPointF(64, 0));
    ASSERT_TRUE(dynamics().isAdjustingVideoDynamic.get());
    // The playhead reaches the overlay's end: its outline goes, and with it the drag.
    model.storeCurrentTime(2);
    // The outline is removed while events run here, so `dragged` must not be used after this line.
    settle();
    EXPECT_FALSE(outline(block));
    EXPECT_FALSE(dynamics().isAdjustingVideoDynamic.get());
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_NEAR(stored(block.id).centerX, 0.6, 1e-9);

    // A new gesture elsewhere is not closed by anything the old outline does.
    dynamics().beginVideoDynamicAdjustment();
    // Gives anything the old outline has left queued time to run while the new adjustment is open.
    test::runEventsFor(50);
    EXPECT_TRUE(dynamics().isAdjustingVideoDynamic.get());
    dynamics().endVideoDynamicAdjustment();
}

TEST_F(VideoDynamicPreviewOverlayTest, ACanvasWithoutAreaTakesTheDragButMovesNothing) {
    const VideoDynamicOverlay block = centred(1, 0.5, 0.5);
    show({block}, block.id, 1);
    VideoDynamicHitRegion& dragged = *outline(block);
    // The layer sized to nothing after the outline was placed: a drag on it measures a zero
    // canvas.
    dragged.setOverlay(block, 1, QRectF(), 1280, 720, true);
    const QPointF at = dragged.rect().center();
    // The events go straight to the outline, in its own coordinates. `send` would settle after
    // each one and could let the layer place the outline on its real canvas again.
    test::press(dragged, at);
    test::move(dragged, at + QPointF(50, 50));
    EXPECT_TRUE(dragged.isDragging());
    EXPECT_EQ(stored(block.id), block);
    test::release(dragged, at + QPointF(50, 50));
    EXPECT_FALSE(dragged.isDragging());
    EXPECT_FALSE(dynamics().isAdjustingVideoDynamic.get());
}

} // namespace
} // namespace morvane
