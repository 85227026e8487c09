/*
 * Drives the ducking card by pointer, keyboard and assistive actions, and checks the values it
 * reports and the open and close brackets around each adjustment. The main fixture plays the host:
 * it logs a reported ducking, stores it in its inputs and hands these back to the card, so later
 * steps build on earlier ones unless a test resets the clip. A derived fixture compares pixels of
 * the plots. Another puts the card into the real inspector and editor, where a whole drag must be
 * one undo step and one preparation.
 */
#include "audio/views/VideoAudioDuckingView.h"

#include "audio/LiveMixerFixtures.h"
#include "audio/VideoAudioDuckingGeometry.h"
#include "audio/editing/VideoAudioDuckingPlotEditing.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/views/VideoAudioAttenuationSlider.h"
#include "audio/views/VideoAudioDuckingGainPlot.h"
#include "audio/views/VideoAudioDuckingLevelPlot.h"
#include "audio/views/VideoAudioDuckingNumber.h"
#include "audio/views/VideoAudioDuckingSection.h"
#include "audio/views/VideoAudioInspector.h"
#include "audio/views/VideoAudioResponseControl.h"
#include "audio/views/VideoAudioResponseGraph.h"
#include "audio/views/VideoAudioThresholdHandle.h"
#include "controls/EditorTheme.h"
#include "controls/PointerEvents.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"
#include "support/MediaFixtures.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace morvane {
namespace {

// Equal numbers give equal ids, so the plot of plotOf() belongs to clipOf(1), while clipOf(2) is
// another clip to the card.
QUuid clipID(int n) {
    return QUuid(0x22220000u + unsigned(n), 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 2);
}

// Apart from being enabled, the ducking keeps its defaults, which the tests count on: threshold
// −35 dB, attenuation −12 dB, attack 0.08 s and release 0.35 s.
VideoAudioClip clipOf(int n) {
    VideoAudioClip clip;
    clip.id = clipID(n);
    clip.name = QStringLiteral("Музыка %1").arg(n);
    clip.sourcePath = QStringLiteral("/nowhere/music-%1.wav").arg(n);
    clip.sourceDuration = 10;
    clip.start = 1;
    clip.end = 3;
    clip.ducking.enabled = true;
    return clip;
}

// Four half-second columns over the clip's [1, 3): a quiet one, one without a level, one
// exactly at the default threshold (−35 dB) and a loud one.
VideoAudioDuckingPlot plotOf(bool hasReference = true) {
    VideoAudioDuckingPlot plot;
    plot.clipID = clipID(1);
    plot.start = 1;
    plot.end = 3;
    plot.hasReference = hasReference;
    const std::vector<std::optional<double>> levels = {-50.0, std::nullopt, -35.0, -20.0};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        VideoAudioDuckingPlot::Column column;
        // The starts are 1, 1.5, 2 and 2.5 s, so the columns are centred at 0.125, 0.375, 0.625
        // and 0.875 of the plot's width. The pixel tests sample by these fractions.
        column.start = 1 + 0.5 * double(i);
        column.end = column.start + 0.5;
        column.referenceDB = hasReference ? levels[i] : std::nullopt;
        // The comparison includes equality, so the −35 dB column counts as ducked. The gains are
        // 1, 1, 0.25 and 0.25; a column without a level is not ducked.
        const bool ducked = levels[i] && *levels[i] >= -35;
        column.gain = ducked ? 0.25f : 1.0f;
        column.gainMin = ducked ? 0.25f : 1.0f;
        column.gainMax = 1;
        plot.columns.push_back(column);
    }
    return plot;
}

// The card with a host that records every value and bracket and, as the inspector does, shows
// each value it receives. The card is an active window, so that its fields take the focus.
class VideoAudioDuckingViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        inputs.clip = clipOf(1);
        inputs.plot = plotOf();
        inputs.time = 2.25;
        inputs.hasReference = true;
        // The callback reaches the card through the member, which is set only after make_unique
        // returns, so it relies on the constructor reporting no change.
        card = std::make_unique<VideoAudioDuckingView>(
            [this](const VideoAudioDucking& ducking) {
                // The new inputs go back to the card while it is still reporting the change, so
                // the card has to cope with setInputs in the middle of its own gesture.
                changes.push_back(ducking);
                inputs.clip.ducking = ducking;
                card->setInputs(inputs);
            },
            [this](bool open) { brackets.push_back(open); });
        QPalette dark = card->palette();
        dark.setColor(QPalette::Window, EditorTheme::background());
        dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
        card->setPalette(dark);
        card->setAutoFillBackground(true);
        card->setInputs(inputs);
        card->resize(320, 440);
        card->show();
        QApplication::setActiveWindow(card.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(card.get()));
        // Activation gives the first field the focus; the tests choose their own.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
    }

    // What the host holds now: the last value the card reported, or what a test has put into the
    // inputs since.
    const VideoAudioDucking& ducking() const { return inputs.clip.ducking; }
    // Replaces the host's whole state and not only the card's, so that the next reported change
    // lands in the new clip.
    void show(const VideoAudioDuckingView::Inputs& next) {
        inputs = next;
        card->setInputs(inputs);
    }
    void clearLog() {
        changes.clear();
        brackets.clear();
    }
    // Gives one entry per reported change, even if that change left this field as it was. Repeated
    // values in an expectation therefore count reports.
    std::vector<double> values(double VideoAudioDucking::*field) const {
        std::vector<double> result;
        for (const VideoAudioDucking& change : changes)
            result.push_back(change.*field);
        return result;
    }
    // The name must be the object name of a label inside the card, since the result is used
    // without a check.
    QString label(const QString& name) const { return card->findChild<QLabel*>(name)->text(); }
    // Asks about visibility relative to the card, so the answer does not depend on the card's own
    // window being shown.
    bool shown(const QString& name) const {
        return card->findChild<QWidget*>(name)->isVisibleTo(card.get());
    }

    // A drag whose pointer travels `by` in window coordinates, as the pointer does, even where
    // the control moves under it.
    static void dragBy(QWidget& widget, QPointF from, QPointF by, bool release = true) {
        // The start is kept in global coordinates because local ones lose their meaning once the
        // widget moves.
        const QPointF globalStart = from + QPointF(widget.mapToGlobal(QPoint()));
        test::press(widget, from);
        // The widget's origin is read again after the press, which may already have moved it. If
        // it stayed put, a drag from (8, 8) by (0, 29) simply ends at the local point (8, 37).
        const QPointF to = globalStart + by - QPointF(widget.mapToGlobal(QPoint()));
        test::move(widget, to);
        // Without the release the gesture stays open for the test to inspect, and the test has to
        // end it itself.
        if (release)
            test::release(widget, to);
    }
    // Goes through QRectF because the centre of a QRect is rounded to whole pixels: for a 10 by 10
    // widget it would be (4, 4) instead of (5, 5).
    static QPointF centre(const QWidget& widget) { return QRectF(widget.rect()).center(); }

    // Invokes the action as assistive technology does, with no pointer event and no change of
    // focus. A failed assertion here leaves only this helper; the calling test goes on.
    static void act(QWidget& widget, const QString& action) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(action);
    }
    static QString accessibleText(QWidget& widget, QAccessible::Text kind) {
        return QAccessible::queryAccessibleInterface(&widget)->text(kind);
    }

    // Selecting everything makes the first key replace the old text. Keys arrive one by one, so
    // each readable prefix can be reported as a value of its own. The field keeps the focus and
    // the entry stays open afterwards.
    void type(VideoAudioDuckingNumber& number, const QString& keys) {
        number.field().setFocus();
        ASSERT_TRUE(number.field().hasFocus());
        number.field().selectAll();
        QTest::keyClicks(&number.field(), keys);
    }

    // The host's copy of what the card shows; the change callback writes to it.
    VideoAudioDuckingView::Inputs inputs;
    std::vector<VideoAudioDucking> changes;
    // True for an adjustment that opens, false for one that closes. Correct use gives strictly
    // alternating values that start with true.
    std::vector<bool> brackets;
    // Declared last and so destroyed first, while the inputs and logs its callbacks write to still
    // exist.
    std::unique_ptr<VideoAudioDuckingView> card;
};

using Brackets = std::vector<bool>;

// ---------------------------------------------------------------------------------------------
// One adjustment at a time

TEST_F(VideoAudioDuckingViewTest, AThresholdDragWhileANumberIsTypedClosesTheTypingFirst) {
    // Two keys but one value: a lone minus sign is not a number, so only the finished −2 is
    // reported.
    type(card->attenuationNumber(), QStringLiteral("-2"));
    EXPECT_EQ(values(&VideoAudioDucking::attenuationDB), std::vector<double>{-2});
    EXPECT_EQ(card->editingControl(), QStringLiteral("attenuation"));

    VideoAudioThresholdHandle& handle = card->thresholdHandle();
    // 29 pixels down at 80 dB per 58 pixels is 40 dB, which takes the threshold from −35 to −75.
    // The button stays down so that the state in mid-drag can be checked.
    dragBy(handle, centre(handle), QPointF(0, 29), false);
    EXPECT_EQ(brackets, (Brackets{true, false, true})) << "never two open adjustments";
    EXPECT_FALSE(card->attenuationNumber().field().hasFocus()) << "the drag took the focus";
    EXPECT_EQ(card->editingControl(), QStringLiteral("thresholdDrag"));
    test::release(handle, centre(handle));
    EXPECT_EQ(brackets, (Brackets{true, false, true, false}));
    EXPECT_DOUBLE_EQ(ducking().thresholdDB, -75);
    EXPECT_DOUBLE_EQ(ducking().attenuationDB, -2);
    EXPECT_EQ(card->attenuationNumber().field().text(), QStringLiteral("-2"));
}

TEST_F(VideoAudioDuckingViewTest, ALateCloseOfAReplacedAdjustmentChangesNothing) {
    // The field is in milliseconds and the ducking in seconds, so 50 is stored as 0.05.
    type(card->attackControl().number(), QStringLiteral("50"));
    ASSERT_EQ(card->editingControl(), QStringLiteral("attackNumber"));
    // An assistive step keeps the focus where it is: the field's entry stays open.
    act(card->thresholdHandle(), QAccessibleActionInterface::increaseAction());
    // The first pair is the typing, closed by the step; the second is the step itself, which opens
    // and closes at once.
    EXPECT_EQ(brackets, (Brackets{true, false, true, false}));
    EXPECT_FALSE(card->editingControl());
    // Return makes the field end an entry that was already ended for it. A second close here would
    // leave the host with unbalanced brackets.
    QTest::keyClick(&card->attackControl().number().field(), Qt::Key_Return);
    EXPECT_EQ(brackets, (Brackets{true, false, true, false})) << "the field's late close";
    EXPECT_DOUBLE_EQ(ducking().attack, 0.05);
    EXPECT_DOUBLE_EQ(ducking().thresholdDB, -34);
}

// Each case interrupts a gesture or a typing run in the middle by giving the card another clip
// or by disabling it.
TEST_F(VideoAudioDuckingViewTest, AnotherClipOrDisablingEndsTheOpenAdjustmentOnce) {
    // start must open one adjustment, report at least one value and leave it open. continueIt
    // sends further input of the same kind after the interruption.
    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<void()> continueIt;
    };
    VideoAudioAttenuationSlider& slider = card->attenuationSlider();
    VideoAudioResponseGraph& graph = card->releaseControl().graph();
    // On the slider and the graph the press alone has to report a value. The threshold handle's
    // start includes a move of 5 pixels.
    const std::vector<Case> cases = {
        {"attenuation drag", [&] { test::press(slider, QPointF(10, 20)); },
         [&] { test::move(slider, QPointF(10, 60)); }},
        {"release drag", [&] { test::press(graph, centre(graph)); },
         [&] { test::move(graph, centre(graph) + QPointF(30, 0)); }},
        {"threshold typing", [&] { type(card->thresholdNumber(), QStringLiteral("-4")); },
         [&] { QTest::keyClicks(&card->thresholdNumber().field(), QStringLiteral("5")); }},
        {"threshold drag",
         [&] {
             dragBy(card->thresholdHandle(), centre(card->thresholdHandle()), {0, 5}, false);
         },
         [&] { test::move(card->thresholdHandle(), QPointF(17, 30)); }},
    };
    for (const bool disabling : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (disabling ? ", disabled" : ", another clip"));
            // Each round starts from clip 1 with default values, whatever the previous round
            // changed or switched to.
            VideoAudioDuckingView::Inputs fresh;
            fresh.clip = clipOf(1);
            fresh.plot = plotOf();
            fresh.hasReference = true;
            show(fresh);
            card->setEnabled(true);
            // Cleared last, so that nothing reported while the state was being restored counts
            // towards this case.
            clearLog();
            c.start();
            ASSERT_EQ(brackets, Brackets{true});
            ASSERT_FALSE(changes.empty());
            if (disabling) {
                card->setEnabled(false);
            } else {
                // Only the clip changes. The plot still carries the id of clip 1, so it is the
                // clip's id that has to end the adjustment.
                fresh.clip = clipOf(2);
                show(fresh);
            }
            EXPECT_EQ(brackets, (Brackets{true, false}));
            EXPECT_FALSE(card->editingControl());
            EXPECT_FALSE(QApplication::focusWidget() &&
                         card->isAncestorOf(QApplication::focusWidget()))
                << "the focus left the card";
            // Counted after the interruption, so that only what the continued input adds would
            // show up as a difference.
            const std::size_t made = changes.size();
            c.continueIt();
            EXPECT_EQ(brackets, (Brackets{true, false})) << "nothing reopens";
            EXPECT_EQ(changes.size(), made);
            card->setEnabled(true);
            // All three controls are released whichever one was pressed, so no press is carried
            // into the next case. A late release must not close the bracket a second time.
            test::release(slider, QPointF(10, 60));
            test::release(graph, centre(graph));
            test::release(card->thresholdHandle(), QPointF(17, 14));
            EXPECT_EQ(brackets, (Brackets{true, false}));
        }
    }
}

TEST_F(VideoAudioDuckingViewTest, HidingTheCardEndsADrag) {
    test::press(card->attenuationSlider(), QPointF(10, 38));
    card->hide();
    // No release event was sent, so the closing bracket can come only from the hiding.
    EXPECT_EQ(brackets, (Brackets{true, false}));
}

// ---------------------------------------------------------------------------------------------
// Threshold

TEST_F(VideoAudioDuckingViewTest, AThresholdDragIsRelativeUnroundedAndStopsAtTheEnds) {
    // The distance is in pixels with down positive, and moving down lowers the threshold.
    struct Case {
        double by;
        double threshold;
    };
    // The plot's 58 pixels span 80 dB; the drag starts from the stored −35 dB.
    for (const Case c : {Case{29, -75}, Case{1, -35 - 80.0 / 58}, Case{500, -80}, Case{-500, 0}}) {
        SCOPED_TRACE(c.by);
        // The result of the previous case was fed back into the inputs, so the starting value has
        // to be set again.
        inputs.clip.ducking.thresholdDB = -35;
        card->setInputs(inputs);
        clearLog();
        VideoAudioThresholdHandle& handle = card->thresholdHandle();
        dragBy(handle, centre(handle), QPointF(0, c.by));
        // 29 pixels give −35 − 40 = −75, and one pixel gives about −36.38, which must not be
        // rounded. 500 pixels would lead to about −725 and stop at −80; the same way up stops at
        // 0.
        EXPECT_DOUBLE_EQ(ducking().thresholdDB, c.threshold);
        EXPECT_EQ(brackets, (Brackets{true, false}));
        // The handle follows the line.
        const QPointF line = card->levelPlot().geometry().topLeft() +
                             QPointF(0, VideoAudioDuckingLevelPlot::y(c.threshold));
        // Widget geometry is in whole pixels while the line's height is fractional, hence the
        // tolerance.
        EXPECT_NEAR(handle.geometry().center().y(), line.y(), 1.5);
    }
}

TEST_F(VideoAudioDuckingViewTest, AssistiveThresholdStepsStopAtZeroAndEachIsOneAdjustment) {
    inputs.clip.ducking.thresholdDB = -5;
    card->setInputs(inputs);
    VideoAudioThresholdHandle& handle = card->thresholdHandle();
    EXPECT_EQ(accessibleText(handle, QAccessible::Name), QStringLiteral("Порог основного звука"));
    EXPECT_EQ(accessibleText(handle, QAccessible::Value), QStringLiteral("-5 dBFS"));
    EXPECT_EQ(accessibleText(handle, QAccessible::Description),
              QStringLiteral("Выше — реагирует на более громкий звук. Ниже — на более тихий."));
    for (int i = 0; i < 10; ++i)
        act(handle, QAccessibleActionInterface::increaseAction());
    // Five steps of 1 dB lead from −5 to 0. The other five are still reported, each with the
    // unchanged value 0.
    EXPECT_EQ(values(&VideoAudioDucking::thresholdDB),
              (std::vector<double>{-4, -3, -2, -1, 0, 0, 0, 0, 0, 0}));
    Brackets tenSteps;
    for (int i = 0; i < 10; ++i)
        tenSteps.insert(tenSteps.end(), {true, false});
    EXPECT_EQ(brackets, tenSteps);

    // With a source other than the video's main sound, the handle and the number field must both
    // speak of the sidechain source.
    inputs.clip.ducking.source = VideoAudioDuckingSource::primaryMix();
    card->setInputs(inputs);
    EXPECT_EQ(accessibleText(handle, QAccessible::Name),
              QStringLiteral("Порог источника сайдчейна"));
    EXPECT_EQ(card->thresholdNumber().field().accessibleName(),
              QStringLiteral("Порог источника сайдчейна"));
}

// ---------------------------------------------------------------------------------------------
// Attenuation

TEST_F(VideoAudioDuckingViewTest, AClickOnTheSliderSetsTheLevelUnderThePointer) {
    // The 64 pixels of track cover 60 dB: at y = 22 the pointer is 16 / 64 down, which gives −15
    // dB. Positions 0 and 76 lie beyond the track and take the value of its nearer end.
    struct Case {
        double y;
        double db;
    };
    // The track runs from 6 to 70 on the 76-pixel slider.
    for (const Case c :
         {Case{38, -30}, Case{6, 0}, Case{0, 0}, Case{70, -60}, Case{76, -60}, Case{22, -15}}) {
        SCOPED_TRACE(c.y);
        clearLog();
        VideoAudioAttenuationSlider& slider = card->attenuationSlider();
        test::press(slider, QPointF(slider.width() / 2.0, c.y));
        EXPECT_DOUBLE_EQ(ducking().attenuationDB, c.db) << "at once, on the press";
        test::release(slider, QPointF(slider.width() / 2.0, c.y));
        EXPECT_EQ(brackets, (Brackets{true, false}));
    }
    VideoAudioAttenuationSlider& slider = card->attenuationSlider();
    // The last case above left the level at −15 dB.
    EXPECT_EQ(accessibleText(slider, QAccessible::Value), QStringLiteral("-15 дБ"));
    clearLog();
    // One step of 1 dB down would give −60.5, which stops at −60. The second step reports −60
    // again and still gets its own bracket pair.
    inputs.clip.ducking.attenuationDB = -59.5;
    card->setInputs(inputs);
    act(slider, QAccessibleActionInterface::decreaseAction());
    act(slider, QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(values(&VideoAudioDucking::attenuationDB), (std::vector<double>{-60, -60}));
    EXPECT_EQ(brackets, (Brackets{true, false, true, false}));
}

// ---------------------------------------------------------------------------------------------
// Response times

TEST_F(VideoAudioDuckingViewTest, ResponseDragsStopAtTheirScalesEnds) {
    struct Case {
        bool attack;
        double by;
        double time;
    };
    // 5000 pixels are far more than the graph's width, so each drag runs into a limit: 1 ms and 5
    // s for the attack, 10 ms and 10 s for the release.
    for (const Case c : {Case{true, 5000, 5}, Case{true, -5000, 0.001}, Case{false, 5000, 10},
                         Case{false, -5000, 0.01}}) {
        SCOPED_TRACE(std::to_string(c.attack) + " " + std::to_string(c.by));
        clearLog();
        VideoAudioResponseControl& control =
            c.attack ? card->attackControl() : card->releaseControl();
        dragBy(control.graph(), centre(control.graph()), QPointF(c.by, 0));
        // Compared exactly: at its ends the scale must give the limit itself and not a value
        // rounded on the way through the logarithm.
        EXPECT_EQ(c.attack ? ducking().attack : ducking().release, c.time);
        EXPECT_EQ(brackets, (Brackets{true, false}));
    }
}

TEST_F(VideoAudioDuckingViewTest, AResponseDragMovesAlongTheLogScaleFromWhereItBegan) {
    namespace Geometry = VideoAudioDuckingGeometry;
    VideoAudioResponseGraph& graph = card->attackControl().graph();
    // On a logarithmic scale from 0.001 to 5 the default 0.08 lies at ln 80 / ln 5000, about 0.51.
    const double start = Geometry::fraction(0.08, 0.001, 5);
    // Pointer positions are whole pixels.
    const double by = std::round(graph.trackWidth() / 4);
    // The press is at the graph's centre, not where 0.08 lies, and only the distance from there
    // counts. A quarter of the track multiplies the time by 5000 to the power 0.25, about 8.4,
    // which gives roughly 0.67 s.
    dragBy(graph, centre(graph), QPointF(by, 0), false);
    EXPECT_NEAR(ducking().attack, Geometry::time(start + by / graph.trackWidth(), 0.001, 5), 1e-12);
    // The time shown meanwhile does not shift the drag's origin.
    test::move(graph, centre(graph));
    EXPECT_NEAR(ducking().attack, 0.08, 1e-12);
    test::release(graph, centre(graph));
}

TEST_F(VideoAudioDuckingViewTest, AnAssistiveResponseStepMovesAFortiethOfTheScale) {
    VideoAudioResponseGraph& graph = card->releaseControl().graph();
    EXPECT_EQ(accessibleText(graph, QAccessible::Name), QStringLiteral("Возврат"));
    EXPECT_EQ(accessibleText(graph, QAccessible::Value), QStringLiteral("350 мс"));
    act(graph, QAccessibleActionInterface::increaseAction());
    // The release scale runs from 0.01 to 10 s, a ratio of 1000. A fortieth of it is a factor of
    // 1000 to the power 0.025, about 1.19, so 0.35 s becomes about 0.42 s.
    EXPECT_NEAR(ducking().release, 0.35 * std::pow(1000.0, 0.025), 1e-12);
    act(graph, QAccessibleActionInterface::decreaseAction());
    // The step down divides by the same factor, so the time returns to its start but for rounding.
    EXPECT_NEAR(ducking().release, 0.35, 1e-12);
    EXPECT_EQ(brackets, (Brackets{true, false, true, false}));
}

TEST_F(VideoAudioDuckingViewTest, ATrackUnderOnePixelUsesTheTranslationUnscaled) {
    // A control of its own and not the card's, so its graph can be squeezed without the card's
    // layout interfering.
    VideoAudioResponseControl control(true);
    double received = 0;
    control.onChange = [&](double seconds) { received = seconds; };
    control.setValues(0.08, -12);
    control.graph().setFixedWidth(2); // a track of less than 1 pixel
    control.show();
    // Makes sure the squeezed graph really has the narrow track this test is about.
    ASSERT_LT(control.graph().trackWidth(), 1);
    // Scaled by the negative track, one pixel leftwards would mean a longer time.
    dragBy(control.graph(), QPointF(1, 10), QPointF(-1, 0));
    // Taken unscaled, one pixel leftwards is a full length of the scale, so the time falls to its
    // lower end of 1 ms from any start.
    EXPECT_EQ(received, 0.001);
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST_F(VideoAudioDuckingViewTest, TypedNumbersApplyOnTheWayAndClampOnReturn) {
    // applied lists the values reported along the way, in the units of the ducking. shown is the
    // field's text after Return, in the units and rounding of the display.
    struct Case {
        const char* keys;
        std::function<VideoAudioDuckingNumber&()> number;
        double VideoAudioDucking::*field;
        std::vector<double> applied;
        QString shown;
        Brackets brackets;
    };
    const auto attackNumber = [&]() -> VideoAudioDuckingNumber& {
        return card->attackControl().number();
    };
    const auto thresholdNumber = [&]() -> VideoAudioDuckingNumber& {
        return card->thresholdNumber();
    };
    // For 27,5 the prefixes 2, 27 and 27,5 give three values; the bare comma still reads as 27 and
    // reports nothing new. The stored 27.5 ms is kept while the field shows 28. A 7 lies above the
    // threshold's range and becomes 0. Unreadable text opens no bracket, and the old number
    // returns.
    const std::vector<Case> cases = {
        {"27,5",
         attackNumber,
         &VideoAudioDucking::attack,
         {0.002, 0.027, 0.0275},
         "28",
         {true, false}},
        {"35.5",
         attackNumber,
         &VideoAudioDucking::attack,
         {0.003, 0.035, 0.0355},
         "36",
         {true, false}},
        {"-100",
         thresholdNumber,
         &VideoAudioDucking::thresholdDB,
         {-1, -10, -80},
         "-80",
         {true, false}},
        {"7", thresholdNumber, &VideoAudioDucking::thresholdDB, {0}, "0", {true, false}},
        {"-35", thresholdNumber, &VideoAudioDucking::thresholdDB, {-3, -35}, "-35", {true, false}},
        {"abc", thresholdNumber, &VideoAudioDucking::thresholdDB, {}, "-35", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Back to the defaults, since the previous case's value is still in the inputs.
        inputs.clip = clipOf(1);
        card->setInputs(inputs);
        clearLog();
        type(c.number(), QString::fromUtf8(c.keys));
        QTest::keyClick(&c.number().field(), Qt::Key_Return);
        EXPECT_EQ(values(c.field), c.applied);
        EXPECT_EQ(c.number().field().text(), c.shown);
        EXPECT_EQ(brackets, c.brackets);
        // Return also gives up the focus, which the next case takes again by itself.
        EXPECT_FALSE(c.number().field().hasFocus());
    }
}

// Taking the focus and pressing Return must not count as an adjustment, or the host would get an
// empty one.
TEST_F(VideoAudioDuckingViewTest, ReturnWithoutAChangeReportsNothing) {
    VideoAudioDuckingNumber& number = card->attenuationNumber();
    number.field().setFocus();
    QTest::keyClick(&number.field(), Qt::Key_Return);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(brackets.empty());
    EXPECT_EQ(number.field().text(), QStringLiteral("-12"));
}

TEST_F(VideoAudioDuckingViewTest, UnreadableTextChangesNothingAndGivesWayOnFocusLoss) {
    VideoAudioDuckingNumber& number = card->releaseControl().number();
    type(number, QStringLiteral("abc"));
    EXPECT_EQ(number.field().text(), QStringLiteral("abc")) << "left while typing";
    // Losing the focus puts back the stored release of 0.35 s, shown in milliseconds.
    number.field().clearFocus();
    EXPECT_EQ(number.field().text(), QStringLiteral("350"));
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(brackets.empty());
}

TEST_F(VideoAudioDuckingViewTest, AValueFromOutsideShowsAtOnceButNotWhileTyping) {
    VideoAudioDuckingNumber& number = card->thresholdNumber();
    // The field shows whole decibels, so −42.6 appears as −43.
    inputs.clip.ducking.thresholdDB = -42.6;
    card->setInputs(inputs);
    EXPECT_EQ(number.field().text(), QStringLiteral("-43"));
    type(number, QStringLiteral("-2"));
    // By now the host holds the typed −2, and this replaces it from outside while the field still
    // has the focus.
    inputs.clip.ducking.thresholdDB = -50;
    card->setInputs(inputs);
    EXPECT_EQ(number.field().text(), QStringLiteral("-2"));
    number.field().clearFocus();
    // Leaving the field shows the host's value; the text left from typing does not win over it.
    EXPECT_EQ(number.field().text(), QStringLiteral("-50"));
}

// A trailing separator has to be readable, because text such as 27, occurs in the middle of
// typing. Words for infinity and not-a-number, and 1e999, which overflows a double, must not get
// through as values.
TEST(VideoAudioDuckingNumber, ReadsCommaAndPointButNothingElse) {
    EXPECT_EQ(VideoAudioDuckingNumber::parse(QStringLiteral("27,5")), 27.5);
    EXPECT_EQ(VideoAudioDuckingNumber::parse(QStringLiteral("-0.5")), -0.5);
    EXPECT_EQ(VideoAudioDuckingNumber::parse(QStringLiteral("27,")), 27);
    for (const char* text : {"", "-", "abc", "1,2,3", "inf", "nan", "1e999"})
        EXPECT_FALSE(VideoAudioDuckingNumber::parse(QString::fromUtf8(text))) << text;
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(VideoAudioDuckingViewTest, InvalidValuesAreDroppedAndTheDisabledCardChangesNothing) {
    // A ducking that is already out of range stays as it is: nothing valid can be built on it.
    inputs.clip.ducking.release = 20;
    card->setInputs(inputs);
    act(card->thresholdHandle(), QAccessibleActionInterface::increaseAction());
    EXPECT_TRUE(changes.empty());
    // The step still opens and closes its bracket; only the value is held back.
    EXPECT_EQ(brackets, (Brackets{true, false}));

    inputs.clip = clipOf(1);
    card->setInputs(inputs);
    card->setEnabled(false);
    // Cleared after the disabling, so that the checks below see the two actions alone.
    clearLog();
    // The actions are called directly and not through pointer events, so this covers the disabled
    // state on the assistive path.
    act(card->thresholdHandle(), QAccessibleActionInterface::increaseAction());
    act(card->attackControl().graph(), QAccessibleActionInterface::increaseAction());
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(brackets.empty());
}

// The card's texts and pictures for the states of its plot and reading; each picture goes to
// the gallery.
TEST_F(VideoAudioDuckingViewTest, RendersEachStateOfPlotAndReading) {
    // The reading lies inside the third column. It is shown rounded, −35.4 as −35 dBFS and 0.29 as
    // 29 %.
    VideoAudioDuckingReading current;
    current.time = 2.25;
    current.referenceDB = -35.4;
    current.duckGain = 0.29f;
    current.isCurrent = true;
    VideoAudioDuckingReading stale = current;
    stale.isCurrent = false;
    // A gain that is not a number must appear as a dash, while the level beside it is still shown.
    stale.duckGain = std::nanf("");
    struct Case {
        const char* name;
        std::optional<VideoAudioDuckingPlot> plot;
        bool hasReference;
        std::optional<VideoAudioDuckingReading> reading;
        double time;
        QString placeholder; // empty: the level plot shows
        QString level;
        QString gain;
        bool updating;
    };
    // Without a reference nothing is ducked, so the gain is known to be 100 %; while levels are
    // being prepared it is unknown and shown as a dash. A plot that has no reference counts the
    // same as inputs that have none. Time 3 is the clip's end, which no longer belongs to the
    // clip.
    const std::vector<Case> cases = {
        {"levels", plotOf(), true, current, 2.25, {}, "-35 dBFS", "29 %", false},
        {"stale", plotOf(), true, stale, 2.25, {}, "-35 dBFS", "—", true},
        {"outside", plotOf(), true, std::nullopt, 3, {}, "— dBFS", "—", false},
        {"preparing", std::nullopt, true, std::nullopt, 2, "Готовим уровни источника…", "— dBFS",
         "—", false},
        {"unavailable", std::nullopt, false, std::nullopt, 2, "Источник сайдчейна недоступен",
         "— dBFS", "100 %", false},
        {"noreference", plotOf(false), true, std::nullopt, 2, "Источник сайдчейна недоступен",
         "— dBFS", "100 %", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inputs.plot = c.plot;
        inputs.hasReference = c.hasReference;
        inputs.reading = c.reading;
        inputs.time = c.time;
        card->setInputs(inputs);
        test::saveToGallery(*card, QStringLiteral("ducking-card-") + c.name);
        // The plot and its handle appear together, exactly when there is no placeholder.
        EXPECT_EQ(shown(QStringLiteral("videoAudio.levelPlot")), c.placeholder.isEmpty());
        EXPECT_EQ(shown(QStringLiteral("videoAudio.thresholdHandle")), c.placeholder.isEmpty());
        if (!c.placeholder.isEmpty()) {
            EXPECT_EQ(label(QStringLiteral("videoAudio.cardPlaceholder")), c.placeholder);
        }
        EXPECT_EQ(label(QStringLiteral("videoAudio.cardLevel")), c.level);
        EXPECT_EQ(label(QStringLiteral("videoAudio.cardGain")), c.gain);
        EXPECT_EQ(shown(QStringLiteral("videoAudio.cardUpdating")), c.updating);
    }
    // These depend only on the clip, so one check after the loop is enough. An empty source is
    // named as the main sound.
    EXPECT_EQ(label(QStringLiteral("videoAudio.cardSource")), QStringLiteral("Основной звук"));
    EXPECT_EQ(label(QStringLiteral("videoAudio.cardStart")), QStringLiteral("00:00:01"));
    EXPECT_EQ(label(QStringLiteral("videoAudio.cardEnd")), QStringLiteral("00:00:03"));
}

// Pixels of the level and gain plots: one bar per column with a level, white below the
// threshold and accent at or above it, the playhead only inside [start, end), and the accent
// full-level line of music that nothing ducks.
class VideoAudioDuckingPictureTest : public VideoAudioDuckingViewTest {
protected:
    // Mixes each channel as under · (1 − alpha) + over · alpha. The expected colours start from a
    // sampled empty pixel, so the tests need not know the plot's background colour.
    static QColor blend(QColor under, QColor over, double alpha) {
        return QColor::fromRgbF(float(under.redF() * (1 - alpha) + over.redF() * alpha),
                                float(under.greenF() * (1 - alpha) + over.greenF() * alpha),
                                float(under.blueF() * (1 - alpha) + over.blueF() * alpha));
    }
    // Three steps of 255 per channel allow for rounding in the painting and in the blend.
    static bool near(QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    }
    // The card's pixel at a horizontal fraction and a height of one of its plots.
    QColor at(const QWidget& plot, double fraction, double y, int shift = 0) {
        // Grabs the whole card, so that whatever lies behind or over the plot is part of the
        // pixel. Each call takes a new picture and therefore shows the current inputs.
        const QImage picture = card->grab().toImage();
        // The point is in the card's logical pixels and is used directly as an image position,
        // which matches at a device pixel ratio of 1.
        const QPoint point =
            plot.mapTo(card.get(), QPoint(int(plot.width() * fraction) + shift, int(y)));
        return picture.pixel(point);
    }
};

TEST_F(VideoAudioDuckingPictureTest, LevelBarsAndThePlayheadAreWhereTheyBelong) {
    const VideoAudioDuckingLevelPlot& plot = card->levelPlot();
    // 1.25 s is inside the clip and 3 s is its excluded end. The bars must look the same at both
    // times.
    for (const double time : {1.25, 3.0}) {
        SCOPED_TRACE(time);
        inputs.time = time;
        card->setInputs(inputs);
        // The second column has no level: the plot's own background near the bottom.
        const QColor empty = at(plot, 0.375, 55);
        // 0.625 is the middle of the column at exactly −35 dB. Height 55 is close to the bottom of
        // the 58-pixel plot, where a bar of any of these levels is filled.
        EXPECT_TRUE(near(at(plot, 0.625, 55), blend(empty, EditorTheme::accent(), 0.5)))
            << "at the threshold";
        EXPECT_TRUE(near(at(plot, 0.875, 55), blend(empty, EditorTheme::accent(), 0.5)));
        // A level of −20 dB puts the bar's top at 20 · 58 / 80 = 14.5 pixels, so height 5 is clear
        // of it.
        EXPECT_TRUE(near(at(plot, 0.875, 5), empty)) << "above the loud bar's top";
        // Sampled at 0.2 and not at the column's middle, 0.125, because the playhead stands there
        // at 1.25 s.
        EXPECT_TRUE(near(at(plot, 0.2, 55), blend(empty, Qt::white, 0.2))) << "below the threshold";
        // The top of the −50 dB bar is at 50 · 58 / 80 = 36.25 pixels, just below this height.
        EXPECT_TRUE(near(at(plot, 0.2, 33), empty)) << "above the quiet bar's top";
        // The playhead at 1.25 s lies at an eighth of the width.
        int brightest = 0;
        // The brightest of five neighbouring pixels is taken, so the exact pixel the line falls on
        // does not matter. Height 20 is above the quiet bar, so only the playhead can brighten it.
        for (int shift = -2; shift <= 2; ++shift)
            brightest = std::max(brightest, at(plot, 0.125, 20, shift).red());
        if (time < 3)
            EXPECT_NEAR(brightest, blend(empty, Qt::white, 0.8).red(), 3);
        else
            EXPECT_NEAR(brightest, empty.red(), 3) << "no playhead at the clip's end";
    }
}

TEST_F(VideoAudioDuckingPictureTest, WithoutReferenceTheGainPlotShowsTheMusicAtFullLevel) {
    // Removes the plot in both cases, so the only difference between the pictures is whether a
    // reference is expected. The pixel is in the plot's top row, one to the right of its left
    // edge.
    const auto topLine = [&](bool hasReference) {
        inputs.plot.reset();
        inputs.hasReference = hasReference;
        card->setInputs(inputs);
        return at(card->gainPlot(), 0, 0, 1);
    };
    const QColor plain = topLine(true);
    const QColor accented = topLine(false);
    // Grey and white have equal green and red, so this difference tells the accent colour from a
    // line that is merely brighter.
    EXPECT_GT(accented.green() - accented.red(), plain.green() - plain.red() + 20)
        << "the accent line of unducked music";
}

// ---------------------------------------------------------------------------------------------
// In the audio inspector

// The inspector on a real editor over the standard 3 s fixture, whose prepared preview is a real
// live mixer of one tone clip ducked by the source's own sound (a reference at −20 dBFS); the
// preparation's entry is counted instead of run.
class VideoAudioDuckingCardInInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::standard()));
        // A reference into the project's own list: ducking has to be enabled before the clips are
        // copied into the selection and the mixer is built.
        VideoAudioClip& clip = project.add(test::clipID(1), 0.5, 1.5, 1, test::tone);
        clip.ducking.enabled = true;
        project.materials.referenceSelections[clip.id] = clip.ducking.detectorSources();
        // 150 values of 0.02 s each cover the 3 s of the fixture, and an RMS of 0.1 is 20 ·
        // log10(0.1) = −20 dBFS.
        project.materials.reference = VideoAudioRMS{0.02, 3, std::vector<float>(150, 0.1f)};
        project.materials.referencePath = test::MediaFixtures::standard();
        // Replaced before the clips are stored, so that storing them cannot start a real
        // preparation.
        audio().prepareVideoAudioPreview = [this] { ++preparations; };
        model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                  CowVector<VideoAudioClip>(project.clips));
        VideoAudioPreview::Prepared prepared;
        prepared.liveMixer = project.mixer(model.duration(), 0);
        audio().adoptVideoAudioPreview(std::move(prepared), model.player().currentItem());
        inspector = std::make_unique<VideoAudioInspector>(model, audio());
        inspector->resize(320, 1400);
        inspector->show();
        audio().selectVideoAudio(clip.id);
        // The plot is not ready right after the selection. The refresh that follows then shows it
        // in the card.
        ASSERT_TRUE(test::waitUntil(
            [&] { return audio().duckingPlots().videoAudioDuckingPlot(stored()).has_value(); }));
        inspector->refresh();
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    // Reads the clip anew from the editor at each call, as the selection is replaced by edits and
    // undo. It needs at least one stored clip.
    VideoAudioClip stored() const {
        return model.selectionValue(FeatureTable::entry<VideoAudioClip>())[0];
    }

    // Members are destroyed in reverse order: the inspector goes before the model it refers to,
    // and the project outlives both.
    test::LiveProject project;
    EditorViewModel model{test::editorOptions()};
    int preparations = 0;
    std::unique_ptr<VideoAudioInspector> inspector;
};

TEST_F(VideoAudioDuckingCardInInspectorTest, AThresholdDragIsOneUndoStepAndOnePreparation) {
    VideoAudioDuckingView& card = inspector->duckingSection().duckingView();
    ASSERT_TRUE(card.isVisibleTo(inspector.get()));
    EXPECT_TRUE(card.levelPlot().isVisibleTo(inspector.get())) << "the reference's levels";
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("videoAudio.cardLevel"))->text(),
              QStringLiteral("-20 dBFS"))
        << "the reading at the playhead, which selecting moved to the clip";
    test::saveToGallery(*inspector, QStringLiteral("ducking-card-inspector"));

    // Taken after the setup, so that only what the drag adds is counted.
    const std::size_t undos = model.undoCount();
    const int prepared = preparations;
    VideoAudioThresholdHandle& handle = card.thresholdHandle();
    const QPointF from = QRectF(handle.rect()).center();
    const QPointF globalStart = from + QPointF(handle.mapToGlobal(QPoint()));
    test::press(handle, from);
    // The pointer goes up 7 pixels (80 dB per 58 pixels) in steps, the handle rising with the
    // line.
    for (int step = 1; step <= 7; ++step) {
        // The handle has risen since the last move, so its origin is read again for each step.
        // With a stale origin the pointer would seem to travel less or more than one pixel.
        test::move(handle, globalStart - QPointF(0, step) - QPointF(handle.mapToGlobal(QPoint())));
        test::runEventsFor(1); // the inspector hears of each change at the end of the turn
    }
    EXPECT_TRUE(audio().isAdjustingVideoAudio);
    EXPECT_EQ(preparations, prepared) << "nothing is prepared during the drag";
    test::release(handle, handle.rect().center());
    EXPECT_FALSE(audio().isAdjustingVideoAudio);
    // Seven pixels up are 7 · 80 / 58, about 9.66 dB, which gives about −25.34 dB.
    EXPECT_DOUBLE_EQ(stored().ducking.thresholdDB, -35 + 7 * 80.0 / 58);
    // Seven moves, but a single undo step: the changes between press and release are gathered into
    // one.
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_EQ(preparations, prepared + 1);
    EXPECT_EQ(model.checkInvariants(), QStringList());

    model.undo();
    EXPECT_DOUBLE_EQ(stored().ducking.thresholdDB, -35);
    // The inspector takes over the restored value at the end of the event loop's turn, not within
    // undo().
    test::runEventsFor(1);
    EXPECT_EQ(card.thresholdNumber().field().text(), QStringLiteral("-35"));
}

// The editor's sidebar gives the page 278 pixels in a scroll area that sizes it by the height
// its wrapped texts need at that width: every row of the section must fit in it, or the page
// gets too little height and the card's rows overlap.
TEST_F(VideoAudioDuckingCardInInspectorTest, TheCardKeepsItsRowsApartInTheNarrowSidebar) {
    QScrollArea sidebar;
    sidebar.setWidgetResizable(true);
    sidebar.setFrameShape(QFrame::NoFrame);
    sidebar.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    VideoAudioInspector* page = inspector.get();
    // The scroll area becomes the page's owner, so the fixture must give it up; keeping both would
    // delete it twice. The plain pointer above stays valid as long as the sidebar lives.
    sidebar.setWidget(inspector.release());
    // The vertical bar is always shown and takes its width from the viewport, so it is added to
    // leave the page exactly 278 pixels.
    sidebar.resize(278 + sidebar.verticalScrollBar()->sizeHint().width(), 700);
    sidebar.show();
    VideoAudioDuckingView& card = page->duckingSection().duckingView();
    // The layout settles over a few passes of the event loop; a busy machine takes longer.
    test::waitUntil(
        [&] { return page->width() == 278 && card.height() == card.heightForWidth(card.width()); },
        5000);
    // The wait may run out without success, so the width is checked here before anything that
    // depends on it.
    ASSERT_EQ(page->width(), 278);
    EXPECT_EQ(card.height(), card.heightForWidth(card.width()));
    // The threshold number's row must begin no higher than the bottom of the level plot; too
    // little height would push it up into the plot.
    EXPECT_LE(card.levelPlot().geometry().bottom(), card.thresholdNumber().geometry().top());
}

} // namespace
} // namespace morvane
