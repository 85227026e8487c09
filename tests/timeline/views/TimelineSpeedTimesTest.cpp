/*
 * Checks that a timeline with a speed effect shows the times of the sped-up result, while the
 * model goes on keeping positions in source time. The fixture loads a generated clip into an
 * EditorViewModel, builds a TimelinePanel over it and, when a test asks, stores one double-speed
 * effect in the selection. One test moves the model's cursor and reads the ruler and the readout;
 * the other goes the opposite way, entering a result time and reading the cursor. Widgets are read
 * after settle(), because the model works asynchronously and the panel catches up through the
 * event loop.
 */
#include "timeline/views/TimelinePanel.h"

#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "insertion/editing/InsertionMenuEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "speed/SpeedPreviewStandIn.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseMediaImportEditing.h"
#include "timeline/views/CursorTimecodePopover.h"
#include "timeline/views/TimelineRuler.h"
#include "timeline/views/TimelineTimeReadout.h"
#include "timeline/views/TimelineTimecodeButton.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

using test::waitUntil;

// 20 s of 160x120 testsrc2 at 30 fps with a key frame every second and a 440 Hz tone.
QString twentySeconds() {
    // AAC sound is made of whole frames, so the file may miss 20 s by a little. The tests
    // therefore calculate from model.duration() instead of a fixed 20.
    return test::MediaFixtures::make(
        QStringLiteral("timeline-speed-20s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=20", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=20", "-c:v", "libx264", "-preset",
         "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// Searches at every depth below the widget and compares the whole text, so a label that merely
// contains the words does not count.
bool hasLabel(const QWidget& widget, const QString& text) {
    const auto labels = widget.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(),
                       [&](const QLabel* label) { return label->text() == text; });
}

// The panel over a 20 s fixture; `speedUp` puts [3, 9) at double speed into the selection.
class TimelineSpeedTimesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, twentySeconds()));
        test::skipSpeedPreviews(model.componentRegistry().get<VideoSpeedEditing>());
        // The effect up to 9 s and the cursor at 12 s must lie inside the clip for the numbers
        // below to hold.
        ASSERT_NEAR(model.duration(), 20, 0.05);
        panel.resize(840, 260);
        panel.show();
        settle();
    }

    // The 6 s between 3 and 9 play in 3 s, so the result is 3 s shorter than the source. A source
    // time t past 9 is shown as t - 3; one before 3 is shown unchanged.
    void speedUp() {
        VideoSpeedEffect effect;
        effect.start = 3;
        effect.end = 9;
        effect.rate = 2;
        model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(), {effect});
        settle();
    }

    // Waits for the model first and then lets events run a little longer, so that updates posted
    // as the work ends still reach the widgets.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        test::runEventsFor(20);
    }

    QColor cursorColour() {
        return panel.readout().cursorButton().palette().color(QPalette::ButtonText);
    }

    // Must stay declared before the panel, which is built from the model and its components and
    // has to be destroyed first.
    EditorViewModel model{test::editorOptions()};
    TimelinePanel panel{model, model.componentRegistry().get<InsertionMenuEditing>(),
                        model.componentRegistry().get<BaseMediaImportEditing>()};
};

TEST_F(TimelineSpeedTimesTest, TheRulerAndTheReadoutsShowOutputTimes) {
    speedUp();
    const double duration = model.duration();
    const VideoSpeedClock& clock = model.componentRegistry().get<VideoSpeedEditing>().speedClock();
    const auto& ticks = panel.ruler().ticks();
    ASSERT_FALSE(ticks.empty());
    // A tick carries both its source time and its result time; the pair has to agree exactly with
    // the clock of the speed component.
    for (const auto& tick : ticks)
        EXPECT_DOUBLE_EQ(tick.output, clock.outputTime(tick.authored));
    // The middle tick is looked for with a tolerance, since its position is a calculated
    // floating-point number.
    const auto atTen = std::find_if(ticks.begin(), ticks.end(), [&](const auto& tick) {
        return std::abs(tick.authored - duration / 2) < 1e-9;
    });
    ASSERT_NE(atTen, ticks.end());
    // 10 s of the timeline: 3 s, then 6 s at double speed, then 1 s.
    EXPECT_FALSE(panel.ruler().includesMilliseconds());
    // The effect lies wholly before this tick, so 10 s becomes 10 - 3 = 7 s. Building the expected
    // text with the same Label type leaves only the time in question, not its format.
    EXPECT_EQ(atTen->label(false).result,
              VideoSpeedTimelineTiming::Label(0, duration / 2 - 3, false).result);

    EXPECT_EQ(panel.readout().totalText(),
              VideoSpeedTimelineTiming::Label(0, duration - 3, true).result);
    // Source 12 is 3 s at normal speed, 3 s for the effect and 3 s after it: 9 s of the result.
    // Yellow marks that the shown time differs from the source time.
    model.storeCurrentTime(12);
    settle();
    EXPECT_EQ(panel.readout().cursorButton().text(), QStringLiteral("00:00:09.000"));
    EXPECT_EQ(cursorColour(), QColor(Qt::yellow));
    // Before the effect the two times agree: the primary colour again.
    model.storeCurrentTime(2);
    settle();
    EXPECT_EQ(panel.readout().cursorButton().text(), QStringLiteral("00:00:02.000"));
    EXPECT_NE(cursorColour(), QColor(Qt::yellow));
}

TEST_F(TimelineSpeedTimesTest, ATypedOutputTimeLandsOnItsSourceTime) {
    TimelineTimeReadout& readout = panel.readout();
    // Without speed changes the entry is the cursor's own.
    readout.openTimecodeEditor();
    ASSERT_TRUE(readout.timecodeEditor());
    EXPECT_TRUE(hasLabel(*readout.timecodeEditor(), QStringLiteral("Таймкод курсора")));
    // The note gives the source time beside a result time; with no effect there is nothing to tell
    // apart, so it is empty.
    EXPECT_EQ(readout.timecodeEditor()->shownNote(), QString());
    readout.timecodeEditor()->close();

    speedUp();
    model.storeCurrentTime(12);
    settle();
    readout.openTimecodeEditor();
    CursorTimecodePopover* editor = readout.timecodeEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(hasLabel(*editor, QStringLiteral("Таймкод результата")));
    EXPECT_EQ(editor->field().text(), QStringLiteral("00:00:09.000"));
    EXPECT_EQ(editor->shownNote(), QStringLiteral("До ускорения 00:00:12.000"));

    // The cursor already stands at 12, the expected answer. Moving it away first makes sure that
    // go() is what brings it back.
    model.storeCurrentTime(0);
    editor->field().setText(QStringLiteral("00:00:09"));
    editor->go();
    settle();
    EXPECT_NEAR(model.currentTime, 12, 1e-9);

    // The end of the result, with half a millisecond of slack; past it nothing moves.
    const double end = model.duration() - 3;
    EXPECT_TRUE(readout.moveCursorToTimecode(QString::number(end + 0.0004, 'f', 4)));
    settle();
    EXPECT_NEAR(model.currentTime, model.duration(), 1e-6);
    EXPECT_FALSE(readout.moveCursorToTimecode(QString::number(end + 0.001, 'f', 4)));
}

} // namespace
} // namespace morvane
