/*
 * Drives the canvas on which texts are selected, moved, scaled, pinned, turned and given a new
 * pivot with the mouse. Overlays become canvas items of a fixed output and view size, show() hands
 * them to the view, and the tests then send presses, moves and releases. Callbacks append to an
 * event list and keep the last changed overlay. That overlay is not fed back to the view, so a new
 * gesture starts again from the items last shown.
 */
#include "text/views/VideoTextCanvasInputView.h"

#include "controls/PointerEvents.h"
#include "controls/RotationCursor.h"
#include "core/VideoObjectCanvasGeometry.h"
#include "text/render/VideoTextRenderer.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace morvane {
namespace {

using Kind = VideoTextCanvasInputView::Target::Kind;
using Target = VideoTextCanvasInputView::Target;
namespace G = VideoObjectCanvasGeometry;

// The id is left to the overlay itself, and the tests rely on two texts having different ones. The
// span from 0 to 5 s contains 1 s, the time of the items.
VideoTextOverlay textOf(const QString& characters, double centerX, double centerY) {
    VideoTextOverlay text;
    text.text = characters;
    text.start = 0;
    text.end = 5;
    text.centerX = centerX;
    text.centerY = centerY;
    text.width = 0.4;
    return text;
}

// Works on a copy and replaces the whole transform, so corners or a pivot set earlier are lost.
VideoTextOverlay turned(VideoTextOverlay text, double degrees) {
    VideoOverlayTransform t;
    t.rotationDegrees = degrees;
    text.transform = t;
    return text;
}

// An 800 × 600 output shown 400 × 300 at the top left of the view: half a point per pixel.
VideoTextCanvasItem itemOf(const VideoTextOverlay& text) {
    VideoTextCanvasItem item;
    item.overlay = text;
    item.frame = VideoTextRenderer::baseFrame(text, 800, 600, 1);
    // The view is 500 × 400, so a strip of 100 points stays free to the right and below. The point
    // (20, 380), used as a place away from every text, lies in it.
    item.canvas = QRectF(0, 0, 400, 300);
    item.pixels = QSizeF(800, 600);
    item.time = 1;
    return item;
}

// The canvas in a 500 × 400 view, recording what it reports.
class VideoTextCanvasInputViewTest : public ::testing::Test {
protected:
    // One test also calls this by hand to get a new view. Assigning the pointer destroys the old
    // view, but the event list is not cleared, so the caller has to do that.
    void SetUp() override {
        canvas = std::make_unique<VideoTextCanvasInputView>();
        canvas->resize(500, 400);
        canvas->select = [this](const QUuid& id) { events.push_back("select " + name(id)); };
        canvas->begin = [this] { events.push_back("begin"); };
        canvas->change = [this](const VideoTextOverlay& overlay) {
            events.push_back("change");
            changed = overlay;
        };
        canvas->end = [this] { events.push_back("end"); };
    }

    void show(std::vector<VideoTextOverlay> texts, std::optional<QUuid> selected,
              bool enabled = true, bool transforms = true) {
        // The callbacks turn ids into readable names through this list; an id that is not in it is
        // logged as "?".
        list = texts;
        std::vector<VideoTextCanvasItem> items;
        for (const VideoTextOverlay& text : texts)
            items.push_back(itemOf(text));
        canvas->update(std::move(items), selected, Qt::blue, enabled, transforms);
    }
    std::string name(const QUuid& id) const {
        for (const VideoTextOverlay& text : list)
            if (text.id == id)
                return text.text.toStdString();
        return "?";
    }
    void press(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        test::sendMouse(*canvas, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
    }
    // A drag past the threshold usually logs two changes, one for the move and one for the release
    // at the same point. The modifiers are not passed on to the release, so a Ctrl drag has to
    // keep its mode without them.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press(from, modifiers);
        test::move(*canvas, to, modifiers);
        test::release(*canvas, to);
    }
    static QPointF corner(const VideoTextOverlay& text, std::size_t index) {
        return itemOf(text).displayCorners()[index];
    }

    std::unique_ptr<VideoTextCanvasInputView> canvas;
    std::vector<VideoTextOverlay> list;
    std::vector<std::string> events;
    VideoTextOverlay changed;
};

TEST_F(VideoTextCanvasInputViewTest, AClickOnlySelectsAndADragStartsAtTwoPoints) {
    const VideoTextOverlay a = textOf(QStringLiteral("Альфа"), 0.5, 0.5);
    show({a}, std::nullopt);
    // Makes sure the text was laid out to a real box, so that a press at its centre has a body to
    // hit.
    ASSERT_GT(itemOf(a).displayFrame().width(), 20);
    const QPointF from = itemOf(a).displayFrame().center();

    test::press(*canvas, from);
    test::release(*canvas, from);
    EXPECT_EQ(events, (std::vector<std::string>{"select Альфа"})) << "a click only selects";

    events.clear();
    test::press(*canvas, from);
    test::move(*canvas, from + QPointF(1.9, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"select Альфа"})) << "1.9 points is no drag";
    // Exactly 2 points from the press is enough, so the limit is inclusive. The distance is
    // measured from the press and not along the path, or the 1.9 points before would have added to
    // it.
    test::move(*canvas, from + QPointF(0, 2));
    ASSERT_EQ(events, (std::vector<std::string>{"select Альфа", "begin", "change"}));
    // The whole distance from the press: 2 points of a 300-point high canvas.
    EXPECT_DOUBLE_EQ(changed.centerX, 0.5);
    EXPECT_NEAR(changed.centerY, 0.5 + 2.0 / 300, 1e-12);
    // Every step starts from the press: the last one alone decides.
    test::move(*canvas, from + QPointF(40, 0));
    test::release(*canvas, from + QPointF(40, 0));
    // The third change comes from the release, which reports the final position once more before
    // the end.
    EXPECT_EQ(events, (std::vector<std::string>{"select Альфа", "begin", "change", "change",
                                                "change", "end"}));
    // 40 of the canvas's 400 points are 0.1, so x goes from 0.5 to 0.6. Y is back at 0.5, because
    // the 2 points down of the earlier step are not carried over.
    EXPECT_NEAR(changed.centerX, 0.6, 1e-12);
    EXPECT_NEAR(changed.centerY, 0.5, 1e-12);
}

TEST_F(VideoTextCanvasInputViewTest, AMovedTrackedTextKeepsFollowingItsObject) {
    // The object walks from x 0.4 at 0 s to 0.6 at 5 s; at 1 s (the items' time) it is at 0.44.
    VideoTextOverlay tracked = textOf(QStringLiteral("Следом"), 0.5, 0.5);
    tracked.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    tracked.trackingSamples = CowVector<ReframeSample>{{0, 0.4, 0.5, true, std::nullopt},
                                                       {5, 0.6, 0.5, true, std::nullopt}};
    // Guards the setup: the checks below mean something only for a valid tracked text.
    ASSERT_TRUE(tracked.isValid());
    show({tracked}, std::nullopt);
    const QPointF from = itemOf(tracked).displayFrame().center();
    drag(from, from + QPointF(40, -30));
    ASSERT_EQ(events.back(), "end");
    // Drawn where it was dropped at the drag's time, and still moving with the object.
    const QPointF before1 = tracked.center(1);
    const QPointF after1 = changed.center(1);
    // The drag of (40, -30) points on a 400 × 300 canvas is 0.1 to the right and 0.1 up.
    EXPECT_NEAR(after1.x() - before1.x(), 0.1, 1e-9);
    EXPECT_NEAR(after1.y() - before1.y(), -0.1, 1e-9);
    EXPECT_EQ(changed.trackingSamples, tracked.trackingSamples);
    EXPECT_EQ(changed.trackingBox, tracked.trackingBox);
    EXPECT_NEAR(changed.center(4).x() - after1.x(), tracked.center(4).x() - before1.x(), 1e-9);
    // The object goes from 0.44 at 1 s to 0.56 at 4 s, which is 0.12. Without this check, a text
    // that stood still both before and after the drag would satisfy the line above.
    EXPECT_GT(changed.center(4).x() - after1.x(), 0.1);
}

TEST_F(VideoTextCanvasInputViewTest, TargetsFollowTheStackingAndTheSelectedHandles) {
    // B lies over the right half of A.
    const VideoTextOverlay a = textOf(QStringLiteral("Нижний"), 0.45, 0.5);
    const VideoTextOverlay b = textOf(QStringLiteral("Верхний"), 0.55, 0.5);
    show({a, b}, a.id);
    const VideoTextCanvasItem lower = itemOf(a);
    const VideoTextCanvasItem upper = itemOf(b);
    // The centres lie at x 180 and 220 points, so the midpoint is at 200. The assertion below
    // confirms that both boxes cover it.
    const QPointF overlap = (lower.displayFrame().center() + upper.displayFrame().center()) / 2;
    ASSERT_TRUE(lower.displayFrame().contains(overlap) && upper.displayFrame().contains(overlap));
    const std::array<QPointF, 4> corners = lower.displayCorners();
    // The corner case proves something only if the upper text really covers that spot; otherwise
    // there would be no rival for the press.
    ASSERT_TRUE(upper.displayFrame().contains(corners[1] + QPointF(-3, 3)));

    struct Case {
        const char* name;
        QPointF at;
        std::optional<Target> expected;
    };
    // Two rules meet here. Between bodies the later text wins, but the handles of the selected
    // text win over a body lying on top of it. The offsets of 3 points show that a handle is also
    // hit a little beside its exact point.
    const std::vector<Case> cases = {
        {"the overlap belongs to the later text", overlap, Target{Kind::body, b.id}},
        {"the selected lower text's corner under the upper text", corners[1] + QPointF(-3, 3),
         Target{Kind::corner, a.id, VideoTextResizeCorner::topRight}},
        {"the rotation handle", G::rotationHandle(corners), Target{Kind::rotate, a.id}},
        {"the pivot, under the upper text", lower.pivot() + QPointF(3, 3),
         Target{Kind::pivot, a.id}},
        {"the lower text's own part", corners[3] + QPointF(20, -5), Target{Kind::body, a.id}},
        {"away from every text", QPointF(20, 380), std::nullopt},
        {"outside the view", QPointF(-1, 150), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canvas->target(c.at), c.expected);
        // The mask takes exactly where a target is (give or take its 2-point rim).
        if (c.expected)
            EXPECT_TRUE(canvas->mask().contains(c.at.toPoint()));
        else
            EXPECT_FALSE(canvas->mask().contains(c.at.toPoint()));
    }
    // Cursors: an open hand on a body, a cross on a corner, the rotation cursor on the handle.
    EXPECT_EQ(canvas->cursorAt(overlap)->shape(), Qt::OpenHandCursor);
    EXPECT_EQ(canvas->cursorAt(corners[2])->shape(), Qt::CrossCursor);
    // Compared as images, because the shape of a cursor made from a pixmap says just that it is a
    // bitmap.
    EXPECT_EQ(canvas->cursorAt(G::rotationHandle(corners))->pixmap().toImage(),
              rotationCursor().pixmap().toImage());
    EXPECT_EQ(canvas->cursorAt(G::rotationHandle(corners))->hotSpot(), QPoint(12, 12));
    EXPECT_FALSE(canvas->cursorAt({20, 380}));
    EXPECT_EQ(canvas->accessibleName(), QStringLiteral("Текст на видео: Нижний"));

    // Without transforms there is no rotation handle or pivot, and Ctrl on a corner scales.
    show({a, b}, a.id, true, false);
    // The handle stands outside the text's box, so with the handle gone nothing is left to hit
    // there.
    EXPECT_EQ(canvas->target(G::rotationHandle(corners)), std::nullopt);
    // The pivot's place falls back to the rule for bodies, and B is the upper one.
    EXPECT_EQ(canvas->target(lower.pivot() + QPointF(3, 3)), (Target{Kind::body, b.id}));
    EXPECT_EQ(canvas->accessibleDescription(), QStringLiteral("Перетащите блок или углы рамки."));
    events.clear();
    // The bottom right corner is pulled outwards, so the text must grow. Ctrl would pin this
    // corner if transforms were allowed.
    drag(corners[2], corners[2] + QPointF(20, 10), Qt::ControlModifier);
    ASSERT_EQ(events,
              (std::vector<std::string>{"select Нижний", "begin", "change", "change", "end"}));
    EXPECT_FALSE(changed.transform) << "no corner pin";
    EXPECT_GT(changed.style.fontSize, a.style.fontSize);
}

TEST_F(VideoTextCanvasInputViewTest, ACtrlCornerDragPinsTheCornerInTheTextsOwnAxes) {
    // Turned by 90°, a drag to the right on screen runs up the text's own y axis.
    const VideoTextOverlay a = turned(textOf(QStringLiteral("Поворот"), 0.5, 0.5), 90);
    show({a}, a.id);
    const VideoTextCanvasItem item = itemOf(a);
    const QRectF box = item.displayFrame();
    const QPointF topLeft = item.displayCorners()[0];
    // The press is on corner 0 as drawn after the turn, not on the top left of the upright box.
    drag(topLeft, topLeft + QPointF(10, 0), Qt::ControlModifier);
    ASSERT_EQ(events.back(), "end");
    ASSERT_TRUE(changed.transform && changed.transform->corners);
    const VideoOverlayTransform::Point moved = (*changed.transform->corners)[0];
    EXPECT_NEAR(moved.x, 0, 1e-12);
    // Corners are stored as shares of the box before the turn, from (0, 0) to (1, 1). With the
    // text turned by 90°, 10 points to the right on screen are 10 points up its own y axis. In a
    // box 40 points high that would give -0.25.
    EXPECT_NEAR(moved.y, -10 / box.height(), 1e-12);
    EXPECT_EQ(changed.transform->rotationDegrees, 90);
    // The opposite corner keeps its default place: a pin moves one corner and does not scale the
    // box.
    EXPECT_EQ((*changed.transform->corners)[2], (VideoOverlayTransform::Point{1, 1}));

    // A step that would fold the pin is ignored; the last valid one stays.
    events.clear();
    // The view still shows the item from before the first pin, so the corner is again at topLeft.
    press(topLeft, Qt::ControlModifier);
    test::move(*canvas, topLeft + QPointF(5, 0), Qt::ControlModifier);
    const VideoTextOverlay valid = changed;
    // Three box heights to the left on screen are three heights down the text's own y axis. That
    // puts the top left corner at y 3, far below the bottom left one at 1, and the outline crosses
    // itself.
    test::move(*canvas, topLeft + QPointF(-box.height() * 3, 0), Qt::ControlModifier);
    // One change for two moves: the folding step is not reported at all.
    EXPECT_EQ(events, (std::vector<std::string>{"select Поворот", "begin", "change"}));
    EXPECT_EQ(changed, valid);
    test::release(*canvas, topLeft + QPointF(-box.height() * 3, 0));
    EXPECT_EQ(events.back(), "end");
}

TEST_F(VideoTextCanvasInputViewTest, ScalingKeepsTheOppositeCornerWhereItIsShown) {
    VideoTextOverlay pinned = textOf(QStringLiteral("Угол"), 0.5, 0.5);
    VideoOverlayTransform pin;
    pin.rotationDegrees = 30;
    pin.pivotX = 0.3;
    // The points run from the top left clockwise, and each is pulled in a little. Together with
    // the turn and the pivot at 0.3, this catches scaling that assumes a rectangle turning about
    // its centre.
    pin.corners =
        std::vector<VideoOverlayTransform::Point>{{0.05, 0}, {1, 0.1}, {0.95, 1}, {0, 0.9}};
    pinned.transform = pin;
    struct Case {
        const char* name;
        VideoTextOverlay text;
        VideoTextResizeCorner corner;
        QPointF by;
    };
    const std::vector<Case> cases = {
        {"plain, bottom right out",
         textOf(QStringLiteral("Угол"), 0.5, 0.5),
         VideoTextResizeCorner::bottomRight,
         {30, 20}},
        {"turned 90°, top left in",
         turned(textOf(QStringLiteral("Угол"), 0.5, 0.5), 90),
         VideoTextResizeCorner::topLeft,
         {15, 5}},
        {"turned −135°, top right out",
         turned(textOf(QStringLiteral("Угол"), 0.4, 0.6), -135),
         VideoTextResizeCorner::topRight,
         {-20, 25}},
        {"pinned and turned, bottom left", pinned, VideoTextResizeCorner::bottomLeft, {-25, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoTextCanvasItem before = itemOf(c.text);
        const std::size_t k = oppositeCornerIndex(c.corner);
        const QPointF grip = before.displayCorners()[cornerIndex(c.corner)];
        const Target on{Kind::corner, c.text.id, c.corner};
        // Calling edited() directly leaves out the press, the mask and the drag threshold, so the
        // result depends on the item, the target and the two points alone.
        const std::optional<VideoTextOverlay> after =
            VideoTextCanvasInputView::edited(before, on, false, grip, grip + c.by);
        ASSERT_TRUE(after);
        // If the size did not change, the opposite corner would stay put by itself and the checks
        // below would prove nothing.
        EXPECT_NE(after->style.fontSize, c.text.style.fontSize);
        // In output pixels (two a point): the corner as drawn before and after.
        const QPointF was = before.displayCorners()[k] * 2;
        const QPointF is = itemOf(*after).displayCorners()[k] * 2;
        // Half an output pixel is a quarter of a point on this canvas.
        EXPECT_NEAR(is.x(), was.x(), 0.5);
        EXPECT_NEAR(is.y(), was.y(), 0.5);
    }
}

TEST_F(VideoTextCanvasInputViewTest, TurningWrapsAtHalfATurnAndThePivotStaysInTheBox) {
    const VideoTextOverlay a = textOf(QStringLiteral("Кругом"), 0.5, 0.5);
    show({a}, a.id);
    const VideoTextCanvasItem item = itemOf(a);
    const QPointF q = item.pivot();
    const QPointF handle = G::rotationHandle(item.displayCorners());
    // The moves below follow the circle on which the handle lies, starting from its own angle, so
    // the angle travelled around the pivot is the turn expected of the text.
    const double radius = std::hypot(handle.x() - q.x(), handle.y() - q.y());
    const double from = std::atan2(handle.y() - q.y(), handle.x() - q.x());
    press(handle);
    double largest = 0;
    for (int step = 1; step <= 36; ++step) {
        // Each step adds 10°, so 36 steps make one full turn.
        const double angle = from + step * std::numbers::pi / 18;
        test::move(*canvas, q + radius * QPointF(std::cos(angle), std::sin(angle)));
        ASSERT_TRUE(changed.transform);
        const double degrees = changed.transform->rotationDegrees;
        EXPECT_LE(std::abs(degrees), 180) << step;
        // Compares the angles modulo a full turn. At step 19 the path has covered 190° while the
        // stored value may be -170: the difference is -360, whose remainder is 0.
        EXPECT_NEAR(std::remainder(degrees - step * 10, 360), 0, 1e-6) << step;
        largest = std::max(largest, std::abs(degrees));
    }
    test::release(*canvas, handle);
    // Shows that the sweep really reached half a turn; a rotation held at a smaller angle would
    // still pass the upper limit above.
    EXPECT_NEAR(largest, 180, 1e-6);
    EXPECT_NEAR(std::abs(changed.transform->rotationDegrees), 0, 1e-6);

    // The pivot dragged far outside the box stops at its edges.
    events.clear();
    // The target lies to the right of the canvas and above it, so each axis runs into a different
    // edge: x stops at 1 and y at 0.
    drag(q, QPointF(490, -100));
    ASSERT_EQ(events.back(), "end");
    ASSERT_TRUE(changed.transform);
    EXPECT_EQ(changed.transform->pivotX, 1);
    EXPECT_EQ(changed.transform->pivotY, 0);
    // The view still shows the original item, so the pivot is grabbed at q again and starts from
    // the middle, not from the corner reached above.
    drag(q, q + QPointF(-3, 2));
    // The pivot is a share of the box, so the 3 points are divided by the box's width. In a box 60
    // points wide, x would become 0.45.
    EXPECT_NEAR(changed.transform->pivotX, 0.5 - 3 / item.displayFrame().width(), 1e-6);
    EXPECT_NEAR(changed.transform->pivotY, 0.5 + 2 / item.displayFrame().height(), 1e-6);
}

TEST_F(VideoTextCanvasInputViewTest, ADragEndsOnceWhenItsTextGoesOrTheCanvasIsDisabled) {
    const VideoTextOverlay a = textOf(QStringLiteral("Первый"), 0.3, 0.3);
    const VideoTextOverlay b = textOf(QStringLiteral("Второй"), 0.6, 0.7);
    const QPointF from = itemOf(a).displayFrame().center();
    // The endings capture by reference and run later, in the middle of a drag, so they act on the
    // view of that round.
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"the text leaves the items", [&] { show({b}, a.id); }},
        {"the canvas is disabled",
         [&] {
             show({a, b}, a.id, false);
         }},
        {"a new press arrives", [&] { press(itemOf(b).displayFrame().center()); }},
        {"the view goes away", [&] { canvas.reset(); }},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        // Every round needs a new view, because an ending may leave the canvas disabled, holding
        // other texts or destroyed.
        SetUp();
        show({a, b}, a.id);
        events.clear();
        press(from);
        // 10 points are well past the threshold, so a gesture has begun and there is something to
        // end.
        test::move(*canvas, from + QPointF(10, 0));
        ending();
        const auto ends = std::count(events.begin(), events.end(), "end");
        // Exactly one: a missing end would leave the gesture open, and a second one would close it
        // twice.
        EXPECT_EQ(ends, 1);
        // A new press starts a gesture of its own; the view's end leaves nothing to move.
        if (!canvas || events.back() == "select Второй")
            continue;
        const std::size_t seen = events.size();
        test::move(*canvas, from + QPointF(30, 0));
        test::release(*canvas, from + QPointF(30, 0));
        // Neither a change nor a second end may follow, although the button is released after the
        // gesture was ended.
        EXPECT_EQ(events.size(), seen) << "the rest of the gesture changes nothing";
    }
}

TEST_F(VideoTextCanvasInputViewTest, ClicksOutsideEveryTextReachTheWidgetBeneath) {
    QWidget window;
    window.resize(500, 400);
    // Declared after the window and so destroyed first, which takes it off its parent before the
    // window deletes its remaining children.
    QWidget beneath(&window);
    beneath.resize(500, 400);
    int pressesBeneath = 0;
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress)
                ++count;
            // Returning false lets the event go on to the widget, so counting does not alter the
            // delivery.
            return false;
        }
    } counter(pressesBeneath);
    beneath.installEventFilter(&counter);
    // Added after the other child, the canvas is stacked above it. Both start at (0, 0), so window
    // points and canvas points are the same.
    canvas->setParent(&window);
    const VideoTextOverlay a = textOf(QStringLiteral("Маска"), 0.5, 0.5);
    show({a}, a.id);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The click goes to the native window, so Qt itself picks the widget and takes the mask into
    // account. An event sent straight to the canvas would skip that choice.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 380));
    EXPECT_EQ(pressesBeneath, 1) << "away from the text";
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      itemOf(a).displayFrame().center().toPoint());
    // The count stays at 1 because the canvas took this click.
    EXPECT_EQ(pressesBeneath, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"select Маска"}));

    // Disabled, the canvas still draws but lets even the text's clicks through.
    show({a}, a.id, false);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      itemOf(a).displayFrame().center().toPoint());
    EXPECT_EQ(pressesBeneath, 2);
    // The disabled canvas reported nothing: the one event is the selection from before.
    EXPECT_EQ(events.size(), 1u);
    canvas.release(); // the window owns it now
}

} // namespace
} // namespace morvane
