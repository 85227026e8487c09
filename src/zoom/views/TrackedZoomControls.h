#pragma once

#include "reframe/render/ObjectTracker.h"
#include "tracking/VideoAutoZoom.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace morvane {

class EditorViewModel;
class LatticeProgressPanel;
class PairedIconValueControl;
class TrackedZoomEditor;
class TrackedZoomSetupView;
class VideoAutoZoomEditing;

// The tracked-zoom block of the auto-zoom inspector for one zoom (looked up by id on every
// refresh): starting the object selection, the progress of the tracking, where the object is
// held in the frame, smoothing, review of the place where the object was lost, continuing from
// the playhead, removing the tracking, and the analysis's notice. It owns the zoom's
// TrackedZoomEditor and shows the set-up sheet while the editor holds a set-up. Hiding the block
// (or destroying it) stops a running analysis. Every change goes through the zoom commands.
//
// Object names: "tracked-zoom-progress" (the progress panel), "autozoom.track" (start or
// restart), "autozoom.track.hint", "autozoom.track.group", "autozoom.track.position",
// "autozoom.track.smooth", "autozoom.track.stale", "autozoom.track.review",
// "autozoom.track.continue", "autozoom.track.remove", "autozoom.track.notice".
class TrackedZoomControls : public QWidget {
    Q_OBJECT
public:
    static inline const QString progressAnchor = QStringLiteral("tracked-zoom-progress");
    static inline const QString progressNotification =
        QStringLiteral("Morvane.trackerProgressStarted");

    // The states of the block, derived from the zoom and the editor.
    enum class State { unavailable, none, choosing, working, tracked, lost, stale };

    TrackedZoomControls(EditorViewModel& model, const QUuid& zoomID,
                        std::shared_ptr<ObjectTracker> tracker = {}, QWidget* parent = nullptr);
    ~TrackedZoomControls() override;

    TrackedZoomEditor& editor() { return *analysis; }
    const QUuid& zoomID() const { return id; }
    State state() const;
    // The sheet while it is shown.
    TrackedZoomSetupView* setupSheet() const { return sheet; }

    // Whether the stored path still fits the selection's 9:16 plan and inserted files.
    static bool isTrackingCurrent(const VideoAutoZoom& zoom, EditorViewModel& model);

    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<VideoAutoZoom> zoom() const;
    VideoAutoZoomEditing& zooms() const;
    void refreshSheet();

    EditorViewModel& model;
    QUuid id;
    TrackedZoomEditor* analysis;
    LatticeProgressPanel* progressPanel;
    QPushButton* trackButton;
    QLabel* unavailableHint;
    QWidget* trackedGroup;
    PairedIconValueControl* position;
    QCheckBox* smoothing;
    QWidget* staleWarning;
    QPushButton* reviewButton;
    QPushButton* continueButton;
    QPushButton* removeButton;
    QLabel* noticeLabel;
    QPointer<TrackedZoomSetupView> sheet;
    bool progressShown = false;
};

} // namespace morvane
