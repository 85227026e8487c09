#pragma once

#include "timeline/TimelineVisibleRange.h"
#include "timeline/views/TimelineLane.h"
#include "timeline/views/TimelineLaneRows.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QScrollArea;
class QToolButton;

namespace morvane {

class BaseMediaImportEditing;

class InsertionMenuEditing;

class EditorCommandRegistry;
class EditorViewModel;
class MainStripView;
class EditorInsertionButton;
class TimelineCursorOverlay;
class TimelineInputView;
class TimelineLaneView;
class TimelineRuler;
class TimelineTimeReadout;
class TimelineViewportFollower;

// The timeline panel under the preview: a toolbar (time, keyframes, split, delete, zoom), the
// horizontally scrolling area (ruler, main strip, effect lanes, the playback cursor) and a
// footer (keyframe status, IN–OUT length). It owns only view state (the visible window, the
// keyframe preference "timelineShowsKeyframes"); every change goes through the editor's
// commands. It wakes for the document, the selection and jobs; the transport tick only moves
// the cursor and the time readout. While playback advances they follow the pictures the player
// puts on screen (the cursor at most 60 times a second, the readout at most 30), so that they
// are drawn in the same pass as the picture; the tick moves them only when no picture came for
// a while (no video, a stalled decoder).
class TimelinePanel : public QWidget {
    Q_OBJECT
public:
    // `insertion` and `imports` are handed on to the insertion button and the main strip.
    TimelinePanel(EditorViewModel& model, InsertionMenuEditing& insertion,
                  BaseMediaImportEditing& imports, QWidget* parent = nullptr);

    // Lets Delete on the focused timeline remove the selected item, and lists the key in the
    // shortcut help; once per command registry.
    static void registerDeletion(EditorCommandRegistry& commands);

    // The insertion menu's "+" on the cursor.
    EditorInsertionButton& insertionButton() const { return *insertion; }

    // The waveform strip of the main sound, shown instead of the thumbnails while
    // `showsWaveform` says so (the zoom may then go deeper). The panel takes ownership.
    void setPrimaryAudioStrip(QWidget* strip, std::function<bool()> showsWaveform);

    // The 9:16 lanes: the manual lane (24 points above the main strip while `shows` says so,
    // which also lowers the strip and makes the area taller) and the scene lane, laid over the
    // main strip as wide and high as it. The panel takes ownership of both.
    void setManualLane(QWidget* lane, std::function<bool()> shows);
    void setSceneLane(QWidget* lane);
    bool showsManualLane() const;

    // An effect lane of a feature, placed under the main strip in its order. A kind that
    // nobody registers shows nothing and takes no height.
    void addLane(TimelineLane lane);
    // The points the shown effect lanes need (the area shows at most 168 and scrolls the rest).
    double effectLanesHeight() const;
    // The rows a lane draws now; none for a kind nobody registered.
    const TimelineLane::Rows* laneRows(const QString& kind) const;

    // The zoom commands of the toolbar.
    void zoomOut();
    void zoomIn();
    void fitRange();
    void showCursor();
    double maximumZoom() const;
    bool showsKeyframes() const { return keyframesShown; }
    void toggleKeyframes();

    // The content's width and the clipped visible window.
    double contentWidth() const;
    TimelineVisibleRange visibleWindow() const;

    MainStripView& strip() { return *mainStrip; }
    TimelineRuler& ruler() { return *timeRuler; }
    TimelineTimeReadout& readout() { return *timeReadout; }
    TimelineCursorOverlay& cursor() { return *cursorOverlay; }
    QScrollArea& scrollArea() { return *area; }
    QToolButton& splitButton() { return *split; }
    QToolButton& deleteButton() { return *remove; }
    QToolButton& zoomInButton() { return *zoomInButtonWidget; }
    QToolButton& zoomOutButton() { return *zoomOutButtonWidget; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshTime();
    void layoutContent();
    // The ruler and the lanes follow the visible window.
    void refreshRuler();
    void refreshCursor(double time);
    // While playback advances: the cursor and the readout at the presentation time, each at
    // most at its rate. `picture`: a picture was just put on screen.
    void followPlayback(bool picture);
    void scrollToPlayhead();
    void setZoom(double zoom);
    void refreshLanes();

    struct RegisteredLane {
        TimelineLane lane;
        TimelineLaneRows rows;
        TimelineLaneView* view = nullptr;
        double height = 0;
    };

    EditorViewModel& model;
    TimelineTimeReadout* timeReadout;
    QToolButton* keyframeToggle;
    QToolButton* split;
    QToolButton* remove;
    QWidget* manualLabel;
    QProgressBar* analyzing;
    QToolButton* zoomOutButtonWidget;
    QLabel* zoomLabel;
    QToolButton* zoomInButtonWidget;
    QScrollArea* area;
    QWidget* content;
    TimelineInputView* backgroundInput;
    TimelineRuler* timeRuler;
    MainStripView* mainStrip;
    TimelineCursorOverlay* cursorOverlay;
    EditorInsertionButton* insertion = nullptr;
    TimelineViewportFollower* follower;
    QLabel* keyframeStatus;
    QLabel* rangeLength;
    // While playback advances: since the last picture, and the next times the cursor and the
    // readout may be drawn again (nanoseconds of `playing`).
    QElapsedTimer playing;
    std::int64_t lastPicture = -1;
    std::int64_t nextCursor = 0;
    std::int64_t nextReadout = 0;
    bool advancing = false;
    std::vector<RegisteredLane> lanes;
    QWidget* manualLane = nullptr;
    std::function<bool()> manualLaneShown;
    QWidget* sceneLane = nullptr;
    bool keyframesShown = true;
    double shownZoom = 1;
    int shownFocusRequest = 0;
};

} // namespace morvane
