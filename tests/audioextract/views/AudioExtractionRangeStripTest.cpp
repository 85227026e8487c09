/*
 * Checks the range strip in two ways: its static geometry() on plain numbers, and the live widget
 * through mouse events sent to it or its handles. In the drag tests the fixture plays the owner of
 * the strip: a new start is recorded and written back with setValues(), while a new end or a seek
 * is only recorded. The strip there shows 100 seconds on 500 points after a margin of 8, so one
 * second is 5 points and second 20 lies at x = 108. The last test reads colours from the drawn
 * picture.
 */
#include "audioextract/views/AudioExtractionRangeStrip.h"

#include "audioextract/views/AudioExtractionRangeHandle.h"
#include "support/Gallery.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace morvane {
namespace {

using Geometry = AudioExtractionRangeStrip::Geometry;
using Values = AudioExtractionRangeStrip::Values;

// Sends one mouse event to `widget` (the strip or one of its handles) at the point `at` of the
// strip, as it lies now.
void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    // The class name needs its namespace, as Qt's meta-object stores it. Any other widget is taken
    // for a handle, whose direct parent must be the strip.
    QWidget& strip =
        widget.inherits("morvane::AudioExtractionRangeStrip") ? widget : *widget.parentWidget();
    const QPointF window = strip.mapTo(strip.window(), at);
    // Mapped afresh for each event, because a handle moves while it is dragged and the same strip
    // point then has another local position.
    const QPointF local = widget.mapFrom(&strip, at);
    // In Qt a move event names no causing button; the buttons still down travel separately in
    // `held`, which is why a release passes NoButton there.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, window, widget.mapToGlobal(local), button, held, Qt::NoModifier);
    // sendEvent delivers at once, so the strip's callbacks have run when this function returns.
    QApplication::sendEvent(&widget, &event);
}

TEST(AudioExtractionRangeStrip, GeometryHoldsMarksInsideTheDrawnArea) {
    struct Case {
        const char* name;
        Values values;
        Geometry expected;
    };
    // Values are given as duration, start, end and playhead. In the row {10, -3, 5, 5} ten seconds
    // fill 500 points, so a second is 50: the start is held at 0, end and playhead fall at 250,
    // and the outline is 250 wide. A playhead at 500 is drawn at 499, which keeps its line inside
    // the area.
    const std::vector<Case> cases = {
        {"no duration counts as a thousandth of a second",
         {0, 0.001, 0.5, 0.002},
         {500, 0.001, 500, 500, 499, 1}},
        {"seeking a video without duration", {0, 0, 0.0005, 0}, {500, 0.001, 0, 250, 0, 250}},
        {"start beyond the video at the right edge", {10, 12, 14, 5}, {500, 10, 500, 500, 250, 1}},
        {"negative start at the left edge", {10, -3, 5, 5}, {500, 10, 0, 250, 250, 250}},
        {"an empty fragment keeps a one-point outline", {10, 4, 4, 4}, {500, 10, 200, 200, 200, 1}},
        {"playhead past the end one point inside", {10, 0, 10, 12}, {500, 10, 0, 500, 499, 500}},
        {"playhead at the end one point inside", {10, 0, 10, 10}, {500, 10, 0, 500, 499, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry at = AudioExtractionRangeStrip::geometry(500, c.values);
        EXPECT_DOUBLE_EQ(at.width, c.expected.width);
        EXPECT_DOUBLE_EQ(at.total, c.expected.total);
        EXPECT_DOUBLE_EQ(at.start, c.expected.start);
        EXPECT_DOUBLE_EQ(at.end, c.expected.end);
        EXPECT_DOUBLE_EQ(at.playhead, c.expected.playhead);
        EXPECT_DOUBLE_EQ(at.outline, c.expected.outline);
    }
    EXPECT_DOUBLE_EQ(AudioExtractionRangeStrip::geometry(0, {10, 0, 10, 0}).width, 1);
}

// A 500-point strip (516 with its margins) of a 100 s video whose owner takes every value it is
// asked for, as the model does inside the video.
class RangeStripDrag : public ::testing::Test {
protected:
    RangeStripDrag() {
        strip.resize(500 + 2 * AudioExtractionRangeStrip::margin,
                     AudioExtractionRangeStrip::height);
        strip.setValues(values);
        // Writing the value back moves the handle during the drag, as a real owner would. onEnd
        // below does not answer, so the strip goes on showing the end at 30.
        strip.onStart = [this](double t) {
            starts.push_back(t);
            values.start = t;
            strip.setValues(values);
        };
        strip.onEnd = [this](double t) { ends.push_back(t); };
        strip.onSeek = [this](double t) { seeks.push_back(t); };
        strip.show();
    }

    Values values{100, 20, 30, 0};
    AudioExtractionRangeStrip strip;
    std::vector<double> starts;
    std::vector<double> ends;
    std::vector<double> seeks;
};

// The moves lie 10, 30, 50 and 50 points from the press, which is 2, 6, 10 and 10 seconds, so the
// strip asks for 22, 26, 30 and 30. Adding each distance to the value already moved would run away
// to 22, 28, 38 and 48. The repeated position still produces a fourth request.
TEST_F(RangeStripDrag, AHandleDragAsksForTheValueAtItsStartMovedByTheDrag) {
    // The start handle is centred at 8 + 100 points.
    AudioExtractionRangeHandle& handle = strip.startHandle();
    mouse(handle, QEvent::MouseButtonPress, {108, 28}, Qt::LeftButton);
    for (const double x : {118.0, 138.0, 158.0, 158.0})
        mouse(handle, QEvent::MouseMove, {x, 28}, Qt::LeftButton);
    // The handle moved with each answer; every value is measured from the drag's start.
    EXPECT_EQ(starts.size(), 4u);
    EXPECT_NEAR(starts.back(), 30, 1e-9);
    // x() is the handle's left edge, so half its width is taken from its centre.
    EXPECT_EQ(handle.x(), 8 + 150 - AudioExtractionRangeHandle::width / 2);
    mouse(handle, QEvent::MouseButtonRelease, {158, 28}, Qt::NoButton);
    EXPECT_TRUE(seeks.empty());
}

TEST_F(RangeStripDrag, AStartDraggedPastTheEndIsSentUnchanged) {
    // This owner records without answering, so the start stays at 20. The drag of 100 points asks
    // for 40, beyond the end at 30: limiting the value is left to the owner.
    strip.onStart = [this](double t) { starts.push_back(t); };
    AudioExtractionRangeHandle& handle = strip.startHandle();
    mouse(handle, QEvent::MouseButtonPress, {108, 28}, Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, {208, 28}, Qt::LeftButton);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NEAR(starts.back(), 40, 1e-9);
    mouse(handle, QEvent::MouseButtonRelease, {208, 28}, Qt::NoButton);
    // A new drag starts from the value shown then.
    strip.setValues({100, 25, 30, 0});
    // Second 25 lies at 8 + 125 = 133. Fifty points to the left are 10 seconds, hence 15, with
    // nothing carried over from the first drag.
    mouse(handle, QEvent::MouseButtonPress, {133, 28}, Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, {83, 28}, Qt::LeftButton);
    EXPECT_NEAR(starts.back(), 15, 1e-9);
    mouse(handle, QEvent::MouseButtonRelease, {83, 28}, Qt::NoButton);
}

// The end at 30 seconds is centred at 158, and 25 points to the right add 5 seconds, giving 35.
TEST_F(RangeStripDrag, TheEndHandleAndAssistiveStepsAskForItsValue) {
    AudioExtractionRangeHandle& handle = strip.endHandle();
    EXPECT_EQ(handle.x(), 8 + 150 - AudioExtractionRangeHandle::width / 2);
    mouse(handle, QEvent::MouseButtonPress, {158, 28}, Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, {183, 28}, Qt::LeftButton);
    mouse(handle, QEvent::MouseButtonRelease, {183, 28}, Qt::NoButton);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(ends.back(), 35, 1e-9);
    // The strip still shows 30, since the request for 35 was not answered. The step of 0.1
    // therefore gives 29.9 and not 34.9.
    handle.accessibilityAdjust(false);
    EXPECT_NEAR(ends.back(), 29.9, 1e-9);
    strip.startHandle().accessibilityAdjust(true);
    EXPECT_NEAR(starts.back(), 20.1, 1e-9);
    EXPECT_EQ(handle.valueText(), QStringLiteral("00:00:30.000"));
    EXPECT_EQ(handle.accessibleName(), QStringLiteral("Конец аудиофрагмента"));
    EXPECT_EQ(handle.toolTip(), QStringLiteral("Тяните, чтобы изменить конец аудио"));
}

TEST_F(RangeStripDrag, ClicksAndDragsOnTheThumbnailsSeekInsideTheStrip) {
    // No thumbnails: the row still seeks, on dimmed parts too.
    mouse(strip, QEvent::MouseButtonPress, {8 + 400, 20}, Qt::LeftButton);
    mouse(strip, QEvent::MouseMove, {8 + 700, 20}, Qt::LeftButton);
    mouse(strip, QEvent::MouseMove, {-30, 20}, Qt::LeftButton);
    mouse(strip, QEvent::MouseButtonRelease, {-30, 20}, Qt::NoButton);
    // The press at 400 of 500 points is second 80. Positions beyond the edges are held at 100 and
    // 0, and the release adds no fourth seek.
    EXPECT_EQ(seeks, (std::vector<double>{80, 100, 0}));
    EXPECT_TRUE(starts.empty());

    strip.setEnabled(false);
    mouse(strip, QEvent::MouseButtonPress, {8 + 100, 20}, Qt::LeftButton);
    EXPECT_EQ(seeks.size(), 3u);
}

TEST_F(RangeStripDrag, DrawsThumbnailsDimmingOutlineAndPlayhead) {
    QList<QImage> pictures;
    for (int i = 0; i < 10; ++i) {
        QImage picture(170, 96, QImage::Format_RGB32);
        // The hues differ but all pictures share the brightness 220, so the brightness compared
        // below can differ through dimming alone.
        picture.fill(QColor::fromHsv(i * 36, 200, 220));
        pictures.push_back(picture);
    }
    strip.setThumbnails(pictures);
    strip.setValues({100, 20, 70, 45});
    test::saveToGallery(strip, QStringLiteral("audio-extraction-range-strip"));
    // The points below are used as pixel coordinates, which holds at a device pixel ratio of 1.
    // With 5 points to a second, 200 is second 40 inside the fragment, 40 is second 8 before it,
    // and 225 is the playhead at 45.
    const QImage shown = strip.grab().toImage();
    // Inside the fragment the pictures are bright, outside they are dimmed.
    const QColor inside = shown.pixelColor(8 + 200, 28);
    const QColor outside = shown.pixelColor(8 + 40, 28);
    EXPECT_GT(inside.value(), outside.value() * 2);
    EXPECT_EQ(shown.pixelColor(8 + 225, 28), QColor(Qt::white));
}

} // namespace
} // namespace morvane
