/*
 * Drives the waveform strip with synthetic mouse and key events and checks what its change and
 * seek callbacks report, then tests the editor that wraps it. The fixture presents a made-up
 * waveform over a fixed window, so at full view an expected time follows from a pixel: 5 + (x −
 * 16) / 160. Some cases draw the strip into an image and look at pixels or at the number of
 * sampled columns. The editor cases cover zooming and end with a generated sound file that the
 * model decodes and the editor draws.
 */
#include "transcript/views/TranscriptWaveformEditor.h"
#include "transcript/views/TranscriptWaveformInputView.h"

#include "controls/EditorTheme.h"
#include "controls/PointerEvents.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"
#include "support/MediaFixtures.h"
#include "tools/SourceIdentity.h"
#include "tools/ToolLocator.h"
#include "transcript/TranscriptTrackFixture.h"
#include "transcript/editing/TranscriptWaveformModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Handle = TranscriptWaveformGeometry::Handle;

// A 2.5 s window at one bin per millisecond: a loud first half and a quiet second half.
VideoAudioWaveform windowWaveform() {
    // One bin is a millisecond and the strip's window starts at 5 s, so the sound drops from loud
    // to quiet at 6.25 s.
    std::vector<VideoAudioWaveform::Bin> bins(2500, {0.1f, 0.07f});
    std::fill(bins.begin(), bins.begin() + 1250, VideoAudioWaveform::Bin{0.8f, 0.5f});
    // The totals agree with each other: 2.5 s at 48000 frames a second is 120000 frames, 48 to a
    // bin.
    return {QStringLiteral("key"), 2.5, 48000, 120000, std::move(bins)};
}

TranscriptWaveformFocus focus() {
    TranscriptWaveformFocus value;
    value.selected = {6.0, 6.5};
    value.selectedWords = {{6.0, 6.2}, {6.25, 6.5}};
    value.overlappingWords = {{6.4, 6.9}};
    value.window = {5.0, 7.5};
    return value;
}

// A strip of 432 × 146 points: its plot runs from x 16 to 416 and y 24 to 124, 160 points a
// second over the whole window 5…7.5 s.
class TranscriptWaveformStrip : public ::testing::Test {
protected:
    TranscriptWaveformStrip() {
        view.resize(432, 146);
        // The callbacks only record, so a test tells a moved boundary from a moved playhead by
        // which list grew. Nothing hands a reported range back to the view.
        view.change = [this](const BaseTimelineRange& range) { changes.push_back(range); };
        view.seek = [this](double time) { seeks.push_back(time); };
        show({6.0, 6.5});
    }

    // Waveform, focus and playhead are the same on each call; only the range and the visible part
    // vary. Presenting again keeps the focused boundary, which the arrow test relies on.
    void show(BaseTimelineRange range, BaseTimelineRange viewport = {5.0, 7.5}) {
        view.present(windowWaveform(), focus(), range, viewport, 5.5);
    }

    // The event goes straight to the view, so it arrives although the fixture's view is not on
    // screen and has no keyboard focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&view, &event);
    }

    TranscriptWaveformInputView view;
    std::vector<BaseTimelineRange> changes;
    std::vector<double> seeks;
};

TEST_F(TranscriptWaveformStrip, APressGrabsTheNearerBoundaryWithinTwelvePointsElseSeeks) {
    struct Case {
        const char* what;
        BaseTimelineRange range;
        QPointF point;
        std::optional<Handle> grabbed; // none: a seek to `seekTime`
        double seekTime = 0;
    };
    // The range 6.0 to 6.5 s has its boundaries at x 176 and 256. In the tie, 6.125 s lies at x
    // 196, so x 186 is 10 points from each and the start wins. A miss seeks to the time under the
    // pointer: x 163 gives 5 + 147 / 160 = 5.91875 s.
    const Case cases[] = {
        {"10 points right of the end boundary", {6.0, 6.5}, {266, 74}, Handle::end},
        {"halfway between boundaries 20 points apart", {6.0, 6.125}, {186, 74}, Handle::start},
        {"13 points from both", {6.0, 6.5}, {163, 74}, std::nullopt, 5.91875},
        {"12 points above the plot on a boundary", {6.0, 6.5}, {176, 12}, Handle::start},
        {"13 points above the plot", {6.0, 6.5}, {176, 11}, std::nullopt, 6.0},
        {"6 points below the plot", {6.0, 6.5}, {256, 130}, Handle::end},
        {"7 points below the plot", {6.0, 6.5}, {256, 131}, std::nullopt, 6.5},
    };
    for (const Case& c : cases) {
        // Presenting the range anew keeps a boundary moved by one case out of the next.
        show(c.range);
        seeks.clear();
        test::press(view, c.point);
        EXPECT_EQ(view.dragHandle(), c.grabbed) << c.what;
        if (c.grabbed) {
            EXPECT_EQ(view.focusedHandle(), *c.grabbed) << c.what;
            EXPECT_TRUE(seeks.empty()) << c.what;
        } else {
            ASSERT_EQ(seeks.size(), 1u) << c.what;
            EXPECT_NEAR(seeks[0], c.seekTime, 1e-9) << c.what;
        }
        // Ends the drag, so that the next case begins with no boundary held.
        test::release(view, c.point);
    }
}

TEST_F(TranscriptWaveformStrip, DraggingABoundaryReportsClampedRangesAndTheWaveScrubs) {
    test::drag(view, {256, 74}, {96, 74}); // the end boundary dragged to 5.5 s
    ASSERT_FALSE(changes.empty());
    EXPECT_NEAR(changes.back().start, 6.0, 1e-9);
    EXPECT_NEAR(changes.back().end, 6.001, 1e-9) << "stops 1 ms into the suggestion";
    EXPECT_FALSE(view.dragHandle());

    changes.clear();
    // x 336 is 80 points from the end boundary, out of reach, so the press seeks to 7.0 s and the
    // move to 7.25 s. The seeks were not cleared before, so a count of two also proves that the
    // boundary drag sought nothing.
    test::drag(view, {336, 74}, {376, 74});
    EXPECT_TRUE(changes.empty());
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_NEAR(seeks[1], 7.25, 1e-9);

    // Without a focus nothing can move: a press on a boundary grabs it, but the drag seeks.
    view.present(std::nullopt, std::nullopt, {6.0, 6.5}, {5.0, 7.5}, 0);
    seeks.clear();
    test::drag(view, {176, 74}, {216, 74});
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(seeks.size(), 2u);
}

TEST_F(TranscriptWaveformStrip, ArrowsMoveTheFocusedBoundaryByAMillisecondOrTen) {
    // A click on the end boundary gives it the arrow keys. Clearing the changes afterwards makes
    // the indexes below count key presses only.
    test::press(view, {256, 74});
    test::release(view, {256, 74});
    ASSERT_EQ(view.focusedHandle(), Handle::end);
    changes.clear();
    key(Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NEAR(changes[0].end, 6.51, 1e-9);
    // This step starts from 6.51 s although nothing was presented in between: the view keeps the
    // range it has just reported.
    key(Qt::Key_Left);
    EXPECT_NEAR(changes[1].end, 6.509, 1e-9);

    // The end is now 1.5 ms after selected.start. A step of 1 ms would give 6.0005 s and stops at
    // 6.001 s; the step of 10 ms finds the end already at its limit, yet still reports the range.
    show({5.5, 6.0015});
    key(Qt::Key_Left);
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(changes[2].end, 6.001, 1e-9) << "never before selected.start + 1 ms";
    EXPECT_NEAR(changes[3].end, 6.001, 1e-9);
    EXPECT_NEAR(view.range().start, 5.5, 1e-9);
}

TEST_F(TranscriptWaveformStrip, TabGoesToTheEndBoundaryThenOnAndKeepsIt) {
    // Tab needs a neighbour to go on to, so this test builds its own window with a strip and a
    // line edit instead of using the fixture's view.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* strip = new TranscriptWaveformInputView(&window);
    auto* next = new QLineEdit(&window);
    layout->addWidget(strip);
    layout->addWidget(next);
    window.show();
    // A widget has the focus only while its window is active, so showing and activating must come
    // before the checks of hasFocus.
    QApplication::setActiveWindow(&window);
    strip->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(strip->hasFocus());
    ASSERT_EQ(strip->focusedHandle(), Handle::start);

    // The strip uses up the first Tab to go from the start to the end boundary; the second one
    // leaves it.
    QTest::keyClick(strip, Qt::Key_Tab);
    EXPECT_TRUE(strip->hasFocus());
    EXPECT_EQ(strip->focusedHandle(), Handle::end);
    QTest::keyClick(strip, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(strip->focusedHandle(), Handle::end);
}

TEST_F(TranscriptWaveformStrip, DisablingEndsADragAndIgnoresInputUntilEnabled) {
    test::press(view, {256, 74});
    ASSERT_EQ(view.dragHandle(), Handle::end);
    view.setEnabled(false);
    EXPECT_FALSE(view.dragHandle());
    test::move(view, {336, 74});
    key(Qt::Key_Right);
    test::press(view, {176, 74});
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(seeks.empty());
    EXPECT_FALSE(view.dragHandle());

    view.setEnabled(true);
    // A single change shows that the arrow works again without a new press, and that the input
    // sent while disabled was dropped, not saved up.
    key(Qt::Key_Right);
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(TranscriptWaveformStrip, ColumnsFollowThePlotInDevicePixels) {
    struct Case {
        int width;
        qreal ratio;
        int columns;
    };
    // The margins take 32 points of the width, so 432 points at ratio 2 give 800 columns. The
    // count is held between 1 and 4096: 3000 points at ratio 2 would need 6000, and a strip of 20
    // points has no room left for a plot.
    const Case cases[] = {
        {432, 1, 400}, {432, 2, 800}, {3032, 1, 3000}, {3032, 2, 4096}, {20, 1, 1}};
    for (const Case& c : cases) {
        view.resize(c.width, 146);
        // The image is sized in device pixels; the ratio set on it then makes the strip paint in
        // points again.
        QImage image(QSize(c.width, 146) * c.ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(c.ratio);
        view.render(&image);
        EXPECT_EQ(view.sampledColumns(), c.columns) << c.width << " at " << c.ratio;
    }
}

// The colour drawn at a point of the strip.
QRgb pixel(QWidget& widget, QPointF at) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
    return image.pixel(at.toPoint());
}

TEST_F(TranscriptWaveformStrip, AViewportHidingTheStartHidesItsHandleAndStartsTheShadeAtItsEdge) {
    // 6.2…7.5 s: the end boundary (6.5 s) sits at x 108.3; the start boundary is out of view.
    show({6.0, 6.5}, {6.2, 7.5});
    const QColor accent = EditorTheme::accent();
    const QRgb background = EditorTheme::background().rgb();
    EXPECT_EQ(pixel(view, {108.3, 40}), accent.rgb()) << "the end boundary's grip";
    EXPECT_NE(pixel(view, {16, 40}), accent.rgb()) << "no start grip at the plot's edge";
    EXPECT_NE(pixel(view, {17, 122}), background) << "the shade reaches the edge";
    EXPECT_EQ(pixel(view, {200, 122}), background) << "no shade past the end";
}

TEST(TranscriptWaveformEditor, ZoomButtonsWorkAroundTheRangeAndANewFocusShowsAll) {
    // The editor works on this model by reference, so the model is declared first and outlives it.
    TranscriptWaveformModel model;
    TranscriptWaveformEditor editor(model);
    editor.resize(480, 190);
    editor.setValues(focus(), {6.0, 6.5}, 6.2);
    const auto button = [&](const char* name) {
        for (QToolButton* candidate : editor.findChildren<QToolButton*>())
            if (candidate->accessibleName() == QString::fromUtf8(name))
                return candidate;
        return static_cast<QToolButton*>(nullptr);
    };
    QToolButton* out = button("Уменьшить масштаб аудиоволны");
    QToolButton* whole = button("Показать весь контекст аудиоволны");
    QToolButton* in = button("Увеличить масштаб аудиоволны");
    ASSERT_TRUE(out && whole && in);
    EXPECT_FALSE(out->isEnabled()) << "the whole window shows";

    // One step halves the 2.5 s window to 1.25 s around 6.25 s, the middle of the range, not
    // around the playhead at 6.2 s.
    in->click();
    ASSERT_TRUE(editor.viewport());
    EXPECT_NEAR(editor.viewport()->start, 5.625, 1e-9);
    EXPECT_NEAR(editor.viewport()->end, 6.875, 1e-9);
    EXPECT_TRUE(out->isEnabled());
    whole->click();
    EXPECT_FALSE(editor.viewport());

    in->click();
    editor.setValues(focus(), {6.0, 6.4}, 6.3);
    EXPECT_TRUE(editor.viewport()) << "the same focus keeps the zoom";
    TranscriptWaveformFocus other = focus();
    other.window = {5.0, 8.0};
    editor.setValues(other, {6.0, 6.4}, 6.3);
    EXPECT_FALSE(editor.viewport());
}

// Ten seconds of word-like sound: a buzzing 220 Hz burst from 0.2 to 0.7 s of every second,
// silence between.
QString burstSource() {
    // The sound is stored as uncompressed PCM, so no lossy audio coding can smear a burst into the
    // silence beside it.
    return test::MediaFixtures::make(
        QStringLiteral("transcript-wave-bursts.mkv"),
        {"-f", "lavfi", "-i", "color=c=gray:s=64x64:r=5:d=10", "-f", "lavfi", "-i",
         "aevalsrc='0.6*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*31*t))*between(mod(t,1),0.2,0.7)':"
         "s=48000:d=10",
         "-c:v", "libx264", "-c:a", "pcm_s16le", "-shortest"});
}

// The strip over a real window of the sound, loaded by the model through ffmpeg, as the user
// sees it; the picture goes to <build>/gallery/.
TEST(TranscriptWaveformEditor, ShowsTheRealSoundOfTheFocusWindow) {
    using test::timedCue;
    const SubtitleCue cue = timedCue({{QStringLiteral("раз"), 3.2, 3.7},
                                      {QStringLiteral("два"), 4.2, 4.7},
                                      {QStringLiteral("три"), 5.2, 5.7},
                                      {QStringLiteral("четыре"), 5.6, 6.7},
                                      {QStringLiteral("пять"), 7.2, 7.7}});
    const TranscriptMontageDocument document(test::timedTrack({cue}, 0, 10, 10), 0, 10,
                                             QUuid::createUuid());
    // The selection is "два" and "три", 4.2 to 5.7 s. "четыре" starts at 5.6 s, before "три" ends,
    // which makes it the one overlapping word.
    const TranscriptWaveformFocus focus(document, {test::wordID(cue, 1), test::wordID(cue, 2)});
    ASSERT_EQ(focus.window, (BaseTimelineRange{3.2, 7.7}));
    ASSERT_EQ(focus.overlappingWords.size(), 1u);

    const QString source = burstSource();
    TranscriptWaveformModel model;
    TranscriptWaveformEditor editor(model);
    editor.setStyleSheet(QStringLiteral("background: #0e1116;"));
    editor.resize(720, 190);
    editor.setValues(focus, {4.15, 5.75}, 4.9);
    editor.show();
    model.prepare({source, TrackingReprojection::sourceIdentity(source), BaseTimeline::identity(10),
                   1, focus.window},
                  ToolLocator::locateMediaTools());
    ASSERT_TRUE(test::waitUntil([&] { return !model.isLoading.get(); }));
    ASSERT_TRUE(model.waveform->has_value()) << model.error->value_or(QString()).toStdString();
    // The window of 4.5 s at one bin per millisecond.
    EXPECT_EQ(model.waveform.get()->bins.size(), 4500u);
    test::runEventsFor(100); // the editor hears of the model's change at the end of the turn

    const QImage strip = editor.input().grab().toImage();
    test::saveToGallery(editor, QStringLiteral("transcript-waveform-strip"));

    // Bars reach far from the centre line inside the bursts and not in the silences.
    const QRectF plot = editor.input().plotRect();
    // Looks for a bright pixel in the column of the given time, only above the centre line and at
    // least 10 pixels away from it, so the thin line of a silence does not count. The background
    // #0e1116 has a grey level of 16, far below the threshold of 60.
    const auto reaches = [&](double time) {
        const int x = int(plot.left() + (time - 3.2) / 4.5 * plot.width());
        for (int y = int(plot.top()) + 8; y < int(plot.center().y()) - 10; ++y)
            if (qGray(strip.pixel(x, y)) > 60)
                return true;
        return false;
    };
    // The loud times are the middles of bursts, the silent ones the middles of gaps, so a small
    // shift in drawing does not change the answer.
    for (const double loud : {3.45, 4.45, 6.45, 7.45})
        EXPECT_TRUE(reaches(loud)) << loud;
    for (const double silent : {3.95, 4.95, 6.95})
        EXPECT_FALSE(reaches(silent)) << silent;
}

} // namespace
} // namespace morvane
