/*
 * Adjusts a camera piece and the reveal on it through the inspector's block, after aligning a film
 * for real. The scene moves between three views of the same data: bars on the media lane choose a
 * piece, rows in the block choose a reveal, and the model tells whether an edit arrived. Positions
 * build on one another, as the reveal starts at the playhead and the split falls at the playhead,
 * so the playhead is set and checked before both. Background work, such as the import and the
 * reveal's preview, has to end or be cancelled before the next step relies on a still playhead.
 */
#include "WindowJourney.h"

#include "controls/EffectTimelineInterval.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/ScrubbableTimeField.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaTimelineLane.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "webcam/editing/WebcamRecordingEditing.h"
#include "webcam/views/WebcamInspector.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

// The prefix keeps these pictures from being mixed up with those of the other webcam scenes.
void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("webcam-reveal-sections-") + name);
}

const char* projectVariable = "MORVANE_WEBCAM_REVEAL_SECTIONS_PROJECT";

// The shown rows of the reveal list, top to bottom.
std::vector<QPushButton*> revealRows(QWidget& inspector) {
    // Buttons that exist but are hidden are left out, so the size of the result is the number of
    // rows a user sees. The order comes from y(), which is measured within the parent, so the rows
    // have to share one.
    std::vector<QPushButton*> rows;
    for (QPushButton* row : inspector.findChildren<QPushButton*>(QStringLiteral("webcam.reveal")))
        if (row->isVisible())
            rows.push_back(row);
    std::sort(rows.begin(), rows.end(),
              [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    return rows;
}

QString rowTitle(QPushButton& row) {
    // Expects the row to have a child label named "title".
    return row.findChild<QLabel*>(QStringLiteral("title"))->text();
}

// Runs in a child process on the virtual screen. The film is aligned with the screencast for
// real and gives one piece over 5–16.26 s. The piece, clicked on the media lane, gets an 80 %
// reveal at 6 s that the preview plays once; split at 14 s, its second half is set to play the
// film from 4.5 s; the reveal is made 60 % of the frame from its row, removed, and brought back
// by one Ctrl+Z.
TEST(WebcamRevealSectionsScene, APieceAndItsRevealAreAdjustedFromTheBlock) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by WebcamRevealSectionsJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    WebcamRecordingEditing& webcam = model->componentRegistry().get<WebcamRecordingEditing>();
    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();
    PlaybackEditing& playback = model->playback();
    // The playhead moved to `time` and staying there once the seeks under way are over.
    const auto playheadAt = [&](double time) {
        // A seek still under way could move the playhead after the scrub, so everything settles
        // first. Once the time is reached, events run a little longer and the time is checked
        // again to catch a late jump. A failed ASSERT leaves only this lambda, so callers wrap it
        // in ASSERT_NO_FATAL_FAILURE to stop the scene as well.
        ASSERT_TRUE(waitUntil(settled));
        model->transport().scrub(time);
        ASSERT_TRUE(waitUntil([&] { return std::abs(model->currentTime - time) < 1e-6; }))
            << model->currentTime;
        test::runEventsFor(500);
        ASSERT_NEAR(model->currentTime, time, 1e-6);
    };

    // Called directly, with no menu or open panel, since this scene is about what comes after the
    // import.
    webcam.analyzeWebcam(test::webcamFilm());
    // The wait asks for a piece too, because the import flag is also off before the work begins.
    // It is given a limit of its own, as the alignment is done for real.
    ASSERT_TRUE(waitUntil(
        [&] { return !webcam.isImportingWebcam && settled() && !webcam.webcamPieces().empty(); },
        120000))
        << webcam.webcamNotice->value_or(QString()).toStdString();
    const std::vector<VideoMediaOverlay> aligned = webcam.webcamPieces();
    ASSERT_EQ(aligned.size(), 1u);
    // The later numbers rest on this place: 6 s and 14 s both lie inside 5–16.26 s, as does the
    // reveal's end at 10 s.
    ASSERT_NEAR(aligned[0].start, 5, 0.1);
    ASSERT_NEAR(aligned[0].end, 16.26, 0.1);
    auto* inspector = journey.showInspector<WebcamInspector>(InspectorSection::media);
    ASSERT_TRUE(inspector);

    // 1. The piece clicked on the media lane, the playhead at 6 s, and "80 %".
    auto* lane = window.findChild<VideoMediaTimelineLane*>();
    ASSERT_TRUE(lane);
    ASSERT_TRUE(waitUntil([&] { return lane->isVisible() && lane->bar(aligned[0].id); }));
    {
        EffectTimelineInterval& bar = *lane->bar(aligned[0].id);
        test::clickAt(bar.mapToGlobal(bar.barRect().center().toPoint()));
    }
    ASSERT_TRUE(waitUntil([&] { return media.selectedVideoMediaID() == aligned[0].id; }));
    ASSERT_TRUE(waitUntil(settled));
    // Done after the click on the bar, so that the reveal starts at 6 s whatever that click did to
    // the playhead.
    ASSERT_NO_FATAL_FAILURE(playheadAt(6));
    auto& piece = test::namedChild<QWidget>(*inspector, QStringLiteral("webcam.piece"));
    ASSERT_TRUE(waitUntil([&] { return piece.isVisible(); }));
    test::scrollIntoView(
        test::namedChild<QWidget>(*inspector, QStringLiteral("webcam.pieceRemove")));
    screenshot(QStringLiteral("1-selected"));
    const std::size_t steps = model->undoCount();
    test::clickWidget(
        test::iconTile(test::namedChild<QWidget>(*inspector, QStringLiteral("webcam.pieceSize")),
                       QStringLiteral("80 %")));
    ASSERT_TRUE(waitUntil([&] { return webcam.webcamReveals().size() == 1; }));
    const WebcamReveal made = webcam.webcamReveals().front();
    // The reveal begins at the playhead and lasts 4 s, which gives 6–10 s.
    EXPECT_NEAR(made.start, 6, 1e-6);
    EXPECT_NEAR(made.end, 10, 1e-6);
    EXPECT_EQ(made.presentation, WebcamPresentation::expanded);
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<QPushButton*> rows = revealRows(*inspector);
        return rows.size() == 1 && rowTitle(*rows[0]) == QStringLiteral("Область · 80 %");
    }));
    // The preview plays the reveal once and pauses just after it.
    ASSERT_TRUE(waitUntil(
        [&] { return model->jobRegistry().isRunning(WebcamRecordingEditing::revealPreviewSlot); },
        5000));
    // The start of the job was waited for first; without that, this wait could pass at once,
    // before the preview had begun.
    ASSERT_TRUE(waitUntil(
        [&] { return !model->jobRegistry().isRunning(WebcamRecordingEditing::revealPreviewSlot); },
        30000));
    EXPECT_FALSE(playback.isTransportRunning());
    // The pause may come a little after the reveal's end, so any time from 9.999 to 10.5 s passes.
    EXPECT_GE(model->currentTime, 10 - 1e-3);
    EXPECT_LE(model->currentTime, 10.5);
    // Still one step: playing the preview adds nothing to the undo history.
    EXPECT_EQ(model->undoCount(), steps + 1);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(500);
    screenshot(QStringLiteral("2-revealed"));

    // 2. Split at 14 s; the second piece plays the film from 4.5 s.
    ASSERT_NO_FATAL_FAILURE(playheadAt(14));
    test::clickWidget(test::namedChild<QPushButton>(*inspector, QStringLiteral("webcam.split")));
    ASSERT_TRUE(waitUntil([&] { return webcam.webcamPieces().size() == 2 && settled(); }));
    // A copy from before the edit; its start is compared below with the start after the offset has
    // changed.
    const VideoMediaOverlay later = webcam.webcamPieces()[1];
    // The piece starts near 5 s and is cut at 14 s, so its second half goes on 14 − 5 = 9 s into
    // the film.
    EXPECT_NEAR(later.sourceOffset, 9.0, 0.1);
    ASSERT_TRUE(waitUntil([&] { return lane->bar(later.id) != nullptr; }));
    test::runEventsFor(300);
    {
        EffectTimelineInterval& bar = *lane->bar(later.id);
        test::clickAt(bar.mapToGlobal(bar.barRect().center().toPoint()));
    }
    ASSERT_TRUE(waitUntil([&] { return media.selectedVideoMediaID() == later.id; }));
    ASSERT_TRUE(waitUntil(settled));
    {
        auto& offset =
            test::namedChild<ScrubbableTimeField>(*inspector, QStringLiteral("webcam.pieceOffset"));
        ASSERT_TRUE(waitUntil([&] { return offset.isVisible(); }));
        FilledValueInputView& input = offset.input();
        test::scrollIntoView(input);
        test::clickAt(input.mapToGlobal(input.numberArea().center().toPoint()));
        // The field has to be taking text before the keys are sent.
        ASSERT_TRUE(waitUntil([&] { return input.isTyping(); }));
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"type", "00:00:04.500"});
        xdotool({"key", "Return"});
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<VideoMediaOverlay> pieces = webcam.webcamPieces();
            return pieces.size() == 2 && std::abs(pieces[1].sourceOffset - 4.5) < 1e-6;
        }));
        // Only the part of the film that is played changes; the piece keeps its place on the
        // timeline.
        EXPECT_NEAR(webcam.webcamPieces()[1].start, later.start, 1e-9);
        // The model is right by now, but the field is refreshed separately and must come to show
        // 4.5 as well.
        ASSERT_TRUE(waitUntil([&] { return std::abs(offset.parameters().value - 4.5) < 1e-6; }));
    }
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(500);
    screenshot(QStringLiteral("3-offset"));

    // 3. The reveal's row, then its area dragged to 60 %.
    {
        std::vector<QPushButton*> rows = revealRows(*inspector);
        ASSERT_EQ(rows.size(), 1u);
        test::clickWidget(*rows[0]);
    }
    ASSERT_TRUE(waitUntil([&] {
        return webcam.selectedWebcamRevealID() == webcam.webcamReveals().front().id;
    })) << webcam.webcamReveals().front().start;
    // Stops a preview that may be running after the row was chosen, so that playback does not go
    // on during the drag.
    model->jobRegistry().cancel(WebcamRecordingEditing::revealPreviewSlot);
    ASSERT_TRUE(waitUntil(settled));
    {
        auto& size = test::namedChild<FilledValueControl>(*inspector,
                                                          QStringLiteral("webcam.revealCoverage"));
        ASSERT_TRUE(waitUntil([&] { return size.isVisible(); }));
        FilledValueInputView& bar = size.input();
        test::scrollIntoView(bar);
        // One point moves the value by the range over the bar's width.
        const double perPoint = (0.95 - 0.4) / bar.width();
        // From 0.8 to 0.6 on a bar 220 points wide, a point is worth 0.55 / 220 = 0.0025, so the
        // drag is −80 points, to the left. It starts at 70 % of the width, point 154, and ends at
        // 74, still on the bar.
        const double by = (0.6 - size.value()) / perPoint;
        test::dragOnScreen(bar, QPointF(bar.width() * 0.7, bar.height() / 2.0), QPointF(by, 0));
        ASSERT_TRUE(waitUntil([&] { return !media.isAdjustingVideoMedia && settled(); }));
    }
    // The row builds its title from the coverage, so this shows that the edit has reached the list
    // as well as the model.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<QPushButton*> rows = revealRows(*inspector);
        return rows.size() == 1 && rowTitle(*rows[0]) == QStringLiteral("Область · 60 %");
    })) << rowTitle(*revealRows(*inspector)[0]).toStdString();
    // The whole reveal is kept, to be compared with the one the undo brings back.
    const WebcamReveal sized = webcam.webcamReveals().front();
    EXPECT_NEAR(sized.coverage, 0.6, 0.005);
    test::runEventsFor(500);
    screenshot(QStringLiteral("4-sized"));

    // 4. Removed from its section; one Ctrl+Z brings it back at 60 %.
    test::clickWidget(
        test::namedChild<QPushButton>(*inspector, QStringLiteral("webcam.revealRemove")));
    // It was the only reveal, so removing it leaves none, and the block then hides the list.
    ASSERT_TRUE(waitUntil([&] { return webcam.webcamReveals().empty() && settled(); }));
    auto& list = test::namedChild<QWidget>(*inspector, QStringLiteral("webcam.reveals"));
    ASSERT_TRUE(waitUntil([&] { return !list.isVisible(); }));
    test::runEventsFor(500);
    screenshot(QStringLiteral("5-removed"));
    // The editor is made the active window so that the key press reaches it.
    window.activateWindow();
    test::runEventsFor(300);
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return webcam.webcamReveals().size() == 1 && settled(); }));
    // Equality with the resized reveal shows that the undo took back the removal alone; going one
    // step too far would give 80 % again.
    EXPECT_EQ(webcam.webcamReveals().front(), sized);
    // The list has to be visible again and hold a single row with the restored size, as the block
    // catches up after the model.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<QPushButton*> rows = revealRows(*inspector);
        return list.isVisible() && rows.size() == 1 &&
               rowTitle(*rows[0]) == QStringLiteral("Область · 60 %");
    }));
    test::runEventsFor(800);
    screenshot(QStringLiteral("6-restored"));
}

// Passes the scene's full name as text, which has to match the TEST above.
TEST(WebcamRevealSectionsJourney, APieceAndItsRevealAreAdjustedFromTheBlock) {
    test::runScreencastJourney(
        projectVariable,
        QStringLiteral("WebcamRevealSectionsScene.APieceAndItsRevealAreAdjustedFromTheBlock"));
}

} // namespace
} // namespace morvane
