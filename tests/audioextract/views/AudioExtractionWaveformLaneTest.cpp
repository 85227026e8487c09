/*
 * Checks how the waveform lane maps times to points across its area and mouse positions back to
 * seeks. The first test calls the static geometry alone; the others put a real lane in a shown
 * host window and share one model through the fixture. The analysis service is held by the test,
 * so a lane stays in its preparing state until the test makes the latest analysis succeed or fail.
 * Model changes reach the widgets through the event loop, so the tests settle after a change
 * before they read the lane.
 */
#include "audioextract/views/AudioExtractionWaveformLane.h"

#include "audioextract/AudioExtractionError.h"
#include "audioextract/editing/AudioExtractionModelFixture.h"
#include "audioextract/views/AudioExtractionWaveformPlot.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvane {
namespace {

using Marks = AudioExtractionWaveformLane::Marks;

TEST(AudioExtractionWaveformLane, MarksStayInsideTheArea) {
    struct Case {
        const char* name;
        double duration, start, end, currentTime;
        Marks expected;
    };
    // Points are time / duration * 500, so 2 s of 10 lands at 100 and 6 s at 300. The end line is
    // one point wide and sits at end - 1, held at 0 for an empty range; the playhead is held
    // within 0 to 499. With no duration the divisor is 0.001 s, which puts 0.0005 s at 250.
    const std::vector<Case> cases = {
        {"a range to the video's end", 10, 0, 10, 10, {500, 0, 500, 499, 499}},
        {"a range inside", 10, 2, 6, 4, {500, 100, 300, 299, 200}},
        {"an empty range at the start", 10, 0, 0, -1, {500, 0, 0, 0, 0}},
        {"no duration", 0, 0, 0.0005, 3, {500, 0, 250, 249, 499}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Marks at =
            AudioExtractionWaveformLane::marks(500, c.duration, c.start, c.end, c.currentTime);
        EXPECT_DOUBLE_EQ(at.width, c.expected.width);
        EXPECT_DOUBLE_EQ(at.start, c.expected.start);
        EXPECT_DOUBLE_EQ(at.end, c.expected.end);
        EXPECT_DOUBLE_EQ(at.endLine, c.expected.endLine);
        EXPECT_DOUBLE_EQ(at.playhead, c.expected.playhead);
    }
}

// The lane, 500 points of area wide, under a model whose waveform analysis waits for the test.
class WaveformLaneTest : public test::AudioExtractionModelFixture {
protected:
    WaveformLaneTest() {
        // The insets are added on both sides so that the area itself is 500 points wide. With the
        // 10 s video that makes 50 points a second, the scale behind the positions in the tests
        // below.
        host.resize(500 + 2 * AudioExtractionWaveformLane::inset,
                    AudioExtractionWaveformLane::height);
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        lane = new AudioExtractionWaveformLane(*model, &host);
        column->addWidget(lane);
        // A child reports isVisible() only when its window is shown, so the visibility checks
        // depend on this.
        host.show();
        loadTalk();
        settle();
    }
    static void settle() { QTest::qWait(30); }

    // Sends the press straight to the widget, which handles it before this returns. There is no
    // release, so a seek has to happen on the press itself.
    void click(QWidget& widget, double x) {
        const QPointF at(x, 30);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapTo(widget.window(), at),
                          widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
    }
    void drag(QWidget& widget, double x) {
        const QPointF at(x, 30);
        // A move has no button of its own; the left button in the set of held buttons is what
        // makes it a drag. Sent directly, it may lie outside the widget.
        QMouseEvent move(QEvent::MouseMove, at, widget.mapTo(widget.window(), at),
                         widget.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
    }
    VideoAudioWaveform waveform() const {
        VideoAudioWaveform made;
        made.cacheKey = QStringLiteral("talk-2");
        made.duration = 10;
        made.sampleRate = 48000;
        made.frameCount = 480000;
        // One bin for each point of the area, with peaks between 0.05 and 0.65 and an RMS of half
        // the peak.
        for (int i = 0; i < 500; ++i) {
            const float level = float(0.05 + 0.6 * std::abs(std::sin(i / 25.0)));
            made.bins.push_back({level, level / 2});
        }
        return made;
    }

    QWidget host;
    AudioExtractionWaveformLane* lane;
};

TEST_F(WaveformLaneTest, AClickOrDragOnTheWaveformSeeksInsideTheVideo) {
    // While the analysis runs the header and the area say so, and clicks do not seek.
    EXPECT_TRUE(lane->buildingText().isVisible());
    EXPECT_TRUE(lane->statePanel().isVisible());
    EXPECT_EQ(lane->panelText().text(), QStringLiteral("Подготовка аудиоволны выбранной дорожки…"));
    EXPECT_FALSE(lane->retryButton().isVisible());
    click(lane->area(), 250);
    EXPECT_DOUBLE_EQ(model->currentTime, 0);

    // The newest analysis is the last one, hence count() - 1.
    analyses.succeed(analyses.count() - 1, waveform());
    settle();
    EXPECT_FALSE(lane->buildingText().isVisible());
    EXPECT_FALSE(lane->statePanel().isVisible());
    // The plot gets its columns later than the lane leaves the preparing state, so they are waited
    // for separately.
    ASSERT_TRUE(test::waitUntil([this] { return lane->plot().samples().has_value(); }));
    EXPECT_EQ(lane->plot().samples()->bins.size(), 500u);
    // 250 of 500 points is half of 10 s. The drags to 900 and -40 leave the area on either side
    // and are held at the video's end and start.
    click(lane->area(), 250);
    EXPECT_DOUBLE_EQ(model->currentTime, 5);
    drag(lane->area(), 900);
    EXPECT_DOUBLE_EQ(model->currentTime, 10);
    drag(lane->area(), -40);
    EXPECT_DOUBLE_EQ(model->currentTime, 0);
    // The range 2 to 7 s covers points 100 to 350 and the playhead at 4.5 s stands at 225, which
    // is why the pixels at 225, 50 and 150 are compared below.
    model->setStart(2);
    model->setEnd(7);
    model->seek(4.5);
    settle();
    test::saveToGallery(host, QStringLiteral("audio-extraction-waveform-lane"));
    const QImage shown = lane->area().grab().toImage();
    EXPECT_EQ(shown.pixelColor(225, 35), QColor(Qt::white));
    // Outside the range the lane is shaded darker than inside.
    EXPECT_LT(shown.pixelColor(50, 5).lightness(), shown.pixelColor(150, 5).lightness());

    // While the model works the area takes no clicks.
    model->load(videoFile(QStringLiteral("other.mov")));
    settle();
    click(lane->area(), 100);
    // Point 100 would have been 2 s; the time set before the load stays.
    EXPECT_DOUBLE_EQ(model->currentTime, 4.5);
}

TEST_F(WaveformLaneTest, AFailedAnalysisOffersRetryAndClicksDoNotSeek) {
    analyses.fail(analyses.count() - 1,
                  std::make_exception_ptr(AudioExtractionError(QStringLiteral("Нет звука."))));
    settle();
    EXPECT_TRUE(lane->statePanel().isVisible());
    EXPECT_EQ(lane->panelText().text(), QStringLiteral("Нет звука."));
    EXPECT_EQ(lane->panelText().toolTip(), QStringLiteral("Нет звука."));
    ASSERT_TRUE(lane->retryButton().isVisible());
    test::saveToGallery(host, QStringLiteral("audio-extraction-waveform-lane-failed"));
    // Qt hands a press that a child ignores on to its parent, so the message is clicked as well as
    // the bare area.
    click(lane->panelText(), 20);
    click(lane->area(), 250);
    EXPECT_DOUBLE_EQ(model->currentTime, 0);

    // Retry has to start exactly one new analysis. It is left unanswered, so the lane stays in its
    // preparing state.
    const std::size_t before = analyses.count();
    QTest::mouseClick(&lane->retryButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(analyses.count(), before + 1);
    EXPECT_TRUE(lane->buildingText().isVisible());
}

} // namespace
} // namespace morvane
