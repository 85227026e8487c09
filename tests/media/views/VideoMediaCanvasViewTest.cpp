/*
 * Drives a media canvas with synthetic pointer events and checks what is hit at a point, what the
 * callbacks report and when the widget repaints. The fixture turns overlays into canvas items,
 * remembers them to name their ids, and logs the callbacks as strings in the order they arrive.
 * Reported overlays are only recorded and not fed back to the canvas, so a second drag starts from
 * the overlay last shown. Expected positions come from the same item geometry the canvas is given,
 * which lets a test speak of offsets from a corner or a centre.
 */
#include "media/views/VideoMediaCanvasView.h"

#include "controls/PointerEvents.h"
#include "core/VideoObjectCanvasGeometry.h"
#include "media/VideoMediaGeometry.h"

#include <QApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace morvane {
namespace {

using Kind = VideoMediaCanvasView::Target::Kind;

// The canvas on an 800 × 600 output shown 400 × 300 at the top left of a 500 × 400 view (half
// a point per pixel), recording what it reports.
class VideoMediaCanvasViewTest : public ::testing::Test {
protected:
    // The callbacks write into the fixture through this. One test destroys the canvas and calls
    // this method again by hand, so everything a new canvas needs is set here.
    void SetUp() override {
        canvas = std::make_unique<VideoMediaCanvasView>();
        canvas->resize(500, 400);
        canvas->select = [this](const QUuid& id) { events.push_back("select " + name(id)); };
        canvas->begin = [this] { events.push_back("begin"); };
        canvas->change = [this](const VideoMediaOverlay& overlay) {
            events.push_back("change");
            changed = overlay;
        };
        canvas->end = [this] { events.push_back("end"); };
    }

    // A 4:3 picture over [0, 5) as a picture in picture.
    static VideoMediaOverlay picture(QString title, double centerX, double centerY,
                                     double width = 0.3) {
        // With the default width the picture is 0.3 × 400 = 120 points wide and, at 4:3, 90 high.
        // Centred at (0.5, 0.5) it covers x 140 to 260 and y 105 to 195.
        VideoMediaOverlay overlay;
        overlay.name = std::move(title);
        overlay.kind = VideoMediaKind::image;
        overlay.sourceWidth = 400;
        overlay.sourceHeight = 300;
        overlay.start = 0;
        overlay.end = 5;
        overlay.centerX = centerX;
        overlay.centerY = centerY;
        overlay.width = width;
        return overlay;
    }
    static VideoMediaCanvasItem item(const VideoMediaOverlay& overlay,
                                     TrackingReprojection::Affine zoom = {}) {
        VideoMediaCanvasItem made;
        made.overlay = overlay;
        // The frame is in output pixels while the canvas rectangle is in view points: a width of
        // 0.3 is 240 pixels here and 120 points on screen.
        made.frame = VideoMediaGeometry::frame(overlay, 800, 600, 1);
        made.canvas = QRectF(0, 0, 400, 300);
        made.pixels = QSizeF(800, 600);
        made.time = 1;
        made.zoomProjection = zoom;
        return made;
    }
    void show(std::vector<VideoMediaOverlay> overlays, std::optional<QUuid> selected,
              bool enabled = true) {
        // Stored so that name() can resolve the ids the callbacks report. The parameter is taken
        // by value, so a test may pass the fixture's own list.
        list = overlays;
        std::vector<VideoMediaCanvasItem> items;
        for (const VideoMediaOverlay& overlay : overlays)
            items.push_back(item(overlay));
        canvas->update(std::move(items), selected, Qt::blue, enabled);
    }
    // Looks only in the overlays last stored, so a test that updates the canvas without show() has
    // to fill the list itself. An unknown id appears as "?" in the log and fails the comparison
    // there.
    std::string name(const QUuid& id) const {
        for (const VideoMediaOverlay& overlay : list)
            if (overlay.id == id)
                return overlay.name.toStdString();
        return "?";
    }
    // The release is sent at the point the move already reached, and the canvas reports both, so a
    // drag that edits an overlay logs "change" twice.
    void drag(QPointF from, QPointF to) {
        test::press(*canvas, from);
        test::move(*canvas, to);
        test::release(*canvas, to);
    }
    // Where the corner of index `index` of an overlay is shown.
    static QPointF corner(const VideoMediaOverlay& overlay, std::size_t index) {
        // Builds the item afresh and without a zoom, so it also tells where the corners of a
        // reported overlay would be, although the canvas never showed it.
        return item(overlay).displayCorners()[index];
    }

    std::unique_ptr<VideoMediaCanvasView> canvas;
    std::vector<VideoMediaOverlay> list;
    std::vector<std::string> events;
    // The last overlay reported. Clearing the events does not reset it, so after a drag without a
    // change it still holds an earlier result.
    VideoMediaOverlay changed;
};

TEST_F(VideoMediaCanvasViewTest, HandlesOfTheSelectedOverlayComeBeforeEveryBody) {
    // B lies on top of A and covers A's rotation handle and centre.
    const VideoMediaOverlay a = picture("A", 0.4, 0.5);
    // On screen A covers x 100 to 220 and y 105 to 195, and B covers x 120 to 320 and y 45 to 195.
    const VideoMediaOverlay b = picture("B", 0.55, 0.4, 0.5);
    show({a, b}, a.id);
    const std::array<QPointF, 4> corners = item(a).displayCorners();
    const QPointF handle = VideoObjectCanvasGeometry::rotationHandle(corners);
    // If B did not cover the handle, the next check would pass without proving that handles come
    // first.
    ASSERT_TRUE(item(b).displayFrame().contains(handle));
    EXPECT_EQ(canvas->target(handle), (VideoMediaCanvasView::Target{Kind::rotate, a.id}));
    EXPECT_EQ(canvas->target(item(a).pivot() + QPointF(3, 3)),
              (VideoMediaCanvasView::Target{Kind::pivot, a.id}));
    // The point (95, 200) is outside A's frame: a corner can be grabbed from a little beyond the
    // picture.
    EXPECT_EQ(
        canvas->target(corners[3] + QPointF(-5, 5)),
        (VideoMediaCanvasView::Target{Kind::corner, a.id, VideoTextResizeCorner::bottomLeft}));
    // The common area of the bodies belongs to the later one; A's own area is A's.
    EXPECT_EQ(canvas->target({200, 150}), (VideoMediaCanvasView::Target{Kind::body, b.id}));
    // (110, 125) is left of B's edge at 120 and far enough from the corner to miss its handle.
    EXPECT_EQ(canvas->target(corners[0] + QPointF(10, 20)),
              (VideoMediaCanvasView::Target{Kind::body, a.id}));
    // Away from everything, and outside the view: nothing, and the pointer goes beneath.
    EXPECT_FALSE(canvas->target({10, 390}));
    // A widget gets no pointer events outside its mask, so the mask has to agree with what
    // target() answers.
    EXPECT_FALSE(canvas->mask().contains(QPoint(10, 390)));
    EXPECT_TRUE(canvas->mask().contains(handle.toPoint()));
    EXPECT_FALSE(canvas->target({-1, 150}));

    // A press on the rotation handle selects A and turns it, not B.
    drag(handle, handle + QPointF(0, 30));
    ASSERT_EQ(events, (std::vector<std::string>{"select A", "begin", "change", "change", "end"}));
    EXPECT_EQ(changed.id, a.id);
    // A has no transform before the drag, so a missing one is read as the default. Screen y grows
    // downwards, so pulling the handle down turns the picture clockwise, which counts as positive.
    EXPECT_GT(changed.transform.value_or(VideoOverlayTransform()).rotationDegrees, 0);
}

TEST_F(VideoMediaCanvasViewTest, APressBecomesADragAfterTwoPoints) {
    const VideoMediaOverlay a = picture("A", 0.5, 0.5);
    show({a}, std::nullopt);
    const QPointF from = item(a).displayFrame().center() + QPointF(10, 0);

    test::press(*canvas, from);
    test::release(*canvas, from);
    EXPECT_EQ(events, (std::vector<std::string>{"select A"})) << "a click only selects";

    events.clear();
    test::press(*canvas, from);
    test::move(*canvas, from + QPointF(1.9, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"select A"}));
    // The limit itself already counts as a drag. The distance is measured from the press and not
    // from where the limit was passed, so the full 2 points reach the overlay.
    test::move(*canvas, from + QPointF(2, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"select A", "begin", "change"}));
    test::release(*canvas, from + QPointF(2, 0));
    EXPECT_EQ(events.back(), "end");
    // 2 points on a 400-point canvas.
    EXPECT_DOUBLE_EQ(changed.centerX, 0.505);
    EXPECT_DOUBLE_EQ(changed.centerY, 0.5);
}

// A new width alone would scale the picture about its centre and shift the opposite corner too, so
// the reported overlay must carry a matching new centre. The turn, the off-centre pivot and the
// skewed corners all affect where that opposite corner is shown.
TEST_F(VideoMediaCanvasViewTest, ACornerResizesAboutTheOppositeCornerWithinItsLimits) {
    VideoMediaOverlay a = picture("A", 0.5, 0.5);
    VideoOverlayTransform turned;
    turned.rotationDegrees = 30;
    turned.pivotX = 0.3;
    turned.pivotY = 0.6;
    // One point for each corner, from the top left clockwise, as fractions of the frame.
    turned.corners =
        std::vector<VideoOverlayTransform::Point>{{0.05, 0}, {1, 0.1}, {0.95, 1}, {0, 0.9}};
    a.transform = turned;
    ASSERT_TRUE(turned.isValid());
    // The corners are numbered clockwise from the top left, so the anchor is two places on from
    // the grabbed index: 1 (top right) is held by 3 (bottom left).
    const struct {
        const char* name;
        VideoTextResizeCorner corner;
        std::size_t index, anchor;
        QPointF by;
    } cases[] = {
        {"top-right outwards", VideoTextResizeCorner::topRight, 1, 3, {20, -10}},
        {"bottom-left inwards", VideoTextResizeCorner::bottomLeft, 3, 1, {15, -5}},
        {"top-left outwards", VideoTextResizeCorner::topLeft, 0, 2, {-12, -12}},
        {"bottom-right inwards", VideoTextResizeCorner::bottomRight, 2, 0, {-10, -10}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        show({a}, a.id);
        const QPointF from = corner(a, each.index);
        ASSERT_EQ(canvas->target(from),
                  (VideoMediaCanvasView::Target{Kind::corner, a.id, each.corner}));
        drag(from, from + each.by);
        EXPECT_NE(changed.width, a.width);
        EXPECT_EQ(changed.transform, a.transform) << "the transform stays";
        // Both positions are worked out from whole overlays, before and after, so they differ by
        // rounding even when the corner holds still.
        const QPointF before = corner(a, each.anchor);
        const QPointF after = corner(changed, each.anchor);
        EXPECT_NEAR(after.x(), before.x(), 1e-6);
        EXPECT_NEAR(after.y(), before.y(), 1e-6);
    }

    // Far out stops at twice the picture's width, far in at 2 %.
    const VideoMediaOverlay plain = picture("B", 0.5, 0.5);
    show({plain}, plain.id);
    drag(corner(plain, 2), corner(plain, 2) + QPointF(3000, 3000));
    EXPECT_DOUBLE_EQ(changed.width, 2);
    // The canvas still shows the plain overlay, so its old corner at (260, 195) is grabbed again.
    // The pointer goes to (40, 5), past the fixed corner at (140, 105), and that must give the
    // smallest width, not a negative or mirrored one.
    drag(corner(plain, 2), corner(plain, 0) - QPointF(100, 100));
    EXPECT_DOUBLE_EQ(changed.width, 0.02);
    // The opposite corner holds at the limit as well, so the centre has to follow from the limited
    // width and not from the pointer.
    const QPointF anchor = corner(plain, 0);
    EXPECT_NEAR(corner(changed, 0).x(), anchor.x(), 1e-6);
    EXPECT_NEAR(corner(changed, 0).y(), anchor.y(), 1e-6);
}

TEST_F(VideoMediaCanvasViewTest, AResizeOfATurnedOverlayFollowsItsTurnedDiagonal) {
    VideoMediaOverlay a = picture("A", 0.5, 0.5);
    VideoOverlayTransform turned;
    turned.rotationDegrees = 90;
    a.transform = turned;
    show({a}, a.id);
    const std::array<QPointF, 4> corners = item(a).displayCorners();
    // From the fixed bottom-left corner to the grabbed top-right one, as they are shown after the
    // turn.
    const QPointF diagonal = corners[1] - corners[3];
    const QPointF unit = diagonal / std::hypot(diagonal.x(), diagonal.y());
    // At right angles to the diagonal: a move along it has no part in the diagonal's direction.
    // Measured against the unturned diagonal it would have one, and the width would change.
    const QPointF across(-unit.y(), unit.x());

    drag(corners[1], corners[1] + unit * 20);
    EXPECT_GT(changed.width, a.width);
    drag(corners[1], corners[1] + across * 20);
    EXPECT_NEAR(changed.width, a.width, 1e-12);
}

TEST_F(VideoMediaCanvasViewTest, TheRoundHandleTurnsAndTheCrosshairMovesTheCentre) {
    VideoMediaOverlay a = picture("A", 0.5, 0.5);
    VideoOverlayTransform turned;
    turned.rotationDegrees = 120;
    a.transform = turned;
    show({a}, a.id);
    // A press on the handle, moved from straight right of the centre to straight below it:
    // a quarter turn clockwise, 210° folded to −150°.
    const QPointF handle = VideoObjectCanvasGeometry::rotationHandle(item(a).displayCorners());
    const QPointF centre = item(a).rawPivot();
    const double radius = std::hypot(handle.x() - centre.x(), handle.y() - centre.y());
    test::press(*canvas, handle);
    test::move(*canvas, centre + QPointF(radius, 0));
    // The angle after the first move is the reference, so the check does not depend on where
    // around the centre the round handle sits.
    const double start = changed.transform->rotationDegrees;
    test::move(*canvas, centre + QPointF(0, radius));
    test::release(*canvas, centre + QPointF(0, radius));
    // The two angles may lie on either side of ±180°. From 150 to −120, for example, the plain
    // difference is −270, which folds to 90.
    EXPECT_NEAR(VideoOverlayTransform::normalizedAngle(changed.transform->rotationDegrees - start),
                90, 1e-9);
    EXPECT_LE(std::abs(changed.transform->rotationDegrees), 180);

    // edited() takes the press point and the current point, so the arithmetic is checked here
    // without pointer events or the two-point limit.
    const std::optional<VideoMediaOverlay> quarter = VideoMediaCanvasView::edited(
        item(a), {Kind::rotate, a.id}, centre + QPointF(50, 0), centre + QPointF(0, 50));
    ASSERT_TRUE(quarter);
    EXPECT_NEAR(quarter->transform->rotationDegrees, -150, 1e-9);

    VideoMediaCanvasView::Target pivot{Kind::pivot, a.id};
    const std::optional<VideoMediaOverlay> inside = VideoMediaCanvasView::edited(
        item(a), pivot, centre, item(a).displayFrame().topLeft() + QPointF(30, 20));
    ASSERT_TRUE(inside);
    // Turned by 120°, the point lands elsewhere on the unturned picture, but inside it.
    EXPECT_GT(inside->transform->pivotX, 0);
    EXPECT_LT(inside->transform->pivotX, 1);

    show({picture("B", 0.5, 0.5)}, std::nullopt);
    // The copy keeps the id of the listed overlay, which the selection below has to match.
    const VideoMediaOverlay plain = list[0];
    show(list, plain.id);
    // (5, 295) is left of and below the picture, which covers x 140 to 260 and y 105 to 195, so
    // the pivot stops at the left and bottom edges.
    drag(item(plain).pivot(), QPointF(5, 295));
    EXPECT_DOUBLE_EQ(changed.transform->pivotX, 0);
    EXPECT_DOUBLE_EQ(changed.transform->pivotY, 1);
    EXPECT_EQ(changed.transform->rotationDegrees, 0);
    EXPECT_EQ(changed.centerX, plain.centerX);
}

TEST_F(VideoMediaCanvasViewTest, AFullFrameBodyOnlyBracketsTheDragAndShowsNoCorners) {
    VideoMediaOverlay full = picture("Фон", 0.5, 0.5);
    full.mode = VideoMediaMode::fullFrame;
    show({full}, full.id);
    const std::array<QPointF, 4> corners = item(full).displayCorners();
    // So close to the corner of a selected picture in picture the corner handle would answer
    // first.
    EXPECT_EQ(canvas->target(corners[0] + QPointF(3, 3))->kind, Kind::body);
    drag({200, 200}, {260, 240});
    // Begin and end still come as a pair, so a listener that opens something at begin can close it
    // even though nothing changed.
    EXPECT_EQ(events, (std::vector<std::string>{"select Фон", "begin", "end"}));
}

TEST_F(VideoMediaCanvasViewTest, ADragClosedOtherwiseEndsOnceAndTheLabelNamesTheSelection) {
    const VideoMediaOverlay a = picture("Логотип", 0.5, 0.5);
    show({a}, a.id);
    EXPECT_EQ(canvas->accessibleName(), QStringLiteral("Медиа на видео: Логотип"));
    EXPECT_EQ(canvas->accessibleDescription(),
              QStringLiteral("Перетащите медиа или углы рамки. Круг над правым углом "
                             "поворачивает медиа, перекрестие меняет центр."));
    // 20 points beside the centre, to press the body and not the crosshair.
    const QPointF from = item(a).displayFrame().center() + QPointF(20, 0);

    // Disabled in the middle of a drag: one end, then the canvas takes nothing but still draws.
    test::press(*canvas, from);
    test::move(*canvas, from + QPointF(10, 0));
    // The first call ends the drag and the second finds none open. The move and release that
    // follow must not log anything either.
    show({a}, a.id, false);
    show({a}, a.id, false);
    test::move(*canvas, from + QPointF(20, 0));
    test::release(*canvas, from + QPointF(20, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"select Логотип", "begin", "change", "end"}));
    EXPECT_FALSE(canvas->target(from));
    EXPECT_FALSE(canvas->mask().contains(from.toPoint()));

    // The dragged overlay leaves the list; a new press; the view goes: each ends once.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        show({a}, a.id);
        events.clear();
        test::press(*canvas, from);
        test::move(*canvas, from + QPointF(10, 0));
        if (way == 0)
            show({}, std::nullopt);
        else if (way == 1)
            test::press(*canvas, from);
        else
            canvas.reset();
        // Counted before the release, so the end has to come from the interruption itself. In the
        // last way it is the destruction of the canvas that reports it.
        EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 1);
        if (canvas)
            test::release(*canvas, from);
    }
    // The last way destroyed the canvas, so a new one is made with its callbacks.
    SetUp();
    show({a}, std::nullopt);
    EXPECT_EQ(canvas->accessibleName(), QStringLiteral("Медиа на видео: "));
}

// Counts the repaints a widget is asked for.
class RepaintCount : public QObject {
public:
    // Qt drops the filter when this object is destroyed, so the counter may go before the widget.
    explicit RepaintCount(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, which paints as usual.
        return false;
    }
};

// The preview lists its items again at every tick of playing: an unchanged list repaints
// nothing and leaves the mask as it is, while any change still shows.
TEST_F(VideoMediaCanvasViewTest, TheSameItemsListedAgainRepaintNothing) {
    const VideoMediaOverlay a = picture("Логотип", 0.5, 0.5);
    // The widget's own show(), not the fixture's: a hidden widget gets no paint events to count.
    canvas->show();
    show({a}, a.id);
    // The first paints must be over before the counter is installed.
    QApplication::processEvents();
    const QRegion mask = canvas->mask();
    RepaintCount count(*canvas);
    for (int tick = 0; tick < 5; ++tick) {
        show({a}, a.id);
        // Qt merges repaint requests until events are processed. Without this call in the loop,
        // five requests could arrive as a single paint.
        QApplication::processEvents();
    }
    EXPECT_EQ(count.paints, 0);
    EXPECT_EQ(canvas->mask(), mask);

    // Moved, or selected otherwise: drawn again; disabled: it takes the pointer no more.
    VideoMediaOverlay moved = a;
    moved.centerX = 0.3;
    show({moved}, a.id);
    QApplication::processEvents();
    EXPECT_EQ(count.paints, 1);
    show({moved}, std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(count.paints, 2);
    const QPoint body = item(moved).displayFrame().center().toPoint();
    // With nothing selected the body stays in the mask, or it could not be pressed to select it.
    EXPECT_TRUE(canvas->mask().contains(body));
    show({moved}, std::nullopt, false);
    // No events are processed in between, so the mask has to change within the update itself.
    EXPECT_FALSE(canvas->mask().contains(body));
}

TEST_F(VideoMediaCanvasViewTest, TheZoomMovesTheHandlesButNotTheDragScale) {
    // A 2× zoom about the picture's centre.
    TrackingReprojection::Affine zoom;
    // In fractions of the canvas the zoom maps x to 2x − 0.5: the centre 0.5 stays, and the
    // picture's left edge goes from 0.35 to 0.2.
    zoom.xScale = 2;
    zoom.yScale = 2;
    zoom.xOffset = -0.5;
    zoom.yOffset = -0.5;
    const VideoMediaOverlay a = picture("A", 0.5, 0.5);
    // show() makes items without a zoom, so the list for name() and the canvas are filled by hand.
    list = {a};
    canvas->update({item(a, zoom)}, a.id, Qt::blue, true);
    // Taken without the zoom: left 140 and top 105 are expected at 80 and 60.
    const QRectF shown = item(a).displayFrame();
    // Shown twice as large about the centre of the 400 × 300 picture.
    EXPECT_EQ(item(a, zoom).displayCorners()[0],
              QPointF(200 + 2 * (shown.left() - 200), 150 + 2 * (shown.top() - 150)));
    EXPECT_EQ(item(a, zoom).pivot(), QPointF(200, 150));
    // 3 points on screen are 1.5 unzoomed: not yet a drag; 20 on screen move it by 10.
    const QPointF from(220, 150);
    test::press(*canvas, from);
    test::move(*canvas, from + QPointF(3, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"select A"}));
    test::move(*canvas, from + QPointF(20, 0));
    test::release(*canvas, from + QPointF(20, 0));
    EXPECT_DOUBLE_EQ(changed.centerX, 0.5 + 10.0 / 400);
}

} // namespace
} // namespace morvane
